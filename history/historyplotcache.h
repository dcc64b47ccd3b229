#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// The chart as last drawn and what it showed, so that a line appended to a followed file costs
// the columns it changes: the plot area moves left by the whole pixels the time axis moved, and
// only the columns that went stale are drawn again (into a scratch image first, so that lines
// are rasterised as a whole redraw rasterises them, and then copied into the picture).
class HistoryPlotCache
{
public:
    // The mapping a picture was drawn with. Column c (from the anchor) of the time axis covers
    // [anchor + c * secondsPerPixel, anchor + (c + 1) * secondsPerPixel); the plot's left edge
    // shows column `offset`.
    struct View
    {
        QSize pixels;
        qreal ratio = 0;
        quint64 version = 0; // the plot's version of everything but its rows
        double anchor = 0;
        double secondsPerPixel = 0;
        qint64 offset = 0;
        double low = 0;
        double high = 0;
        QRect plot;
        std::vector<qint64> rows; // per store
        bool movable = false;     // nothing but the lines and the axes moves with time
    };

    HistoryPlotCache() = default;
    HistoryPlotCache(const HistoryPlotCache &) = delete;
    HistoryPlotCache &operator=(const HistoryPlotCache &) = delete;

    QImage &image() { return m_image; }
    const QImage &image() const { return m_image; }
    const View &view() const { return m_view; }
    bool isDrawn() const { return m_drawn; }
    // The picture now shows `view`.
    void drawn(View view);
    // Drawn anew at the next paint.
    void discard() { m_drawn = false; }

    // Moves what `plot` (logical pixels) shows left by `columns` logical pixels; the columns
    // at its right edge keep what they showed until drawn over.
    void scroll(const QRect &plot, int columns);
    // A transparent image of the picture's size in which lines are drawn for `zones`
    // (logical pixels), cleared there.
    QImage &scratch(const std::vector<QRect> &zones);
    // Copies what was drawn opaque in the scratch image within `zones` onto the picture.
    void compose(const std::vector<QRect> &zones);

private:
    QRect devicePixels(const QRect &logical) const;

    QImage m_image;
    QImage m_scratch;
    View m_view;
    bool m_drawn = false;
};
