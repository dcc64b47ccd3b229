#pragma once

#include <QImage>
#include <QSize>

#include <array>
#include <utility>
#include <vector>

// Vertical runs of pixels, drawn into an image a band of Band columns at a time, so that a
// band's pixels stay in the first-level caches. A chart of a long view draws a tall run per node
// in every pixel column, each drawn over many times: those bands are drawn column by column,
// from the last run back so that each pixel is painted once, and then turned into the image's
// rows; bands of short runs go straight into the image. Kept from one redraw to the next, so that
// its memory is not faulted in afresh each time.
class HistoryColumnRaster
{
public:
    static constexpr int Band = 8;

    // Transparent again, `size` pixels, for a device of `ratio` device pixels a pixel.
    void reset(QSize size, qreal ratio);
    QSize size() const { return m_size; }
    bool isEmpty() const { return m_runs == 0; }
    // Pixels x0 .. x1 - 1 of rows y0 .. y1 - 1 become `color` (premultiplied) over what was
    // there; the caller keeps the run inside size().
    void fill(int x0, int x1, int y0, int y1, QRgb color);
    // Premultiplied ARGB, transparent where no run fell; valid until the next reset().
    const QImage &image();

private:
    struct Run
    {
        int x = 0; // within its band
        int y0 = 0;
        int y1 = 0;
        QRgb color = 0;
    };
    struct Runs
    {
        std::vector<Run> runs; // in the order drawn
        int top = 0;           // rows top .. bottom - 1 hold every run of the band
        int bottom = 0;
        qint64 pixels = 0; // of all its runs
    };

    void drawBand(const Runs &band, int left);

    QSize m_size;
    qreal m_ratio = 1;
    std::vector<Runs> m_bands; // band b: columns b * Band .. b * Band + Band - 1
    std::size_t m_runs = 0;
    std::vector<QRgb> m_pixels; // one band, column by column, each `height` pixels
    std::array<std::vector<std::pair<int, int>>, Band> m_cover; // rows drawn, per band column
    QImage m_image;
};
