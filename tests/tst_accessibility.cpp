#include "chart/tchart.h"
#include "core/displaytexts.h"
#include "core/encodeframe.h"
#include "history/historynodelist.h"
#include "history/historywindow.h"
#include "serial/tcomm.h"
#include "tests/privatecachehome.h"
#include "tests/pseudoterminal.h"
#include "ui/timage.h"
#include "ui/tmainform.h"
#include "ui/trzleddisplay.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString spokenName(QObject *object)
{
    return accessible(object)->text(QAccessible::Name);
}

QString spokenDescription(QObject *object)
{
    return accessible(object)->text(QAccessible::Description);
}

// The controls a window made itself: every widget it named, not the parts Qt's own widgets
// make inside themselves ("qt_..." or unnamed), which Qt describes by their roles.
QList<QWidget *> controlsOf(QWidget *window)
{
    QList<QWidget *> controls = window->findChildren<QWidget *>();
    controls.removeIf([](const QWidget *w) {
        return w->objectName().isEmpty() || w->objectName().startsWith(u"qt_"_s);
    });
    return controls;
}

std::unique_ptr<TMainForm> makeForm(const QDateTime *now)
{
    auto form = std::make_unique<TMainForm>([now] { return *now; });
    form->design().Timer->stop();
    return form;
}

// Every control of a window under its name, with the role a screen reader announces.
using Roles = QList<std::pair<QString, QAccessible::Role>>;

Roles mainWindowControls()
{
    return {
        {u"gbOptions"_s, QAccessible::Grouping},  {u"Label1"_s, QAccessible::StaticText},
        {u"Label2"_s, QAccessible::StaticText},   {u"Label3"_s, QAccessible::StaticText},
        {u"Label4"_s, QAccessible::StaticText},   {u"Label5"_s, QAccessible::StaticText},
        {u"Image3"_s, QAccessible::Graphic},      {u"RzLEDDisplay"_s, QAccessible::StaticText},
        {u"Image2"_s, QAccessible::Graphic},      {u"Image1"_s, QAccessible::Graphic},
        {u"Button4"_s, QAccessible::Button},      {u"Panel1"_s, QAccessible::Pane},
        {u"Button5"_s, QAccessible::Button},      {u"Button3"_s, QAccessible::Button},
        {u"Button1"_s, QAccessible::Button},      {u"ComboBox1"_s, QAccessible::ComboBox},
        {u"ComboBox2"_s, QAccessible::ComboBox},  {u"ComboBox3"_s, QAccessible::ComboBox},
        {u"ComboBox4"_s, QAccessible::ComboBox},  {u"ComboBox5"_s, QAccessible::ComboBox},
        {u"Chart1"_s, QAccessible::Chart},        {u"SpeedButton1"_s, QAccessible::Button},
        {u"SpeedButton2"_s, QAccessible::Button}, {u"SpeedButton3"_s, QAccessible::Button},
        {u"Memo1"_s, QAccessible::EditableText},
    };
}

Roles historyWindowControls()
{
    return {
        {u"plot"_s, QAccessible::Chart},
        {u"splitter"_s, QAccessible::Splitter},
        {u"side"_s, QAccessible::Client},
        {u"nodesLabel"_s, QAccessible::StaticText},
        {u"nodeList"_s, QAccessible::Tree},
        {u"allOn"_s, QAccessible::Button},
        {u"allOff"_s, QAccessible::Button},
        {u"selectionLabel"_s, QAccessible::StaticText},
        {u"statistics"_s, QAccessible::Table},
        {u"copyStatistics"_s, QAccessible::Button},
        {u"alarmTable"_s, QAccessible::Table},
        {u"menuBar"_s, QAccessible::MenuBar},
        {u"fileMenu"_s, QAccessible::PopupMenu},
        {u"viewMenu"_s, QAccessible::PopupMenu},
        {u"liveMenu"_s, QAccessible::PopupMenu},
        {u"statusBar"_s, QAccessible::StatusBar},
        {u"statusLabel"_s, QAccessible::StaticText},
        {u"loadProgress"_s, QAccessible::ProgressBar},
    };
}

void addRoleRows(const Roles &roles)
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    for (const auto &[control, role] : roles)
        QTest::newRow(qPrintable(control)) << control << role;
}

// The table holds every control the window made, and nothing it lacks.
void checkTableComplete(QWidget *window, const Roles &roles)
{
    QStringList made;
    for (const QWidget *control : controlsOf(window))
        made << control->objectName();
    QStringList listed;
    for (const auto &row : roles)
        listed << row.first;
    made.sort();
    listed.sort();
    QCOMPARE(made, listed);
}

// Every control the window made: a name, and a description unless it is a label (its text is
// all there is to say), and no two of one role share a name, so a screen reader tells them
// apart.
void checkEveryControlSpoken(QWidget *window)
{
    QSet<QString> seen;
    for (QWidget *control : controlsOf(window)) {
        const QString what = control->objectName();
        QAccessibleInterface *iface = accessible(control);
        QVERIFY2(iface, qPrintable(what));
        const QString name = iface->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(what));
        if (!qobject_cast<QLabel *>(control))
            QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), qPrintable(what));
        const QString key = QString::number(iface->role()) + u'/' + name;
        QVERIFY2(!seen.contains(key), qPrintable(what + u" repeats the name "_s + name));
        seen.insert(key);
    }
}

void checkRole(QWidget *window)
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(accessible(widget)->role(), role);
}

// What a screen reader hears of the lamp: the one of the two pictures it can see, and its
// name; "2 lamps" when both are seen, "0 lamps" when none is.
QString spokenLamp(TMainForm &form)
{
    QStringList seen;
    for (TImage *lamp : {form.design().Image1, form.design().Image2}) {
        if (!accessible(lamp)->state().invisible)
            seen << spokenName(lamp);
    }
    return seen.size() == 1 ? seen.first() : u"%1 lamps"_s.arg(seen.size());
}

// The accessibility events sent while a recorder lives. Qt takes the handler as a plain
// function, so the record is the one static list it can reach.
class EventRecorder
{
public:
    EventRecorder()
    {
        events().clear();
        QAccessible::installUpdateHandler(&record);
    }
    ~EventRecorder() { QAccessible::installUpdateHandler(nullptr); }
    EventRecorder(const EventRecorder &) = delete;
    EventRecorder &operator=(const EventRecorder &) = delete;

    // Whether `object` announced `type` since the last call, which starts a new record.
    bool takeAnnounced(QObject *object, QAccessible::Event type)
    {
        const bool seen = std::any_of(events().begin(), events().end(), [&](const auto &e) {
            return e.first == object && e.second == type;
        });
        events().clear();
        return seen;
    }

private:
    static std::vector<std::pair<QObject *, QAccessible::Event>> &events()
    {
        static std::vector<std::pair<QObject *, QAccessible::Event>> list;
        return list;
    }
    static void record(QAccessibleEvent *event)
    {
        events().emplace_back(event->object(), event->type());
    }
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowEveryControlSpoken();
    void mainWindowRoles_data();
    void mainWindowRoles();
    void selectorsNamedByTheirLabels();
    void portStateSpokenThroughPty();
    void clockSaysItsTime();
    void changesAnnounced();
    void historyWindowEveryControlSpoken();
    void historyWindowRoles_data();
    void historyWindowRoles();
    void historyMenusNamedWithoutMnemonic();

private:
    PrivateCacheHome m_cacheHome; // the viewer windows never touch the machine's own cache
};

void TestAccessibility::mainWindowEveryControlSpoken()
{
    const QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9));
    auto form = makeForm(&now);
    checkTableComplete(form.get(), mainWindowControls());
    checkEveryControlSpoken(form.get());
    QVERIFY(!spokenName(form.get()).isEmpty());
}

void TestAccessibility::mainWindowRoles_data()
{
    addRoleRows(mainWindowControls());
}

void TestAccessibility::mainWindowRoles()
{
    const QDateTime now;
    auto form = makeForm(&now);
    checkRole(form.get());
}

// On Linux Qt names a selector by what it shows and says what it is for through the label
// related to it, which a screen reader reads first.
void TestAccessibility::selectorsNamedByTheirLabels()
{
    const QDateTime now;
    auto form = makeForm(&now);
    const TMainFormDesign &d = form->design();
    const std::pair<QComboBox *, QLabel *> pairs[] = {{d.ComboBox1, d.Label1},
                                                      {d.ComboBox2, d.Label2},
                                                      {d.ComboBox3, d.Label3},
                                                      {d.ComboBox4, d.Label4},
                                                      {d.ComboBox5, d.Label5}};
    for (const auto &[selector, label] : pairs) {
        const auto labels = accessible(selector)->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), label);
        QCOMPARE(labels.first().first->text(QAccessible::Name), label->text());
        QCOMPARE(spokenName(selector), selector->currentText());
    }
}

// The lamp says whether the port is open, the button what a click does, the chart its title
// and how many series it holds, as the port opens, data comes and the port closes.
void TestAccessibility::portStateSpokenThroughPty()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9));
    auto form = makeForm(&now);
    const TMainFormDesign &d = form->design();
    auto seriesSpoken = [&](int count) {
        return spokenDescription(d.Chart1).contains(u"%1 条曲线"_s.arg(count));
    };
    const QString title = spokenName(d.Chart1);
    QVERIFY(!title.isEmpty());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY2(spokenLamp(*form).contains(u"已关闭"_s), qPrintable(spokenLamp(*form)));
    QVERIFY(seriesSpoken(0));

    d.ComboBox1->setEditText(pty.slavePath());
    d.Button4->click();
    QVERIFY(d.Comm1->isOpen());
    QVERIFY2(spokenLamp(*form).contains(u"已打开"_s), qPrintable(spokenLamp(*form)));
    QCOMPARE(spokenName(d.Button4), d.Button4->text());

    QVERIFY(pty.write(EncodeFrame({2550, 2600, 100})));
    QTRY_COMPARE(d.Chart1->seriesCount(), 3);
    QVERIFY(seriesSpoken(3));
    QCOMPARE(spokenName(d.Chart1), title);

    d.Button4->click();
    QVERIFY(!d.Comm1->isOpen());
    QVERIFY2(spokenLamp(*form).contains(u"已关闭"_s), qPrintable(spokenLamp(*form)));
    QCOMPARE(spokenName(d.Button4), d.Button4->text());
    QVERIFY(seriesSpoken(0));
}

void TestAccessibility::clockSaysItsTime()
{
    QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9));
    auto form = makeForm(&now);
    TRzLEDDisplay *led = form->design().RzLEDDisplay;
    const QString label = spokenName(led); // nothing shown yet: the label alone
    QVERIFY(!label.isEmpty());

    for (const QTime time : {QTime(14, 5, 9), QTime(14, 5, 10), QTime(23, 59, 59)}) {
        now.setTime(time);
        form->TimerTimer(form->design().Timer);
        QCOMPARE(led->text().trimmed(), DisplayTexts::timeText(time));
        QCOMPARE(spokenName(led), label + u' ' + DisplayTexts::timeText(time));
    }
    led->setText(QString());
    QCOMPARE(spokenName(led), label);
}

// A screen reader hears a change only through an event; Qt sends them only while its
// platform bridge is active, which the offscreen platform has none of.
void TestAccessibility::changesAnnounced()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("no accessibility bridge on this platform; accessibility_atspi.sh runs this");
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 60000);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9));
    auto form = makeForm(&now);
    const TMainFormDesign &d = form->design();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    EventRecorder recorder;

    form->TimerTimer(d.Timer);
    QVERIFY(recorder.takeAnnounced(d.RzLEDDisplay, QAccessible::NameChanged));

    d.ComboBox1->setEditText(pty.slavePath());
    d.Button4->click();
    QVERIFY(d.Comm1->isOpen());
    QVERIFY(recorder.takeAnnounced(d.Image1, QAccessible::ObjectShow));
    QVERIFY(pty.write(EncodeFrame({2550, 2600, 100})));
    QTRY_COMPARE(d.Chart1->seriesCount(), 3);
    QVERIFY(recorder.takeAnnounced(d.Chart1, QAccessible::DescriptionChanged));

    d.Button4->click();
    QVERIFY(!d.Comm1->isOpen());
    QVERIFY(recorder.takeAnnounced(d.Chart1, QAccessible::DescriptionChanged));
    d.Button4->click();
    QVERIFY(recorder.takeAnnounced(d.Button4, QAccessible::NameChanged));
    d.Button4->click();
    QVERIFY(recorder.takeAnnounced(d.Image2, QAccessible::ObjectShow));
}

void TestAccessibility::historyWindowEveryControlSpoken()
{
    HistoryWindow window;
    checkTableComplete(&window, historyWindowControls());
    checkEveryControlSpoken(&window);
    QVERIFY(!spokenName(&window).isEmpty());
    // The node list takes the name of the label above it.
    auto *label = window.findChild<QLabel *>(u"nodesLabel"_s);
    QVERIFY(label);
    QCOMPARE(spokenName(window.nodeList()), label->text());
}

void TestAccessibility::historyWindowRoles_data()
{
    addRoleRows(historyWindowControls());
}

void TestAccessibility::historyWindowRoles()
{
    HistoryWindow window;
    checkRole(&window);
}

void TestAccessibility::historyMenusNamedWithoutMnemonic()
{
    HistoryWindow window;
    for (const char *menu : {"fileMenu", "viewMenu"}) {
        const QString name = spokenName(window.findChild<QWidget *>(QString::fromLatin1(menu)));
        QVERIFY2(!name.isEmpty() && !name.contains(u'&') && !name.contains(u'('), qPrintable(name));
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
