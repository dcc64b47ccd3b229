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
        ++m_runs;
    }
}

const QImage &HistoryColumnRaster::image()
{
    if (m_image.size() != m_size)
        m_image = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(m_ratio);
    m_pixels.resize(std::size_t(Band) * std::size_t(m_size.height()));
    for (std::size_t b = 0; b < m_bands.size(); ++b)
        drawBand(m_bands[b], int(b) * Band);
    return m_image;
}

// The band's runs in order into its columns, then its rows into the image, transparent above
// and below the rows its runs reach.
void HistoryColumnRaster::drawBand(const Runs &band, int left)
{
    const int height = m_size.height();
    const int width = std::min(Band, m_size.width() - left);
    const int top = std::min(band.top, band.bottom);
    const auto column = [&](int x) { return m_pixels.data() + std::size_t(x) * height; };
    for (int x = 0; x < width; ++x)
        std::fill(column(x) + top, column(x) + band.bottom, QRgb(0));
    for (const Run &run : band.runs)
        fillPixels(column(run.x) + run.y0, column(run.x) + run.y1, run.color);
    uchar *bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    const auto line = [&](int y) { return reinterpret_cast<QRgb *>(bits + y * stride) + left; };
    for (int y = 0; y < top; ++y)
        std::fill_n(line(y), width, QRgb(0));
    for (int y = top; y < band.bottom; ++y) {
        QRgb *out = line(y);
        const QRgb *in = m_pixels.data() + y;
        for (int x = 0; x < width; ++x)
            out[x] = in[std::size_t(x) * height];
    }
    for (int y = std::max(top, band.bottom); y < height; ++y)
        std::fill_n(line(y), width, QRgb(0));
}
