/*
 * Settles a command line in stages, the first match deciding: a syntax error, help, version, a
 * stray argument, a repeated option. Only when parseCommon() comes to Run does parse() go on to
 * the program's own checks; answer() turns the other actions into output and an exit status.
 * Options and positional arguments have to be declared before parsing, since the parser rejects
 * options it does not know.
 */
#include "core/programcommandline.h"

#include "core/version.h"

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

ProgramCommandLine::ProgramCommandLine(QString program, const QString &description)
    : m_program(std::move(program)), m_help(QStringList{u"h"_s, u"help"_s}, u"Show this help."_s),
      m_version(QStringList{u"v"_s, u"version"_s}, u"Show the version."_s)
{
    m_parser.setApplicationDescription(description);
    m_parser.addOptions({m_help, m_version});
}

void ProgramCommandLine::addOptions(const QList<QCommandLineOption> &options)
{
    m_parser.addOptions(options);
    // A second list beside the parser's, so that parseCommon() can go through the program's
    // options in search of repeated values.
    m_options += options;
}

void ProgramCommandLine::addPositionalArgument(const QString &name, const QString &description,
                                               const QString &syntax)
{
    m_parser.addPositionalArgument(name, description, syntax);
    m_takesPositional = true;
}

CommandLineAction ProgramCommandLine::parseCommon(const QStringList &arguments, QString *text)
{
    if (!m_parser.parse(arguments)) {
        *text = m_parser.errorText();
        return CommandLineAction::Fail;
    }
    // Asked before the checks below, so --help still works beside a stray argument, while an
    // unknown option has already failed above.
    if (m_parser.isSet(m_help)) {
        *text = m_parser.helpText();
        return CommandLineAction::ShowHelp;
    }
    if (m_parser.isSet(m_version)) {
        *text = m_program + u' ' + QStringLiteral(MPT_VERSION);
        return CommandLineAction::ShowVersion;
    }
    if (!m_takesPositional && !m_parser.positionalArguments().isEmpty()) {
        *text = u"unexpected argument \"%1\""_s.arg(m_parser.positionalArguments().constFirst());
        return CommandLineAction::Fail;
    }
    // A second value would silently win over the first.
    const auto twice = std::find_if(
        m_options.cbegin(), m_options.cend(),
        [this](const QCommandLineOption &option) { return m_parser.values(option).size() > 1; });
    // Values are counted, not occurrences: an option given as 1 and again as 2 has two values and
    // fails, while a repeated flag that takes no value passes.
    if (twice != m_options.cend()) {
        *text = u"--%1 is given more than once"_s.arg(twice->names().constFirst());
        return CommandLineAction::Fail;
    }
    return CommandLineAction::Run;
}

int ProgramCommandLine::wholeNumber(const QString &option, const QString &text, int lowest,
                                    int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt() clears ok for empty text, for text that is no number and for values beyond int. With
    // a range of 1 to 10, "0" and "ten" end in the same error.
    if (!ok || value < lowest || value > highest)
        throw CommandLineError{u"--%1 wants a whole number from %2 to %3, not \"%4\""_s.arg(
            option, QString::number(lowest), QString::number(highest), text)};
    return value;
}

int ProgramCommandLine::answer(const QString &program, CommandLineAction action,
                               const QString &text)
{
    switch (action) {
    case CommandLineAction::ShowHelp:
    case CommandLineAction::ShowVersion:
        // The version text has no line end of its own, so one is added where it is missing.
        std::fputs(qPrintable(text.endsWith(u'\n') ? text : text + u'\n'), stdout);
        return Success;
    case CommandLineAction::Fail:
        std::fprintf(stderr, "%s: %s\nTry %s --help.\n", qPrintable(program), qPrintable(text),
                     qPrintable(program));
        return BadOptions;
    case CommandLineAction::Run:
        break;
    }
    return Success;
}
