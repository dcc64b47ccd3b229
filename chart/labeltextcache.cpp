#include "chart/labeltextcache.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Texts kept in each of the two generations. An axis shows a text at every few ticks for the
// minute it stays in view and never again, so a generation holds more than a minute's texts;
// each text's picture is a few kilobytes.
constexpr qsizetype KeptTexts = 64;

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

// A copy of an opaque picture is the picture's pixels only where nothing else mixes in: no
// opacity, plain source-over, a pen of one colour, and a device that keeps colours as the
// picture does.
bool LabelTextCache::servesCopy(const QPainter &painter)
{
    const QPaintDevice *device = painter.paintEngine()->paintDevice();
    return painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           painter.pen().style() == Qt::SolidLine &&
           painter.pen().brush().style() == Qt::SolidPattern && device &&
           device->devType() == QInternal::Image &&
           static_cast<const QImage *>(device)->format() == QImage::Format_RGB32;
}

LabelTextCache::Entry &LabelTextCache::entryFor(const QString &text)
{
    auto it = m_entries.find(text);
    if (it != m_entries.end())
        return *it;
    // Texts in use pass on from the older generation; the rest go with it.
    if (m_entries.size() >= KeptTexts)
        m_older = std::exchange(m_entries, {});
    const auto older = m_older.find(text);
    if (older != m_older.end()) {
        Entry kept = std::move(*older);
        m_older.erase(older);
        return *m_entries.insert(text, std::move(kept));
    }
    QTextLayout layout(text, m_font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const QFontMetrics metrics(m_font);
    Entry entry;
    entry.glyphs = QStaticText(text);
    entry.width = line.horizontalAdvance();
    entry.height = line.height();
    entry.box = QSize(metrics.horizontalAdvance(text), metrics.height());
    entry.glyphs.setTextFormat(Qt::PlainText);
    entry.glyphs.prepare(QTransform(), m_font);
    return *m_entries.insert(text, std::move(entry));
}

const QImage &LabelTextCache::pictureOf(Entry &entry, QRgb background, const QColor &ink) const
{
    if (!entry.picture.isNull() && entry.background == background && entry.ink == ink.rgba())
        return entry.picture;
    // The picture is the rectangle itself, so its edges clip the text as drawText's clip does.
    entry.picture = QImage(entry.box, QImage::Format_RGB32);
    entry.picture.fill(background);
    QPainter p(&entry.picture);
    p.setFont(m_font);
    p.setPen(ink);
    p.drawStaticText(
        QPointF((entry.box.width() - entry.width) / 2, (entry.box.height() - entry.height) / 2),
        entry.glyphs);
    entry.background = background;
    entry.ink = ink.rgba();
    return entry.picture;
}

void LabelTextCache::draw(QPainter &painter, const QRect &rect, const QString &text,
                          std::optional<QRgb> plain)
{
    if (!servesPainter(painter) || !isOneLine(text)) {
        painter.drawText(rect, Qt::AlignCenter, text);
        return;
    }
    if (painter.font() != m_font) {
        m_entries.clear();
        m_older.clear();
        m_font = painter.font();
    }
    Entry &entry = entryFor(text);
    if (rect.size() != entry.box) {
        painter.drawText(rect, Qt::AlignCenter, text);
        return;
    }
    if (plain && servesCopy(painter)) {
        painter.drawImage(rect.topLeft(), pictureOf(entry, *plain, painter.pen().color()));
        return;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawStaticText(QPointF(rect.x() + (rect.width() - entry.width) / 2,
                                   rect.y() + (rect.height() - entry.height) / 2),
                           entry.glyphs);
    painter.restore();
}
