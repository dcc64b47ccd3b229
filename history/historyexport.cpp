#include "history/historyexport.h"

#include "history/historyfile.h"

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

// The file read whole; nothing when it cannot be read or holds no data line (reported).
std::unique_ptr<HistoryFile> readFile(const QString &path, std::FILE *errors)
{
    auto file = std::make_unique<HistoryFile>(path);
    const HistoryFile::Status status = file->read();
    if (status == HistoryFile::Status::Missing || status == HistoryFile::Status::Failed) {
        report(errors, u"cannot read \"%1\": %2"_s.arg(path, file->errorText()));
        return nullptr;
    }
    file->finish();
    if (file->store().rowCount() == 0) {
        if (file->badLineCount() > 0)
            report(errors, u"\"%1\" holds no data line: line %2 is not one"_s.arg(
                               path, QString::number(file->firstBadLine())));
        else
            report(errors,
                   u"\"%1\" holds no data line (%2)"_s.arg(
                       path, file->lineCount() == 0 ? u"it is empty"_s : u"only a title line"_s));
        return nullptr;
    }
    if (file->badLineCount() > 0) {
        report(errors, u"\"%1\": skipped %2 line(s) that are not data lines, the first is "
                       u"line %3"_s.arg(path, QString::number(file->badLineCount()),
                                        QString::number(file->firstBadLine())));
    }
    return file;
}

bool writeCsv(const std::vector<const HistoryStore *> &stores, const QString &target,
              const HistoryCsvWriter::Options &options, std::FILE *errors)
{
    QFile out;
    const bool opened = target == u"-" ? out.open(stdout, QIODevice::WriteOnly)
                                       : (out.setFileName(target), out.open(QIODevice::WriteOnly));
    if (!opened) {
        report(errors, u"cannot write \"%1\": %2"_s.arg(target, out.errorString()));
        return false;
    }
    QString error;
    if (!HistoryCsvWriter::write(stores, options, out, &error) || !out.flush()) {
        report(errors, u"cannot write \"%1\": %2"_s.arg(target, error.isEmpty() ? out.errorString()
                                                                                : error));
        return false;
    }
    return true;
}

} // namespace

bool HistoryExport::run(const QStringList &files, const QString &target,
                        const HistoryCsvWriter::Options &options, std::FILE *errors)
{
    std::vector<std::unique_ptr<HistoryFile>> read;
    for (const QString &path : files) {
        std::unique_ptr<HistoryFile> file = readFile(path, errors);
        if (!file)
            return false;
        read.push_back(std::move(file));
    }
    std::vector<const HistoryStore *> stores;
    std::transform(read.cbegin(), read.cend(), std::back_inserter(stores),
                   [](const std::unique_ptr<HistoryFile> &file) { return &file->store(); });
    // Files in the order of their first reading, so that rows of equal seconds follow it too.
    std::stable_sort(stores.begin(), stores.end(),
                     [](const HistoryStore *a, const HistoryStore *b) {
                         return a->earliestTime() < b->earliestTime();
                     });
    return writeCsv(stores, target, options, errors);
}

std::unique_ptr<HistoryFile> HistoryExport::readWhole(const QString &path, std::FILE *errors)
{
    return readFile(path, errors);
}
