/*
 * Updates the chart's picture in place by moving pixels and overwriting stale columns. scroll()
 * shifts the plot area left inside m_image, scratch() hands out a second image cleared in the
 * given zones, and compose() copies its opaque pixels onto the picture. compose() reads the image
 * that scratch() sized, so scratch() has to run first, with the same zones.
 */
#include "history/historyplotcache.h"

#include <algorithm>
#include <cstring>

void HistoryPlotCache::drawn(View view)
{
    m_view = std::move(view);
    m_drawn = true;
}

// Clipped to the picture, so the row loops stay inside its scan lines; a rectangle wholly outside
// comes back empty and those loops do nothing.
QRect HistoryPlotCache::devicePixels(const QRect &logical) const
{
    const int ratio = int(m_image.devicePixelRatio());
    const QRect device(logical.topLeft() * ratio, logical.size() * ratio);
    return device.intersected(m_image.rect());
}

void HistoryPlotCache::scroll(const QRect &plot, int columns)
{
    const QRect area = devicePixels(plot);
    const int shift = columns * int(m_image.devicePixelRatio());
    if (shift <= 0 || shift >= area.width())
        return;
    // In an area 800 pixels wide with a shift of 3, 797 pixels move. Source and destination
    // overlap within the row, which memmove allows and memcpy does not.
    const std::size_t bytes = std::size_t(area.width() - shift) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        std::memmove(line + area.left(), line + area.left() + shift, bytes);
    }
}

QImage &HistoryPlotCache::scratch(const std::vector<QRect> &zones)
{
    if (m_scratch.size() != m_image.size()) {
        m_scratch = QImage(m_image.size(), QImage::Format_ARGB32_Premultiplied);
        m_scratch.fill(Qt::transparent);
    }
    m_scratch.setDevicePixelRatio(m_image.devicePixelRatio());
    // Pixels outside the zones keep what earlier drawing left there.
    for (const QRect &zone : zones) {
        const QRect area = devicePixels(zone);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_scratch.scanLine(y));
            std::fill(line + area.left(), line + area.right() + 1, QRgb(0));
        }
    }
    return m_scratch;
}

void HistoryPlotCache::compose(const std::vector<QRect> &zones)
{
    // Lines are drawn opaque and without antialiasing: a pixel is either a line's or untouched.
    for (const QRect &zone : zones) {
        const QRect area = devicePixels(zone);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(m_scratch.constScanLine(y));
            auto *to = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qAlpha(from[x]) == 255)
                    to[x] = from[x];
            }
        }
    }
}
