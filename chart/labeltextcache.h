#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QString>

#include <optional>

class QPainter;
class QRect;

// Texts drawn centred in their rectangles tick after tick, as the time axis draws its labels:
// each text is laid out once and kept as a QStaticText, with the place in its rectangle that
// QPainter::drawText(rect, Qt::AlignCenter, text) gives it, and drawn clipped to its rectangle
// as drawText clips it. A cached text so puts down the very pixels drawText would without being
// laid out again. Painters the cache cannot vouch for (another paint engine, a scale or
// rotation, a shift by part of a pixel, a layout set right to left, a font sized in points) and
// texts that drawText breaks or expands (line breaks, tabs) are handed to drawText itself.
//
// Where the caller knows that every pixel under the rectangle has one colour, the text is drawn
// once onto a picture of that colour and then copied: glyphs blend each pixel from its own
// colour alone, so the copy has the pixels drawing the text there would give.
class LabelTextCache
{
public:
    // Draws with the painter's font and pen, as drawText(rect, Qt::AlignCenter, text) does.
    // `plain`, when given, is the one colour every device pixel under rect has now.
    void draw(QPainter &painter, const QRect &rect, const QString &text,
              std::optional<QRgb> plain = std::nullopt);

    // The texts kept, for the tests.
    qsizetype size() const { return m_entries.size() + m_older.size(); }

private:
    struct Entry
    {
        QStaticText glyphs;
        // The line's advance and height, which drawText centres.
        double width = 0;
        double height = 0;
        // The rectangle the cache serves: the text's advance wide and one line high, in whole
        // pixels, as the time axis gives it. drawText places a line in a rectangle of any other
        // size by a rounding of its own.
        QSize box;
        // The text drawn on `background` in `ink`, the box's size; null until asked for.
        QImage picture;
        QRgb background = 0;
        QRgb ink = 0;
    };

    static bool servesPainter(const QPainter &painter);
    static bool isOneLine(const QString &text);
    static bool servesCopy(const QPainter &painter);
    const QImage &pictureOf(Entry &entry, QRgb background, const QColor &ink) const;
    Entry &entryFor(const QString &text);

    QFont m_font;
    // Two generations: a text not drawn since the newer one filled goes when it fills again.
    QHash<QString, Entry> m_entries;
    QHash<QString, Entry> m_older;
};
