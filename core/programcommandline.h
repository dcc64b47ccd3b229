#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <type_traits>
#include <utility>

// What a program's command line asks for.
enum class CommandLineAction
{
    Run,
    ShowHelp,
    ShowVersion,
    Fail
};

// The answer of a program's command line: the options to run with, or the text to print (the
// help, the version, or what is wrong). Parsing prints nothing and ends nothing, so that every
// answer can be tested; main() alone prints it and exits.
template <typename Options> struct CommandLineOutcome
{
    CommandLineAction action = CommandLineAction::Fail;
    Options options;
    QString text;
};

// Thrown by a program's checks of its parsed options; the text says what is wrong.
struct CommandLineError
{
    QString text;
};

// What the programs' command lines share: -h/--help and -v/--version, options with a value
// given at most once, no stray arguments unless the program takes some, one form for a usage
// error and the exit statuses.
class ProgramCommandLine
{
public:
    // Exit statuses common to all programs; each numbers its other failures itself.
    static constexpr int Success = 0;
    static constexpr int BadOptions = 2;

    ProgramCommandLine(QString program, const QString &description);

    void addOptions(const QList<QCommandLineOption> &options);
    // Arguments that are not options; a program that declares none takes none.
    void addPositionalArgument(const QString &name, const QString &description,
                               const QString &syntax);
    QCommandLineParser &parser() { return m_parser; }

    // Parses `arguments` (arguments[0] is the program's path), then hands the parser to `read`,
    // the program's checks, which returns the options or throws CommandLineError.
    template <typename Read>
    CommandLineOutcome<std::invoke_result_t<Read, const QCommandLineParser &>>
    parse(const QStringList &arguments, Read read)
    {
        CommandLineOutcome<std::invoke_result_t<Read, const QCommandLineParser &>> outcome;
        outcome.action = parseCommon(arguments, &outcome.text);
        if (outcome.action != CommandLineAction::Run)
            return outcome;
        try {
            outcome.options = read(std::as_const(m_parser));
        } catch (const CommandLineError &error) {
            outcome.action = CommandLineAction::Fail;
            outcome.text = error.text;
        }
        return outcome;
    }

    // The value of --`option` as a whole number from lowest to highest; CommandLineError else.
    static int wholeNumber(const QString &option, const QString &text, int lowest, int highest);

    // Prints what a command line that does not run asks for: the help or the version on
    // standard output, a usage error on standard error with a pointer to --help. Returns the
    // exit status. For every action but Run.
    static int answer(const QString &program, CommandLineAction action, const QString &text);

private:
    CommandLineAction parseCommon(const QStringList &arguments, QString *text);

    QString m_program;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QList<QCommandLineOption> m_options;
    bool m_takesPositional = false;
};
