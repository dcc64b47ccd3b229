#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;
class QRect;

// Texts drawn centred in their rectangles tick after tick, as the time axis draws its labels:
// each text is laid out once and kept as a QStaticText, with the place in its rectangle that
// QPainter::drawText(rect, Qt::AlignCenter, text) gives it, and drawn clipped to its rectangle
// as drawText clips it. A cached text so puts down the very pixels drawText would without being
// laid out again. Painters the cache cannot vouch for (another paint engine, a
// scale or rotation, a shift by part of a pixel, a layout set right to left, a font sized in
// points) and texts that drawText breaks or expands (line breaks, tabs) are handed to drawText
// itself.
class LabelTextCache
{
public:
    // Draws with the painter's font and pen, as drawText(rect, Qt::AlignCenter, text) does.
    void draw(QPainter &painter, const QRect &rect, const QString &text);

    // The texts kept, for the tests.
    qsizetype size() const { return m_entries.size(); }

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
    };

    static bool servesPainter(const QPainter &painter);
    static bool isOneLine(const QString &text);
    const Entry &entryFor(const QString &text);

    QFont m_font;
    QHash<QString, Entry> m_entries;
};
