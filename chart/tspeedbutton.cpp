/*
 * Draws a flat button as a one-pixel shaded panel with a centred caption, and sizes it from that
 * caption; clicks and the pressed and checked states come from QAbstractButton.
 */
#include "chart/tspeedbutton.h"

#include <QPainter>
#include <qdrawutil.h>

TSpeedButton::TSpeedButton(QWidget *parent) : TSpeedButton(QString(), parent) {}

TSpeedButton::TSpeedButton(const QString &caption, QWidget *parent) : QAbstractButton(parent)
{
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
}

QSize TSpeedButton::sizeHint() const
{
    // Without a caption, a sample letter keeps the hint one text line high.
    const QString sample = text().isEmpty() ? QStringLiteral("M") : text();
    return fontMetrics().size(Qt::TextSingleLine, sample) + QSize(8, 4);
}

void TSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A checked button stays sunken after the mouse is released.
    const bool sunken = isDown() || isChecked();
    qDrawShadePanel(&painter, rect(), palette(), sunken, 1, &palette().brush(QPalette::Button));
    if (text().isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // A pressed button's face moves one pixel down and right, as a speed button does.
    const QRect face = rect().translated(sunken ? QPoint(1, 1) : QPoint());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}
