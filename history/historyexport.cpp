/*
 * Reads data files whole and writes their rows as a single CSV to standard output or to a file.
 * run() reads all files first, sorts pointers to their stores by earliest time and hands them to
 * the CSV writer, while it keeps the files alive itself. A file that cannot be read or holds no
 * row stops the run before the target is opened. refusal() is a separate check of the target:
 * run() does not call it, so a caller has to ask it first.
 */
#include "history/historyexport.h"

#include "core/datalog.h"
#include "history/historyfile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

void report(std::FILE *errors, const QString &text)
{
    HistoryExport::report(errors, text);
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
    // Has to come before the checks below: it drops an unfinished last line, sets cutLastLine()
    // and counts that line in lineCount().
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
    if (file->cutLastLine() > 0) {
        report(errors, u"\"%1\": line %2 is cut off (no line end), left out"_s.arg(
                           path, QString::number(file->cutLastLine())));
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
    const auto fail = [&](const QString &why) {
        report(errors, u"cannot write \"%1\": %2"_s.arg(target, why));
        return false;
    };
    QString error;
    if (target == u"-") {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return fail(out.errorString());
        // `error` is still empty when only the flush failed; the device's own text is used then.
        if (!HistoryCsvWriter::write(stores, options, out, &error) || !out.flush())
            return fail(error.isEmpty() ? out.errorString() : error);
        return true;
    }
    // Beyond a file size limit a write is to fail ("File too large"), not to end the program
    // with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Written beside the target and renamed over it once complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (!HistoryCsvWriter::write(stores, options, out, &error)) {
        // Gives up the temporary file, so that the target keeps its former content.
        out.cancelWriting();
        return fail(error);
    }
    // Only commit() puts the new content under the target's name; it also fails when an earlier
    // write to the file did.
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

// The first line of the file at `path`, without its line end; empty when it cannot be read.
QByteArray firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The limit keeps a file without line ends from being read whole; a longer first line comes
    // back cut short.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

void HistoryExport::report(std::FILE *errors, const QString &text)
{
    std::fprintf(errors, "multitemp-history: %s\n", text.toLocal8Bit().constData());
}

QString HistoryExport::refusal(const QStringList &files, const QString &target,
                               const QString &option)
{
    if (target == u"-")
        return {};
    struct stat out = {};
    // With no file there yet, there is nothing to protect. stat() follows symbolic links, so a
    // target that links to an input is recognised as that input.
    if (::stat(QFile::encodeName(target).constData(), &out) != 0)
        return {};
    for (const QString &path : files) {
        struct stat in = {};
        if (::stat(QFile::encodeName(path).constData(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino)
            return u"%1 %2: that is the input file \"%3\"; give the output a name of its own"_s.arg(
                option, target, path);
    }
    QByteArray title = DataLog::titleLine();
    // The last two bytes are taken as the title's line end, since firstLine() returns its line
    // without one.
    title.chop(2);
    // Only a regular file is opened for this look at its first line: reading from a FIFO or a
    // terminal could block.
    if (S_ISREG(out.st_mode) && firstLine(target) == title)
        return u"%1 %2: that is a data file; it is not overwritten"_s.arg(option, target);
    return {};
}

std::vector<std::unique_ptr<HistoryFile>> HistoryExport::readFiles(const QStringList &files,
                                                                   std::FILE *errors)
{
    std::vector<std::unique_ptr<HistoryFile>> read;
    for (const QString &path : files) {
        std::unique_ptr<HistoryFile> file = readFile(path, errors);
        // One unreadable file empties the whole result, because an empty list is how a caller such
        // as run() sees the failure. The files read so far are freed.
        if (!file)
            return {};
        read.push_back(std::move(file));
    }
    return read;
}

std::vector<const HistoryStore *>
HistoryExport::storesInTimeOrder(const std::vector<std::unique_ptr<HistoryFile>> &files)
{
    std::vector<const HistoryStore *> stores;
    std::transform(files.cbegin(), files.cend(), std::back_inserter(stores),
                   [](const std::unique_ptr<HistoryFile> &file) { return &file->store(); });
    // Stable, so files with the same earliest time stay in the order given: starts of 300, 100 and
    // 300 come out as the second file, the first, the third.
    std::stable_sort(stores.begin(), stores.end(),
                     [](const HistoryStore *a, const HistoryStore *b) {
                         return a->earliestTime() < b->earliestTime();
                     });
    return stores;
}

bool HistoryExport::run(const QStringList &files, const QString &target,
                        const HistoryCsvWriter::Options &options, std::FILE *errors)
{
    const std::vector<std::unique_ptr<HistoryFile>> read = readFiles(files, errors);
    if (read.empty())
        return false;
    return writeCsv(storesInTimeOrder(read), target, options, errors);
}

std::unique_ptr<HistoryFile> HistoryExport::readWhole(const QString &path, std::FILE *errors)
{
    return readFile(path, errors);
}
