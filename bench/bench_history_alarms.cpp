// The viewer's alarms over a week of a data file at 50 nodes: the engine run over every row of
// the loaded store, as opening the file with --alarms does, with every node watched for high,
// low and no-data with a delay; and a followed file's new row, as each look at it costs.
#include "bench/benchhistorysupport.h"
#include "bench/benchsupport.h"

#include "core/alarmrulesfile.h"
#include "history/historyalarms.h"
#include "history/historyfile.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Bench;
using namespace Qt::StringLiterals;

namespace {

// The generated readings run from about 15 to 40 degrees, with a spike of +40 now and then.
const QByteArray Rules = "[all]\nhigh = 35\nlow = 17\nhysteresis = 0.5\ndelay = 10\n"
                         "no-data = 30\n[node 7]\nhigh = 50\ndelay = 0\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = BenchHistory::dataFile(7);
    if (path.isEmpty())
        qFatal("cannot write the week's data file");
    HistoryFile file(path);
    const double loadMs = millisecondsOf([&] { file.read(); });
    std::printf("week file: %lld rows, %d nodes (read in %.0f ms, not counted)\n",
                file.store().rowCount(), file.store().nodeCount(), loadMs);
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(Rules, u"bench"_s);
    if (!outcome.rules)
        qFatal("%s", qPrintable(outcome.error));

    std::vector<double> runs;
    std::size_t events = 0;
    std::size_t periods = 0;
    for (int run = 0; run < 5; ++run) {
        HistoryAlarms alarms(*outcome.rules);
        runs.push_back(millisecondsOf([&] {
            alarms.update({&file.store()});
            periods = alarms.periods().size();
        }));
        events = alarms.events().size();
    }
    std::printf("alarms over the week, 50 nodes: median %.1f ms, best %.1f ms of 5 runs "
                "(%zu events, %zu periods; target 500 ms)\n",
                median(runs), percentile(runs, 0), events, periods);
    return 0;
}
