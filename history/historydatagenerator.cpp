/*
 * Makes up logger files whose readings can be worked out again from node, second, seed and node
 * count. write() walks the seconds, appendLine() formats each line for the locale, and valueAt()
 * supplies the numbers independently of earlier calls. Clock time and reading second are passed
 * separately and need not agree.
 */
#include "history/historydatagenerator.h"

#include "core/datalog.h"
#include "core/displaytexts.h"
#include "history/historytext.h"

#include <cmath>
#include <numbers>

namespace {

quint32 mix(quint32 x)
{
    // Each step can be undone, the shifts as well as the odd multipliers, so different inputs give
    // different outputs.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

HistoryDataGenerator::HistoryDataGenerator(int nodes, const QLocale &locale, quint32 seed)
    : m_nodes(std::clamp(nodes, 0, MaxNodes)), m_locale(locale), m_seed(seed)
{
}

Hundredths HistoryDataGenerator::valueAt(int node, qint64 second) const
{
    // The period is one to five hours: two for node 1, one for node 5. In hundredths, the sum
    // below is 20.00 plus 0.40 a node, a wave of up to 5.00 and noise of up to 0.20 either way.
    // With two nodes or more, node 1 spikes at second 3959 and node 2 at 11878.
    const double period = 3600.0 * (1 + node % 5);
    const double wave = 500.0 * std::sin(2 * std::numbers::pi * double(second) / period + node);
    const quint32 noise = mix(quint32(second) * 2654435761U ^ quint32(node) * 40503U ^ m_seed);
    int value = 2000 + node * 40 + int(std::lround(wave)) + int(noise % 41) - 20;
    // A one-second spike on one node at a time, the kind a decimated view must not lose.
    if (second % spikeEvery() == spikeEvery() / 2 && (second / spikeEvery()) % m_nodes == node - 1)
        value += 4000;
    return Hundredths(value);
}

void HistoryDataGenerator::appendLine(QByteArray &out, const QDateTime &when, qint64 second) const
{
    // The date's text is kept from line to line and made anew only when the day changes.
    if (when.date() != m_cachedDate) {
        m_cachedDate = when.date();
        m_cachedDateText = DataLog::toGbk(DisplayTexts::dateText(m_cachedDate, m_locale));
    }
    out += m_cachedDateText;
    out += "  ";
    out += DataLog::toGbk(DisplayTexts::timeText(when.time(), m_locale));
    const char decimal = m_locale.decimalPoint() == u"," ? ',' : '.';
    const QByteArray groupHead = DataLog::groupHead();
    const QByteArray valueHead = DataLog::valueHead();
    for (int k = 1; k <= m_nodes; ++k) {
        out += groupHead;
        out += QByteArray::number(k);
        out += valueHead;
        HistoryText::appendValue(out, valueAt(k, second), decimal);
    }
    out += "\r\n";
}

QByteArray HistoryDataGenerator::line(const QDateTime &when, qint64 second) const
{
    QByteArray out;
    appendLine(out, when, second);
    return out;
}

bool HistoryDataGenerator::write(QIODevice &out, const QDateTime &start, qint64 seconds,
                                 bool withTitle, qint64 firstSecond) const
{
    QByteArray buffer;
    buffer.reserve(8 << 20);
    if (withTitle)
        buffer += DataLog::titleLine();
    // Consecutive seconds by arithmetic, not QDateTime::addSecs: the file's times are the wall
    // clock's, and a DST change of the machine running the generator must not show in them.
    const qint64 base = HistoryText::fromDateTime(start);
    // With a start of 12:00:00 and firstSecond 100, the third line is timed 12:00:02 and holds the
    // readings of second 102.
    for (qint64 i = 0; i < seconds; ++i) {
        appendLine(buffer, HistoryText::toDateTime(base + i), firstSecond + i);
        if (buffer.size() >= (8 << 20) - 4096) {
            if (out.write(buffer) != buffer.size())
                return false;
            buffer.clear();
        }
    }
    return out.write(buffer) == buffer.size();
}
