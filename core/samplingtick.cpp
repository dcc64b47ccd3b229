/*
 * Carries out one sampling tick on the shared acquisition state, passing the latest temperatures
 * to the chart, the time to the clock view and the state to the log.
 */
#include "core/samplingtick.h"

#include "core/datalog.h"
#include "core/displaytexts.h"

#include <algorithm>

using namespace Qt::StringLiterals;

SamplingTick::SamplingTick(AcquisitionState &state, AcquisitionViews views, const DataLog &log,
                           Clock clock)
    : m_state(state), m_views(views), m_log(log), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

void SamplingTick::run()
{
    const QString label = DisplayTexts::timeText(m_clock().time());

    // Series i draws node i + 1; the table has no node beyond MaxNodes.
    const int series = m_views.chart.seriesCount();
    const double x = m_state.TickCount;
    for (int i = 0; i < std::min(series, MaxNodes); ++i)
        m_views.chart.addPoint(i, x, m_state.NodeTemps[std::size_t(i + 1)], label);

    // Ticks 0 to 59 leave the axis alone. At tick 60 a WindowStart of 0 becomes 1 and the axis
    // runs from 1 to 60, ending at the new point.
    if (m_state.TickCount >= WindowWidth) {
        ++m_state.WindowStart;
        m_views.chart.setTimeWindow(m_state.WindowStart, m_state.WindowStart + WindowWidth - 1);
    }
    ++m_state.TickCount;

    m_views.clock.showClock(DisplayTexts::timeText(m_clock().time()) + u' ');

    // TickCount is already raised here, so the log sees one more than the x just drawn.
    if (m_state.LogEnabled)
        m_log.appendLine(m_state, series);
}
