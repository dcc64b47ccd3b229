#pragma once

#include "history/historycsvwriter.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

// The viewer's command line: files to open, or with --csv an export without a window.
class HistoryCommandLine
{
public:
    HistoryCommandLine();

    // True when the arguments ask for no window (an export, --help, --version), so that the
    // program can do without a display.
    static bool wantsNoWindow(int argc, char **argv);

    // Parses, needing no application object yet. False on a usage error, with errorText().
    bool process(const QStringList &arguments);
    QString errorText() const { return m_error; }
    // With --help or --version: prints and ends the process, as QCommandLineParser does.
    void showHelpOrVersionIfAsked();

    bool exportRequested() const;
    QStringList files() const { return m_parser.positionalArguments(); }

    // Writes the CSV of all files; returns the exit code, reporting problems on `errors`.
    int runExport(std::FILE *errors) const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_csv;
    QCommandLineOption m_separator;
    QCommandLineOption m_decimal;
    QCommandLineOption m_bom;
    HistoryCsvWriter::Options m_options;
    QString m_error;
};
