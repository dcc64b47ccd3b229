/*
 * Checks the text form of the alarm rules in both directions: what AlarmRulesFile reads into
 * AlarmRules, which texts it rejects with which message, and what it writes back. Most tests are
 * tables that hand bytes straight to parse; only the load and save tests touch files, in temporary
 * folders. Resolved rules are compared as one line of text per node, rule sets with ==. A parse
 * yields either rules or an error, and the tests look at the rules before they use them.
 */
#include "core/alarmrules.h"
#include "core/alarmrulesfile.h"
#include "core/apperror.h"
#include "core/displaytexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Only a label that parse puts in front of its errors; no file of this name is created.
const QString FileName = u"rules.ini"_s;

// The dash keeps an unset value apart from one set to 0. The C locale keeps the expected texts the
// same on every machine.
QString numberOrDash(const std::optional<double> &value)
{
    return value ? DisplayTexts::numberText(*value, QLocale::c()) : u"-"_s;
}

// A resolved rule in one line, so that a table row can say what it expects.
QString ruleText(const AlarmRules::NodeRule &rule)
{
    return u"high %1 low %2 hysteresis %3 delay %4 no-data %5"_s.arg(
        numberOrDash(rule.high), numberOrDash(rule.low), numberOrDash(rule.hysteresis),
        numberOrDash(rule.delay), numberOrDash(rule.noData));
}

// A failed parse gives a warning and empty rules, so a comparison with rules that hold anything
// fails and the log shows why.
AlarmRules parsed(const QByteArray &text)
{
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(text, FileName);
    if (!outcome.rules)
        qWarning() << outcome.error;
    return outcome.rules.value_or(AlarmRules());
}

// Nine lines long, which loadsAFileAndNamesItInErrors counts on for its error line. It sets high
// in both sections and delay only in [all], so that overriding and inheriting can be told apart.
const QByteArray Sample = "# cold store\n"
                          "[all]\n"
                          "high = 60\n"
                          "delay = 10\n"
                          "\n"
                          "[node 7]\n"
                          "high = 85\n"
                          "low = 5 ; door side\n"
                          "no-data = 30\n";

} // namespace

// A slot ending in _data fills the table of the test it is named after. The tests share only the
// constants above, so their order doesn't matter.
class TestAlarmRules : public QObject
{
    Q_OBJECT

private slots:
    void resolves_data();
    void resolves();
    void rejects_data();
    void rejects();
    void loadsAFileAndNamesItInErrors();
    void writesTheFormItReads_data();
    void writesTheFormItReads();
    void readsBackWhatItWrites();
    void savesToAFileOrThrows();
};

// The expected line holds the rule after all layers are applied: the built-in default, then [all],
// then the node's own section, key by key.
void TestAlarmRules::resolves_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("rule");

    // Only hysteresis and delay have defaults, 0.5 and 0. The limits stay unset, so nothing is
    // watched.
    QTest::newRow("nothing: defaults, watches nothing")
        << QByteArray() << 1 << u"high - low - hysteresis 0.5 delay 0 no-data -"_s;
    QTest::newRow("[all] applies to a node without a section")
        << Sample << 3 << u"high 60 low - hysteresis 0.5 delay 10 no-data -"_s;
    QTest::newRow("[all] applies to the last node")
        << Sample << 50 << u"high 60 low - hysteresis 0.5 delay 10 no-data -"_s;
    // high, low and no-data come from [node 7], the delay of 10 from [all], and the hysteresis
    // from the default.
    QTest::newRow("a node section overrides key by key")
        << Sample << 7 << u"high 85 low 5 hysteresis 0.5 delay 10 no-data 30"_s;
    QTest::newRow("a node section without [all]")
        << QByteArray("[node 2]\nlow=-10.5\nhysteresis=2\n") << 2
        << u"high - low -10.5 hysteresis 2 delay 0 no-data -"_s;
    QTest::newRow("a node section leaves the others alone")
        << QByteArray("[node 2]\nlow=-10.5\n") << 3
        << u"high - low - hysteresis 0.5 delay 0 no-data -"_s;
    // The node's 70 must survive the 60 that [all] sets further down, so the place in the file
    // doesn't decide which one wins.
    QTest::newRow("sections in any order")
        << QByteArray("[node 9]\nhigh=70\n[all]\nhigh=60\nlow=1\n") << 9
        << u"high 70 low 1 hysteresis 0.5 delay 0 no-data -"_s;
    // The commented-out "#[node 1]" must not open a section, so the delay below it still belongs
    // to [all]. In "delay=2;x" the comment starts without a blank before it.
    QTest::newRow("blanks, tabs, CR LF, comments, byte order mark")
        << QByteArray("\xEF\xBB\xBF; comment\r\n  [ all ]  # why\r\n\thigh\t=\t60 \r\n"
                      "   \r\n#[node 1]\r\ndelay=2;x\r\n")
        << 1 << u"high 60 low - hysteresis 0.5 delay 2 no-data -"_s;
    // no-data=0 is a value that was given and shows as 0, not as a dash.
    QTest::newRow("signs, exponents, fractions")
        << QByteArray("[all]\nhigh=+1e2\nlow=-.5\ndelay=0.25\nno-data=0\nhysteresis=0\n") << 4
        << u"high 100 low -0.5 hysteresis 0 delay 0.25 no-data 0"_s;
    QTest::newRow("a leading zero in a node number")
        << QByteArray("[node 07]\nhigh=1\n") << 7
        << u"high 1 low - hysteresis 0.5 delay 0 no-data -"_s;
}

void TestAlarmRules::resolves()
{
    QFETCH(QByteArray, text);
    QFETCH(int, node);
    QFETCH(QString, rule);
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(text, FileName);
    QVERIFY2(outcome.rules, qPrintable(outcome.error));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(ruleText(outcome.rules->rule(node)), rule);
}

// Lines count from 1 and include blank and comment lines. The problem names the section, then the
// key where there is one. Each text has a single mistake, as one error is all the test compares.
void TestAlarmRules::rejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");

    QTest::newRow("unknown section")
        << QByteArray("[all]\nhigh=1\n[nodes 7]\n") << 3
        << u"[nodes 7]: unknown section (expected [all] or [node K])"_s;
    QTest::newRow("section word without blank")
        << QByteArray("[node7]\n") << 1
        << u"[node7]: unknown section (expected [all] or [node K])"_s;
    QTest::newRow("node number not decimal")
        << QByteArray("[node x7]\n") << 1
        << u"[node x7]: unknown section (expected [all] or [node K])"_s;
    QTest::newRow("node 0") << QByteArray("[node 0]\n") << 1
                            << u"[node 0]: no such node (nodes are 1 to 50)"_s;
    QTest::newRow("node 51") << QByteArray("\n\n[node 51]\n") << 3
                             << u"[node 51]: no such node (nodes are 1 to 50)"_s;
    // Too large for a 32-bit int, yet still made of digits, so it must be reported as a missing
    // node and not as an unknown section.
    QTest::newRow("node number too long to hold")
        << QByteArray("[node 99999999999]\n") << 1
        << u"[node 99999999999]: no such node (nodes are 1 to 50)"_s;
    QTest::newRow("section not closed")
        << QByteArray("[node 7\n") << 1 << u"[node 7: a section name ends with ]"_s;
    QTest::newRow("section twice") << QByteArray("[node 7]\nhigh=1\n[all]\n[node 7]\n") << 4
                                   << u"[node 7]: section given twice"_s;
    QTest::newRow("[all] twice") << QByteArray("[all]\n[all]\n") << 2
                                 << u"[all]: section given twice"_s;
    QTest::newRow("key before any section")
        << QByteArray("# rules\nhigh = 60\n") << 2
        << u"high: key before any section ([all] or [node K])"_s;
    QTest::newRow("unknown key")
        << QByteArray("[node 3]\nhigh=60\ncolour = red\n") << 3
        << u"[node 3] colour: unknown key (expected high, low, hysteresis, delay or no-data)"_s;
    QTest::newRow("key in another case")
        << QByteArray("[all]\nHigh=60\n") << 2
        << u"[all] High: unknown key (expected high, low, hysteresis, delay or no-data)"_s;
    QTest::newRow("neither section nor key")
        << QByteArray("[all]\nhigh 60\n") << 2
        << u"\"high 60\": neither a [section] nor key = value"_s;
    QTest::newRow("word for a number")
        << QByteArray("[all]\nhigh = hot\n") << 2 << u"[all] high: \"hot\" is not a number"_s;
    // The comma is rejected, not read as 85 with something after it.
    QTest::newRow("decimal comma")
        << QByteArray("[all]\nhigh = 85,5\n") << 2 << u"[all] high: \"85,5\" is not a number"_s;
    QTest::newRow("unit after the number")
        << QByteArray("[all]\ndelay = 10s\n") << 2 << u"[all] delay: \"10s\" is not a number"_s;
    QTest::newRow("two numbers") << QByteArray("[all]\nlow = 1 2\n") << 2
                                 << u"[all] low: \"1 2\" is not a number"_s;
    QTest::newRow("empty value") << QByteArray("[all]\nlow =\n") << 2
                                 << u"[all] low: \"\" is not a number"_s;
    QTest::newRow("two signs") << QByteArray("[all]\nlow = +-1\n") << 2
                               << u"[all] low: \"+-1\" is not a number"_s;
    // Qt's own number conversion accepts "inf" and "nan", so converting without an error is not
    // enough here. Comparisons with a nan limit are false, and such an alarm could not be raised.
    QTest::newRow("infinity") << QByteArray("[all]\nhigh = inf\n") << 2
                              << u"[all] high: \"inf\" is not a number"_s;
    QTest::newRow("not a number") << QByteArray("[all]\nhigh = nan\n") << 2
                                  << u"[all] high: \"nan\" is not a number"_s;
    QTest::newRow("negative delay")
        << QByteArray("[node 4]\ndelay = -1\n") << 2 << u"[node 4] delay: must not be negative"_s;
    QTest::newRow("negative hysteresis") << QByteArray("[all]\nhysteresis = -0.1\n") << 2
                                         << u"[all] hysteresis: must not be negative"_s;
    QTest::newRow("negative no-data")
        << QByteArray("[all]\nno-data = -5\n") << 2 << u"[all] no-data: must not be negative"_s;
    QTest::newRow("key twice") << QByteArray("[all]\nhigh=60\nlow=1\nhigh = 70\n") << 4
                               << u"[all] high: key given twice (first on line 2)"_s;
    QTest::newRow("low above high, low written last")
        << QByteArray("[node 7]\nhigh=85\nlow=90\n") << 3
        << u"[node 7] low: low 90 is not below high 85 for node 7"_s;
    QTest::newRow("low equal to high, high written last")
        << QByteArray("[node 7]\nlow=85\nhigh=85\n") << 3
        << u"[node 7] high: low 85 is not below high 85 for node 7"_s;
    // Node 12 has no high of its own; its low of 70 is checked against the 60 it inherits.
    QTest::newRow("an override crosses [all]")
        << QByteArray("[all]\nhigh=60\n[node 12]\nlow = 70\n") << 4
        << u"[node 12] low: low 70 is not below high 60 for node 12"_s;
    // [all] alone is sound, as it sets no high. With node 3's high of 60 its low of 65 is not, so
    // the message blames the [all] line but names node 3.
    QTest::newRow("[all] crosses an override written later")
        << QByteArray("[node 3]\nhigh=60\n[all]\nlow=65\n") << 4
        << u"[all] low: low 65 is not below high 60 for node 3"_s;
    // Both limits come from [all], so the message names no node.
    QTest::newRow("[all] crosses itself") << QByteArray("[all]\nlow=70\nhigh=60\n") << 3
                                          << u"[all] high: low 70 is not below high 60"_s;
}

void TestAlarmRules::rejects()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, problem);
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(text, FileName);
    // A rejected text yields no rules at all, not even those read before the mistake.
    QVERIFY(!outcome.rules);
    // The full message has the form "rules.ini:3: problem".
    QCOMPARE(outcome.error, FileName + u':' + QString::number(line) + u": "_s + problem);
}

void TestAlarmRules::loadsAFileAndNamesItInErrors()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString good = folder.filePath(u"alarms.ini"_s);
    const QString bad = folder.filePath(u"broken.ini"_s);
    for (const auto &[path, text] :
         {std::pair{good, Sample}, std::pair{bad, Sample + "[node 8]\nlow = cold\n"}}) {
        // Declared inside the loop so that its destructor closes the file and writes out the
        // buffer before load reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }

    const AlarmRulesFile::Outcome loaded = AlarmRulesFile::load(good);
    QVERIFY2(loaded.rules, qPrintable(loaded.error));
    QCOMPARE(*loaded.rules, parsed(Sample));

    const AlarmRulesFile::Outcome broken = AlarmRulesFile::load(bad);
    QVERIFY(!broken.rules);
    // load puts the path it was given where parse puts its label.
    QCOMPARE(broken.error, bad + u":11: [node 8] low: \"cold\" is not a number"_s);

    const QString missing = folder.filePath(u"missing.ini"_s);
    const AlarmRulesFile::Outcome none = AlarmRulesFile::load(missing);
    QVERIFY(!none.rules);
    // Only the beginning is compared, as the reason that follows may differ from system to system.
    QVERIFY2(none.error.startsWith(u"Cannot open file \"%1\"."_s.arg(missing)),
             qPrintable(none.error));
}

// Sections come out as [all] first, then the nodes by number, with one blank line between them.
// Keys follow the fixed order high, low, hysteresis, delay, no-data, whatever the input had.
void TestAlarmRules::writesTheFormItReads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("nothing") << QByteArray("# only a comment\n") << QByteArray();
    QTest::newRow("sample, comments dropped")
        << Sample
        << QByteArray(
               "[all]\nhigh = 60\ndelay = 10\n\n[node 7]\nhigh = 85\nlow = 5\nno-data = 30\n");
    // [node 3] has no keys but keeps its header, and 1e1 is written out as 10.
    QTest::newRow("keys in file order, sections by node, empty sections kept")
        << QByteArray("[node 20]\nno-data=5\ndelay=1\nhysteresis=0.25\nlow=-3\nhigh=1e1\n"
                      "[node 3]\n[all]\nlow=2\n")
        << QByteArray("[all]\nlow = 2\n\n[node 3]\n\n[node 20]\nhigh = 10\nlow = -3\n"
                      "hysteresis = 0.25\ndelay = 1\nno-data = 5\n");
}

void TestAlarmRules::writesTheFormItReads()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    const AlarmRules rules = parsed(text);
    QCOMPARE(AlarmRulesFile::text(rules), written);
    // Reading the written text must give equal rules, so only comments and layout may get lost,
    // never a section or a value.
    QCOMPARE(parsed(written), rules);
}

void TestAlarmRules::readsBackWhatItWrites()
{
    // Built with set instead of parsed, so the writer has to cope with values that never were
    // text. The limits must not cross, or parse would refuse the result: node 1's low of -40.125
    // stays below the 60.25 it inherits.
    AlarmRules rules;
    rules.set(AlarmRules::AllNodes, AlarmRules::Key::High, 60.25);
    rules.set(AlarmRules::AllNodes, AlarmRules::Key::NoData, 30);
    rules.set(1, AlarmRules::Key::Low, -40.125);
    // A 0 that was set must be written, or the default of 0.5 would come back in its place.
    rules.set(1, AlarmRules::Key::Hysteresis, 0);
    rules.addSection(17);
    rules.set(50, AlarmRules::Key::Delay, 2.5);
    // Needs nine digits; written with six it would come back as 123457.
    rules.set(50, AlarmRules::Key::High, 123456.789);

    const AlarmRulesFile::Outcome outcome =
        AlarmRulesFile::parse(AlarmRulesFile::text(rules), FileName);
    QVERIFY2(outcome.rules, qPrintable(outcome.error));
    QCOMPARE(*outcome.rules, rules);
    // The section without keys must survive as one, while its neighbour must not appear.
    QVERIFY(outcome.rules->hasSection(17));
    QVERIFY(!outcome.rules->hasSection(16));
}

void TestAlarmRules::savesToAFileOrThrows()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"alarms.ini"_s);
    const AlarmRules rules = parsed(Sample);
    AlarmRulesFile::save(path, rules);
    const AlarmRulesFile::Outcome loaded = AlarmRulesFile::load(path);
    QVERIFY2(loaded.rules, qPrintable(loaded.error));
    QCOMPARE(*loaded.rules, rules);

    // The folder in this path doesn't exist, and save must throw instead of creating it.
    const QString nowhere = folder.filePath(u"no such folder/alarms.ini"_s);
    QVERIFY_THROWS_EXCEPTION(AppError, AlarmRulesFile::save(nowhere, rules));
    QVERIFY(!QFile::exists(nowhere));
    // The failed save must leave nothing beside the file saved first.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{u"alarms.ini"_s});
}

// No test here needs a window or a display, so the application is made without a GUI.
QTEST_GUILESS_MAIN(TestAlarmRules)
#include "tst_alarmrules.moc"
