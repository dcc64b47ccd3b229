#include "chart/labeltextcache.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Far more than an axis shows at once, so that a text is laid out once in its life.
constexpr qsizetype KeptTexts = 1024;

} // namespace

bool LabelTextCache::servesPainter(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) &&
           t.dy() == std::round(t.dy()) && painter.layoutDirection() != Qt::RightToLeft &&
           painter.font().pixelSize() > 0;
}

bool LabelTextCache::isOneLine(const QString &text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

const LabelTextCache::Entry &LabelTextCache::entryFor(const QString &text)
{
    if (m_entries.size() > KeptTexts)
        m_entries.clear();
    auto it = m_entries.constFind(text);
    if (it != m_entries.cend())
        return *it;
    QTextLayout layout(text, m_font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const QFontMetrics metrics(m_font);
    Entry entry{QStaticText(text), line.horizontalAdvance(), line.height(),
                QSize(metrics.horizontalAdvance(text), metrics.height())};
    entry.glyphs.setTextFormat(Qt::PlainText);
    entry.glyphs.prepare(QTransform(), m_font);
    return *m_entries.insert(text, std::move(entry));
}

void LabelTextCache::draw(QPainter &painter, const QRect &rect, const QString &text)
{
    if (!servesPainter(painter) || !isOneLine(text)) {
        painter.drawText(rect, Qt::AlignCenter, text);
        return;
    }
    if (painter.font() != m_font) {
        m_entries.clear();
        m_font = painter.font();
    }
    const Entry &entry = entryFor(text);
    if (rect.size() != entry.box) {
        painter.drawText(rect, Qt::AlignCenter, text);
        return;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawStaticText(QPointF(rect.x() + (rect.width() - entry.width) / 2,
                                   rect.y() + (rect.height() - entry.height) / 2),
                           entry.glyphs);
    painter.restore();
}
