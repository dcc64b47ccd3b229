/*
 * Loads the rules, reads each file whole and runs the rules over the stores of all files together;
 * the events' CSV text is built in memory and written in one go. The target is opened only after
 * the rules and all files have been read, so a failure before that leaves an existing target as it
 * was.
 */
#include "history/historyeventsexport.h"

#include "core/alarmrulesfile.h"
#include "history/historyalarms.h"
#include "history/historyexport.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void report(std::FILE *errors, const QString &text)
{
    std::fprintf(errors, "multitemp-history: %s\n", text.toLocal8Bit().constData());
}

bool writeBytes(const QByteArray &bytes, const QString &target, std::FILE *errors)
{
    QFile out;
    const bool opened = target == u"-" ? out.open(stdout, QIODevice::WriteOnly)
                                       : (out.setFileName(target), out.open(QIODevice::WriteOnly));
    // QFile buffers its writes, so a full disk may show only in flush(), after write() has
    // accepted all bytes.
    if (!opened || out.write(bytes) != bytes.size() || !out.flush()) {
        report(errors, u"cannot write \"%1\": %2"_s.arg(target, out.errorString()));
        return false;
    }
    return true;
}

} // namespace

bool HistoryEventsExport::run(const QStringList &files, const QString &rulesPath,
                              const QString &target, std::FILE *errors)
{
    const AlarmRulesFile::Outcome rules = AlarmRulesFile::load(rulesPath);
    if (!rules.rules) {
        report(errors, rules.error);
        return false;
    }
    std::vector<std::unique_ptr<HistoryFile>> read;
    for (const QString &path : files) {
        std::unique_ptr<HistoryFile> file = HistoryExport::readWhole(path, errors);
        if (!file)
            return false;
        read.push_back(std::move(file));
    }
    // These pointers reach into the files that `read` owns, so `read` has to stay alive while they
    // are used.
    std::vector<const HistoryStore *> stores;
    std::transform(read.cbegin(), read.cend(), std::back_inserter(stores),
                   [](const std::unique_ptr<HistoryFile> &file) { return &file->store(); });
    HistoryAlarms alarms(*rules.rules);
    alarms.update(stores);
    return writeBytes(HistoryAlarms::csv(alarms.events()), target, errors);
}
