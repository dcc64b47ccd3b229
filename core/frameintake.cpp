#include "core/frameintake.h"

#include "core/displaytexts.h"
#include "core/decodeframe.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

std::optional<int> FrameIntake::receive(const std::uint8_t *Buffer, std::size_t BufferLength)
{
    const std::optional<TempFrame> frame = DecodeFrame(Buffer, BufferLength);
    if (!frame)
        return std::nullopt; // malformed data is dropped without a word

    // The node table ends at node MaxNodes: a larger frame is cut to its first readings.
    const int nodes = std::min(frame->NodeCount, MaxNodes);
    m_state.NodeCount = nodes;
    // Looked up once a frame, not once a reading.
    const QLocale locale = QLocale::system();
    for (int k = 1; k <= nodes; ++k) {
        const double temperature = frame->Temps[std::size_t(k - 1)];
        m_state.NodeTemps[std::size_t(k)] = temperature;
        m_views.monitor.appendMonitorLine(u"Node:"_s + DisplayTexts::integerText(k) + u"  Temp:"_s +
                                          DisplayTexts::numberText(temperature, locale));
        m_views.monitor.appendMonitorLine(u" "_s);
    }
    if (m_views.monitor.monitorLineCount() > MonitorLineLimit)
        m_views.monitor.clearMonitor();

    for (int node = m_views.chart.seriesCount() + 1; node <= m_state.NodeCount; ++node)
        m_views.chart.addNodeSeries(node);

    if (m_views.chart.seriesCount() > 1 && m_views.chart.allButtonsHidden())
        m_views.chart.showAllButtons();
    return nodes;
}
