#include "logger/headlessviews.h"

#include <algorithm>

void HeadlessViews::removeAllSeries()
{
    m_series = 0;
    m_allButtonsHidden = true;
}

void HeadlessViews::addNodeSeries(int node)
{
    // The core adds series in order, node seriesCount() + 1 each time.
    m_series = node;
    m_seen = std::max(m_seen, node);
}
