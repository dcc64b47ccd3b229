/*
 * Reads alarm rules from text and writes them back. load() passes the file's bytes to parse(),
 * which gives each text a new RulesParser. The parser takes the lines in order, puts each key into
 * the section opened last, and compares the limits only after the last line, since a later section
 * can still change what a node resolves to. Its steps return an empty text for success, and the
 * first other text ends the reading. save() writes what text() builds and reports failure by
 * throwing.
 */
#include "core/alarmrulesfile.h"

#include "core/apperror.h"
#include "core/displaytexts.h"
#include "core/fileerror.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// text() writes by this list, so a key left out of it would be lost on saving.
constexpr std::array<AlarmRules::Key, AlarmRules::KeyCount> KeysInFileOrder = {
    AlarmRules::Key::High, AlarmRules::Key::Low, AlarmRules::Key::Hysteresis,
    AlarmRules::Key::Delay, AlarmRules::Key::NoData};

// Used for the written file as well as for messages, so the label must stay one that
// sectionNamed() accepts.
QString sectionLabel(int section)
{
    return section == AlarmRules::AllNodes ? u"[all]"_s
                                           : u"[node %1]"_s.arg(DisplayTexts::integerText(section));
}

// A decimal number in C notation, nothing else; infinities and NaN are not numbers here.
std::optional<double> numberOf(QStringView text)
{
    // std::from_chars takes no leading plus, so one is dropped here. "+-5" keeps its plus and is
    // refused, where dropping it would let -5 through.
    if (text.startsWith(u'+') && !text.sliced(1).startsWith(u'-'))
        text = text.sliced(1);
    const QByteArray latin = text.toLatin1();
    double value = 0;
    const char *end = latin.constData() + latin.size();
    const auto [stop, error] = std::from_chars(latin.constData(), end, value);
    // Stopping before the end means trailing text, as in "60 C". The finite check is needed
    // because std::from_chars itself accepts "inf" and "nan".
    if (latin.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "all" or "node K" between the brackets, K a plain decimal node number.
std::optional<int> sectionNamed(QStringView name, QString &problem)
{
    if (name == u"all")
        return AlarmRules::AllNodes;
    const QStringView number = name.startsWith(u"node") ? name.sliced(4) : QStringView();
    const QStringView digits = number.trimmed();
    // The digits must be shorter than what follows "node", which demands a blank between them:
    // "node 7" leaves " 7" and "7", while "node7" leaves "7" twice and is refused.
    const bool decimal =
        !digits.isEmpty() && digits.size() < number.size() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!decimal) {
        problem = u"unknown section (expected [all] or [node K])"_s;
        return std::nullopt;
    }
    // More than three digits become 0 and fail the range check below, so toInt() never meets an
    // overflowing number. "0007" is refused the same way.
    const int node = digits.size() > 3 ? 0 : digits.toInt();
    if (node < 1 || node > MaxNodes) {
        problem = u"no such node (nodes are 1 to %1)"_s.arg(MaxNodes);
        return std::nullopt;
    }
    return node;
}

// Reads the file line by line into rules, remembering where each key stood, so that the check
// of the resolved limits afterwards can name the line to blame.
class RulesParser
{
public:
    explicit RulesParser(QString fileName) : m_fileName(std::move(fileName)) {}

    AlarmRulesFile::Outcome parse(const QByteArray &text);

private:
    QString parseLine(QStringView line);
    QString parseSection(QStringView line);
    QString parseKey(QStringView line);
    QString checkLimits();
    QString error(int line, const QString &where, const QString &problem) const
    {
        // All four texts go in with one arg() call, so a "%1" within a file name is not taken for
        // a place to fill.
        return u"%1:%2: %3: %4"_s.arg(m_fileName, QString::number(line), where, problem);
    }

    const QString m_fileName;
    AlarmRules m_rules;
    int m_line = 0;
    int m_section = -1; // none yet
    // By section, then key. 0 means the key has not been seen, which works because lines count
    // from 1.
    std::array<std::array<int, AlarmRules::KeyCount>, MaxNodes + 1> m_keyLines{};
};

AlarmRulesFile::Outcome RulesParser::parse(const QByteArray &text)
{
    QString decoded = QString::fromUtf8(text);
    if (decoded.startsWith(u'\xfeff')) // a byte order mark left by an editor
        decoded.remove(0, 1);
    // The lines are views into decoded, which must stay unchanged during the loop. A CR before the
    // line feed remains on the line until parseLine() trims or cuts it off.
    for (QStringView line : QStringView(decoded).split(u'\n')) {
        ++m_line;
        if (QString problem = parseLine(line); !problem.isEmpty())
            return {std::nullopt, problem};
    }
    if (QString problem = checkLimits(); !problem.isEmpty())
        return {std::nullopt, problem};
    return {m_rules, QString()};
}

QString RulesParser::parseLine(QStringView line)
{
    // Comments are cut before anything else is looked at, so neither sign can be part of a name or
    // value. Without a sign the search ends at the line's end and the whole line is kept.
    const auto comment =
        std::find_if(line.begin(), line.end(), [](QChar c) { return c == u'#' || c == u';'; });
    const QStringView content = line.first(comment - line.begin()).trimmed();
    if (content.isEmpty())
        return QString();
    if (content.startsWith(u'['))
        return parseSection(content);
    if (content.contains(u'='))
        return parseKey(content);
    return error(m_line, u'"' + content.toString() + u'"',
                 u"neither a [section] nor key = value"_s);
}

QString RulesParser::parseSection(QStringView line)
{
    // This also turns away a lone "[", for which the length passed to sliced() below would be
    // negative.
    if (!line.endsWith(u']'))
        return error(m_line, line.toString(), u"a section name ends with ]"_s);
    const QStringView name = line.sliced(1, line.size() - 2).trimmed();
    QString problem;
    const std::optional<int> section = sectionNamed(name, problem);
    if (!section)
        return error(m_line, u'[' + name.toString() + u']', problem);
    // Must come before addSection(), which marks the section present. A repeated section is
    // refused even if the first one held no key.
    if (m_rules.hasSection(*section))
        return error(m_line, sectionLabel(*section), u"section given twice"_s);
    m_rules.addSection(*section);
    m_section = *section;
    return QString();
}

QString RulesParser::parseKey(QStringView line)
{
    // parseLine() sends only lines with "=" here, so the index is valid. The first "=" splits the
    // line; a second one lands in the value and makes it no number.
    const qsizetype equals = line.indexOf(u'=');
    const QString name = line.first(equals).trimmed().toString();
    const QStringView text = line.sliced(equals + 1).trimmed();
    const QString where = m_section < 0 ? name : sectionLabel(m_section) + u' ' + name;
    if (m_section < 0)
        return error(m_line, where, u"key before any section ([all] or [node K])"_s);
    const std::optional<AlarmRules::Key> key = AlarmRules::keyNamed(name);
    if (!key) {
        return error(m_line, where,
                     u"unknown key (expected high, low, hysteresis, delay or no-data)"_s);
    }
    // A reference, so that the line number can be filled in below once the value has been
    // accepted. As sections cannot be reopened, a key given twice has both its lines under one
    // heading.
    int &keyLine = m_keyLines[std::size_t(m_section)][std::size_t(*key)];
    if (keyLine != 0)
        return error(m_line, where, u"key given twice (first on line %1)"_s.arg(keyLine));
    const std::optional<double> value = numberOf(text);
    if (!value)
        return error(m_line, where, u"\"%1\" is not a number"_s.arg(text));
    if (const QString problem = AlarmRules::valueProblem(*key, *value); !problem.isEmpty())
        return error(m_line, where, problem);
    m_rules.set(m_section, *key, *value);
    keyLine = m_line;
    return QString();
}

// Low must stay below high for every node once [all] and the node's own section are combined;
// the line to blame is the later of the two keys that clash.
QString RulesParser::checkLimits()
{
    using Key = AlarmRules::Key;
    for (int node = 1; node <= MaxNodes; ++node) {
        const QString problem = m_rules.limitsProblem(node);
        if (problem.isEmpty())
            continue;
        // Follows the same fallback as AlarmRules::rule(): the node's own key if set, otherwise
        // the one in [all].
        const auto origin = [&](Key key) {
            return m_rules.value(node, key) ? node : AlarmRules::AllNodes;
        };
        const auto lineOf = [&](Key key) {
            return m_keyLines[std::size_t(origin(key))][std::size_t(key)];
        };
        const Key blamed = lineOf(Key::Low) > lineOf(Key::High) ? Key::Low : Key::High;
        // When both limits come from [all], the node is merely the first that uses them, so the
        // message leaves its number out.
        const bool everyNode =
            origin(Key::Low) == AlarmRules::AllNodes && origin(Key::High) == AlarmRules::AllNodes;
        return error(lineOf(blamed),
                     sectionLabel(origin(blamed)) + u' ' + AlarmRules::keyName(blamed),
                     everyNode ? problem : problem + u" for node %1"_s.arg(node));
    }
    return QString();
}

} // namespace

AlarmRulesFile::Outcome AlarmRulesFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, FileError::cannotOpen(path, file.errorString()).message()};
    const QByteArray text = file.readAll();
    // readAll() returns what it got even when reading fails, so without this check the first part
    // of a file could pass for complete rules.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, FileError::cannotOpen(path, file.errorString()).message()};
    return parse(text, path);
}

AlarmRulesFile::Outcome AlarmRulesFile::parse(const QByteArray &text, const QString &fileName)
{
    return RulesParser(fileName).parse(text);
}

QByteArray AlarmRulesFile::text(const AlarmRules &rules)
{
    QString text;
    for (int section = AlarmRules::AllNodes; section <= MaxNodes; ++section) {
        if (!rules.hasSection(section))
            continue;
        if (!text.isEmpty())
            text += u'\n';
        text += sectionLabel(section) + u'\n';
        for (const AlarmRules::Key key : KeysInFileOrder) {
            // Takes the section's own value, not the resolved one, so a key the node leaves to
            // [all] stays unwritten and keeps following [all].
            if (const std::optional<double> value = rules.value(section, key)) {
                text += AlarmRules::keyName(key) + u" = "_s +
                        DisplayTexts::numberText(*value, QLocale::c()) + u'\n';
            }
        }
    }
    return text.toUtf8();
}

void AlarmRulesFile::save(const QString &path, const AlarmRules &rules)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError::cannotCreate(path, file.errorString());
    const QByteArray bytes = text(rules);
    // QSaveFile puts the new content in place only at commit(). After a short write commit() is
    // not reached, and the unfinished content is discarded with the object.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileError::cannotCreate(path, file.errorString());
}
