#include "ui/trzleddisplay.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct Glyph
{
    char16_t character;
    TRzLEDDisplay::Pattern rows;
};

// The classic 5 x 7 LED font: enough for times and dates in any locale that writes them with
// Latin digits and letters.
constexpr Glyph Glyphs[] = {
    {u'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {u'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {u'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {u'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {u'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {u'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {u'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {u'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {u'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {u'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {u':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {u'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {u',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {u'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {u'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {u' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {u'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {u'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {u'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {u'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {u'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {u'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {u'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {u'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {u'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {u'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {u'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {u'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {u'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {u'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {u'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {u'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {u'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {u'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {u'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {u'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {u'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {u'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {u'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {u'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {u'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {u'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {u'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {u'm', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {u'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
};

} // namespace

TRzLEDDisplay::TRzLEDDisplay(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted, so a new text repaints only the display, not the logo and the
    // group box beneath it; the clock changes every second.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRzLEDDisplay::setText(const QString &text)
{
    if (text == m_text)
        return;
    const QString before = std::exchange(m_text, text);
    updateAccessibleName();
    updateChangedCells(before);
}

void TRzLEDDisplay::setAccessibleLabel(const QString &label)
{
    m_accessibleLabel = label;
    updateAccessibleName();
}

// QWidget announces the new name to screen readers itself.
void TRzLEDDisplay::updateAccessibleName()
{
    const QString shown = m_text.trimmed();
    setAccessibleName(shown.isEmpty() || m_accessibleLabel.isEmpty()
                          ? m_accessibleLabel + shown
                          : m_accessibleLabel + u' ' + shown);
}

int TRzLEDDisplay::cellCount() const
{
    return std::max(0, contentsRect().width() / (CellColumns * DesignDotPitch));
}

int TRzLEDDisplay::shownCellCount() const
{
    return std::max(cellCount(), int(m_text.size()));
}

std::optional<TRzLEDDisplay::Pattern> TRzLEDDisplay::patternFor(QChar character)
{
    for (const Glyph &glyph : Glyphs) {
        if (glyph.character == character.unicode())
            return glyph.rows;
    }
    return std::nullopt;
}

// Dots are laid out in device pixels so they stay square and sharp on scaled screens.
TRzLEDDisplay::Cells TRzLEDDisplay::cellsAt(qreal ratio) const
{
    Cells c;
    const QRect content = contentsRect();
    c.device = QRect(std::lround(content.x() * ratio), std::lround(content.y() * ratio),
                     std::lround(content.width() * ratio), std::lround(content.height() * ratio));
    if (cellCount() == 0)
        return c;
    // The largest whole pitch at which the cells and the rows still fit. A pitch of one device
    // pixel leaves no gap between dots, but the dark sixth column still parts the characters;
    // a text too long even for that shows its end.
    c.pitch = std::max(1, std::min(c.device.width() / (shownCellCount() * CellColumns),
                                   c.device.height() / DotRows));
    c.count = std::min(shownCellCount(), c.device.width() / (c.pitch * CellColumns));
    const int gap = c.pitch == 1 ? 0 : std::max(1, c.pitch / 3);
    c.dot = c.pitch - gap;
    c.right = c.device.right() + 1 - (c.device.width() - c.count * CellColumns * c.pitch) / 2;
    c.top = c.device.top() + (c.device.height() - DotRows * c.pitch + gap) / 2;
    return c;
}

QRect TRzLEDDisplay::Cells::cellRect(int cell) const
{
    return QRect(right - (cell + 1) * CellColumns * pitch, top, CellColumns * pitch,
                 DotRows * pitch);
}

// A clock changes one or two characters a second: only their cells are repainted. A text of
// another length moves every cell.
void TRzLEDDisplay::updateChangedCells(const QString &before)
{
    if (before.size() != m_text.size()) {
        update();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const Cells c = cellsAt(ratio);
    QRegion changed;
    for (int cell = 0; cell < std::min<int>(c.count, int(m_text.size())); ++cell) {
        const qsizetype at = m_text.size() - 1 - cell;
        if (before.at(at) == m_text.at(at))
            continue;
        const QRectF device = c.cellRect(cell);
        changed += QRectF(device.topLeft() / ratio, device.size() / ratio).toAlignedRect();
    }
    update(changed);
}

void TRzLEDDisplay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (!contentsRect().contains(area)) {
        painter.fillRect(rect(), Qt::black);
        drawFrame(&painter); // the sunken frame
    }

    const qreal ratio = painter.device()->devicePixelRatioF();
    const Cells c = cellsAt(ratio);
    painter.resetTransform();
    painter.scale(1 / ratio, 1 / ratio);
    painter.fillRect(c.device, Qt::black);
    if (c.count == 0)
        return;

    const QRectF areaF(area);
    const QRect deviceArea = QRectF(areaF.topLeft() * ratio, areaF.size() * ratio).toAlignedRect();
    const QColor lit = QColor::fromRgb(LitColor);
    const QColor unlit = QColor::fromRgb(UnlitColor);
    const qsizetype shown = std::min<qsizetype>(m_text.size(), c.count);
    for (int cell = 0; cell < c.count; ++cell) {
        const QRect box = c.cellRect(cell);
        if (!box.intersects(deviceArea))
            continue;
        // Cell 0 is the rightmost one and carries the text's last character.
        std::optional<Pattern> pattern;
        if (cell < shown)
            pattern = patternFor(m_text.at(m_text.size() - 1 - cell));
        for (int row = 0; row < DotRows; ++row) {
            const std::uint8_t bits = pattern ? (*pattern)[row] : 0;
            for (int column = 0; column < CellColumns; ++column) {
                const bool on = column < DotColumns && (bits & (0x10 >> column)) != 0;
                painter.fillRect(box.left() + column * c.pitch, c.top + row * c.pitch, c.dot, c.dot,
                                 on ? lit : unlit);
            }
        }
    }
}
