#include "history/historycolumnraster.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Four pixels a store where the run is long enough: runs of a long view are a hundred pixels
// tall, and filled one pixel a step they would cost most of the redraw.
void fillPixels(QRgb *begin, QRgb *end, QRgb color)
{
    const std::array<QRgb, 4> four{color, color, color, color};
    for (; end - begin >= 4; begin += 4)
        std::memcpy(begin, four.data(), sizeof four);
    std::fill(begin, end, color);
}

// Rows y0 .. y1 - 1 of `column` where `cover` (sorted, apart, each [first, second)) does not
// reach become `color`, and join the cover: runs drawn from the last back paint each pixel once,
// where fifty nodes' tall runs over each other would paint it many times.
void fillUncovered(std::vector<std::pair<int, int>> &cover, QRgb *column, int y0, int y1,
                   QRgb color)
{
    const auto first = std::lower_bound(cover.begin(), cover.end(), y0,
                                        [](const auto &part, int y) { return part.second < y; });
    int y = y0;
    int low = y0;
    int high = y1;
    auto last = first;
    for (; last != cover.end() && last->first <= y1; ++last) {
        if (last->first > y)
            fillPixels(column + y, column + last->first, color);
        y = std::max(y, last->second);
        low = std::min(low, last->first);
        high = std::max(high, last->second);
    }
    if (y < y1)
        fillPixels(column + y, column + y1, color);
    if (first == last) {
        cover.insert(first, {low, high});
    } else {
        *first = {low, high};
        cover.erase(first + 1, last);
    }
}

} // namespace

void HistoryColumnRaster::reset(QSize size, qreal ratio)
{
    m_size = size.expandedTo(QSize(0, 0));
    m_ratio = ratio;
    // The bands' runs keep their memory: the next redraw draws about as many.
    m_bands.resize(std::size_t((m_size.width() + Band - 1) / Band));
    for (Runs &band : m_bands) {
        band.runs.clear();
        band.top = m_size.height();
        band.bottom = 0;
        band.pixels = 0;
    }
    m_runs = 0;
}

void HistoryColumnRaster::fill(int x0, int x1, int y0, int y1, QRgb color)
{
    for (int x = x0; x < x1; ++x) {
        Runs &band = m_bands[std::size_t(x / Band)];
        band.runs.push_back(Run{x % Band, y0, y1, color});
        band.top = std::min(band.top, y0);
        band.bottom = std::max(band.bottom, y1);
        band.pixels += y1 - y0;
        ++m_runs;
    }
}

const QImage &HistoryColumnRaster::image()
{
    if (m_image.size() != m_size)
        m_image = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(m_ratio);
    m_image.fill(Qt::transparent);
    m_pixels.resize(std::size_t(Band) * std::size_t(m_size.height()));
    for (std::size_t b = 0; b < m_bands.size(); ++b)
        drawBand(m_bands[b], int(b) * Band);
    return m_image;
}

// Short runs straight into the image's rows; a band drawn over several times column by column,
// then its rows into the image.
void HistoryColumnRaster::drawBand(const Runs &band, int left)
{
    const int width = std::min(Band, m_size.width() - left);
    uchar *bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    const auto line = [&](int y) { return reinterpret_cast<QRgb *>(bits + y * stride) + left; };
    const int top = std::min(band.top, band.bottom);
    if (band.pixels < 2 * qint64(Band) * (band.bottom - top)) {
        for (const Run &run : band.runs) {
            for (int y = run.y0; y < run.y1; ++y)
                line(y)[run.x] = run.color;
        }
        return;
    }
    const auto height = std::size_t(m_size.height());
    const auto column = [&](int x) { return m_pixels.data() + std::size_t(x) * height; };
    for (int x = 0; x < width; ++x)
        std::fill(column(x) + top, column(x) + band.bottom, QRgb(0));
    for (auto &cover : m_cover)
        cover.clear();
    for (auto run = band.runs.rbegin(); run != band.runs.rend(); ++run)
        fillUncovered(m_cover[std::size_t(run->x)], column(run->x), run->y0, run->y1, run->color);
    for (int y = top; y < band.bottom; ++y) {
        QRgb *out = line(y);
        const QRgb *in = m_pixels.data() + y;
        for (int x = 0; x < width; ++x)
            out[x] = in[std::size_t(x) * height];
    }
}
