#include "history/historycommandline.h"

#include "history/historyfile.h"

#include <QFile>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Qt's own options (-platform offscreen, -style fusion, ...) are taken by QApplication, which
// is made only after the command line has been checked: they are left out of that check.
QStringList withoutQtOptions(const QStringList &arguments)
{
    static const QStringList withValue = {u"platform"_s,
                                          u"platformpluginpath"_s,
                                          u"platformtheme"_s,
                                          u"plugin"_s,
                                          u"qwindowgeometry"_s,
                                          u"qwindowtitle"_s,
                                          u"qwindowicon"_s,
                                          u"display"_s,
                                          u"geometry"_s,
                                          u"style"_s,
                                          u"stylesheet"_s,
                                          u"session"_s,
                                          u"name"_s,
                                          u"title"_s};
    static const QStringList alone = {u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s,
                                      u"sync"_s};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (i > 0 && a.startsWith(u'-') && a != u"--") {
            QString name = a.mid(a.startsWith(u"--") ? 2 : 1);
            const bool joined = name.contains(u'=');
            name = name.section(u'=', 0, 0);
            if (withValue.contains(name)) {
                if (!joined)
                    ++i;
                continue;
            }
            if (alone.contains(name))
                continue;
        }
        if (a == u"--") {
            kept += arguments.mid(i);
            break;
        }
        kept << a;
    }
    return kept;
}

void report(std::FILE *errors, const QString &text)
{
    std::fprintf(errors, "multitemp-history: %s\n", text.toLocal8Bit().constData());
}

} // namespace

HistoryCommandLine::HistoryCommandLine()
    : m_csv(u"csv"_s,
            u"Write the readings of all FILEs as CSV to OUT (\"-\": standard output) "
            u"and exit, without a window."_s,
            u"OUT"_s),
      m_separator(u"separator"_s, u"CSV field separator: ',' (default), ';' or 'tab'."_s, u"CHAR"_s,
                  u","_s),
      m_decimal(u"decimal"_s, u"CSV decimal mark: '.' (default) or ','."_s, u"CHAR"_s, u"."_s),
      m_bom(u"bom"_s, u"Start the CSV with a UTF-8 byte order mark (for Excel)."_s)
{
    m_parser.setApplicationDescription(
        u"Views and exports the data files of the multi-point temperature logger: opens and "
        u"follows the FILEs given, or with --csv writes them as CSV in time order."_s);
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOptions({m_csv, m_separator, m_decimal, m_bom});
    m_parser.addPositionalArgument(u"FILE"_s, u"Data files to open."_s, u"[FILE...]"_s);
}

bool HistoryCommandLine::wantsNoWindow(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0)
            break;
        if (std::strcmp(a, "--csv") == 0 || std::strncmp(a, "--csv=", 6) == 0 ||
            std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0 ||
            std::strcmp(a, "-?") == 0 || std::strcmp(a, "--help-all") == 0 ||
            std::strcmp(a, "-v") == 0 || std::strcmp(a, "--version") == 0)
            return true;
    }
    return false;
}

bool HistoryCommandLine::process(const QStringList &arguments)
{
    if (!m_parser.parse(withoutQtOptions(arguments))) {
        m_error = m_parser.errorText();
        return false;
    }
    const QString separator = m_parser.value(m_separator);
    const QString decimal = m_parser.value(m_decimal);
    if (separator == u"tab" || separator == u"\\t" || separator == u"\t")
        m_options.separator = '\t';
    else if (separator.size() == 1 && separator[0].unicode() < 0x80)
        m_options.separator = char(separator[0].unicode());
    else
        m_options.separator = 0;
    m_options.decimal =
        decimal.size() == 1 && decimal[0].unicode() < 0x80 ? char(decimal[0].unicode()) : 0;
    m_options.byteOrderMark = m_parser.isSet(m_bom);
    if (const QString problem = HistoryCsvWriter::checkOptions(m_options); !problem.isEmpty()) {
        m_error = u"--separator %1 --decimal %2: %3"_s.arg(separator, decimal, problem);
        return false;
    }
    if (!exportRequested() &&
        (m_parser.isSet(m_separator) || m_parser.isSet(m_decimal) || m_parser.isSet(m_bom))) {
        m_error = u"--separator, --decimal and --bom need --csv"_s;
        return false;
    }
    if (exportRequested() && files().isEmpty()) {
        m_error = u"--csv needs at least one FILE"_s;
        return false;
    }
    return true;
}

void HistoryCommandLine::showHelpOrVersionIfAsked()
{
    if (m_parser.isSet(u"help"_s) || m_parser.isSet(u"help-all"_s))
        m_parser.showHelp(0);
    if (m_parser.isSet(u"version"_s))
        m_parser.showVersion();
}

bool HistoryCommandLine::exportRequested() const
{
    return m_parser.isSet(m_csv);
}

int HistoryCommandLine::runExport(std::FILE *errors) const
{
    std::vector<std::unique_ptr<HistoryFile>> keep;
    std::vector<const HistoryStore *> stores;
    for (const QString &path : files()) {
        auto file = std::make_unique<HistoryFile>(path);
        const HistoryFile::Status status = file->read();
        if (status == HistoryFile::Status::Missing || status == HistoryFile::Status::Failed) {
            report(errors, u"cannot read \"%1\": %2"_s.arg(path, file->errorText()));
            return 1;
        }
        file->finish();
        if (file->store().rowCount() == 0) {
            if (file->badLineCount() > 0)
                report(errors, u"\"%1\" holds no data line: line %2 is not one"_s.arg(
                                   path, QString::number(file->firstBadLine())));
            else
                report(errors, u"\"%1\" holds no data line (%2)"_s.arg(
                                   path, file->lineCount() == 0 ? u"it is empty"_s
                                                                : u"only a title line"_s));
            return 1;
        }
        if (file->badLineCount() > 0) {
            report(errors, u"\"%1\": skipped %2 line(s) that are not data lines, the first is "
                           u"line %3"_s.arg(path, QString::number(file->badLineCount()),
                                            QString::number(file->firstBadLine())));
        }
        stores.push_back(&file->store());
        keep.push_back(std::move(file));
    }
    // Files in the order of their first reading, so that rows of equal seconds follow it too.
    std::stable_sort(stores.begin(), stores.end(),
                     [](const HistoryStore *a, const HistoryStore *b) {
                         return a->earliestTime() < b->earliestTime();
                     });

    const QString target = m_parser.value(m_csv);
    QFile out;
    const bool opened = target == u"-" ? out.open(stdout, QIODevice::WriteOnly)
                                       : (out.setFileName(target), out.open(QIODevice::WriteOnly));
    if (!opened) {
        report(errors, u"cannot write \"%1\": %2"_s.arg(target, out.errorString()));
        return 1;
    }
    QString error;
    if (!HistoryCsvWriter::write(stores, m_options, out, &error) || !out.flush()) {
        report(errors, u"cannot write \"%1\": %2"_s.arg(target, error.isEmpty() ? out.errorString()
                                                                                : error));
        return 1;
    }
    return 0;
}
