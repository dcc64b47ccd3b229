#include "ui/tsavedialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestTSaveDialog : public QObject
{
    Q_OBJECT

private slots:
    void convertsFilters_data();
    void convertsFilters();
    void preparesDialogAsDesigned();
    void remembersConfirmedNameAndOffersItAgain();
    void cancelKeepsName();
    void modalDialogReturnsTypedName();
    void typedNameIsOneName_data();
    void typedNameIsOneName();
    void quotedFolderNameIsEntered();
    void nameInMissingFolderIsOfferedAsConfirmed_data();
    void nameInMissingFolderIsOfferedAsConfirmed();
};

void TestTSaveDialog::convertsFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("nameFilters");
    QTest::newRow("bitmap") << u"位图(*.bmp)|*.bmp"_s << QStringList{u"位图(*.bmp) (*.bmp)"_s};
    QTest::newRow("text") << u"文本文档(*.TXT)|*.txt"_s
                          << QStringList{u"文本文档(*.TXT) (*.txt)"_s};
    QTest::newRow("two filters, several patterns")
        << u"Text|*.txt;*.log|All|*.*"_s << QStringList{u"Text (*.txt *.log)"_s, u"All (*.*)"_s};
}

void TestTSaveDialog::convertsFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, nameFilters);
    QCOMPARE(TSaveDialog::nameFilters(filter), nameFilters);
}

void TestTSaveDialog::preparesDialogAsDesigned()
{
    TSaveDialog saveDialog(u"位图(*.bmp)|*.bmp"_s);
    bool ran = false;
    saveDialog.setRunner([&](QFileDialog &dialog) {
        ran = true;
        [&] {
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
            QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
            QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(dialog.defaultSuffix(), QString());
            QCOMPARE(dialog.nameFilters(), QStringList{u"位图(*.bmp) (*.bmp)"_s});
            QVERIFY(dialog.minimumSize() != dialog.maximumSize()); // the user may resize it
        }();
        return false;
    });
    QVERIFY(!saveDialog.execute(nullptr));
    QVERIFY(ran);
}

void TestTSaveDialog::remembersConfirmedNameAndOffersItAgain()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath(u"plot"_s);

    TSaveDialog saveDialog(u"位图(*.bmp)|*.bmp"_s);
    saveDialog.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(chosen);
        return true;
    });
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(saveDialog.fileName(), chosen);

    QString offered;
    saveDialog.setRunner([&](QFileDialog &dialog) {
        offered = dialog.selectedFiles().value(0);
        return true;
    });
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(offered, chosen);
    QCOMPARE(saveDialog.fileName(), chosen);
}

void TestTSaveDialog::cancelKeepsName()
{
    QTemporaryDir folder;
    TSaveDialog saveDialog(u"文本文档(*.TXT)|*.txt"_s);
    saveDialog.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(folder.filePath(u"data"_s));
        return true;
    });
    QVERIFY(saveDialog.execute(nullptr));
    saveDialog.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(folder.filePath(u"other"_s));
        return false;
    });
    QVERIFY(!saveDialog.execute(nullptr));
    QCOMPARE(saveDialog.fileName(), folder.filePath(u"data"_s));
}

void TestTSaveDialog::modalDialogReturnsTypedName()
{
    // The real modal path, driven like a user: type a name into Qt's own dialog and press Enter.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile existing(folder.filePath(u"data.txt"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    TSaveDialog saveDialog(u"文本文档(*.TXT)|*.txt"_s);
    // Start in the temporary folder by offering a name there.
    saveDialog.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(folder.filePath(u"start"_s));
        return true;
    });
    QVERIFY(saveDialog.execute(nullptr));
    saveDialog.setRunner({});

    QString title;
    QTimer::singleShot(0, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            title = dialog->windowTitle();
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            if (!name) {
                dialog->reject();
                return;
            }
            name->selectAll();
            QTest::keyClicks(name, u"data.txt"_s);
            // An existing file: no overwrite question may stop the dialog.
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(saveDialog.fileName(), folder.filePath(u"data.txt"_s));
    QVERIFY(!title.isEmpty()); // Qt's default title for a save dialog
}

namespace {

// Types `typed` into the name box of the file dialog that is about to run, as a user would, and
// presses Enter. A dialog that does not take the name is cancelled after half a minute, so that
// the test fails instead of hanging.
void typeIntoNextDialog(QObject *context, const QString &typed)
{
    QTimer::singleShot(0, context, [typed] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            QTimer::singleShot(30000, dialog, &QDialog::reject);
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            if (!name)
                return;
            // Typing goes to the focused name box of the active dialog, which matters: Qt
            // rewrites an unfocused name box when a list entry matches what was typed.
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                return;
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
}

// Runs the dialog once in `folder`, so that the next run starts there.
void startIn(TSaveDialog &saveDialog, const QString &folder)
{
    saveDialog.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(folder + u"/start"_s);
        return true;
    });
    QVERIFY(saveDialog.execute(nullptr));
    saveDialog.setRunner({});
}

} // namespace

void TestTSaveDialog::typedNameIsOneName_data()
{
    QTest::addColumn<QString>("typed");
    // Relative to the dialog's folder.
    QTest::addColumn<QString>("chosen");

    QTest::newRow("quote inside") << u"quote\"d"_s << u"quote\"d"_s;
    QTest::newRow("quote at the end") << u"name\""_s << u"name\""_s;
    QTest::newRow("quote at the start") << u"\"lead"_s << u"\"lead"_s;
    QTest::newRow("two quoted parts") << u"a\"b\" \"c"_s << u"a\"b\" \"c"_s;
    QTest::newRow("quote and an existing file's name") << u"\"data\""_s << u"\"data\""_s;
    QTest::newRow("quote in a subfolder's file") << u"sub/x\"y"_s << u"sub/x\"y"_s;
    QTest::newRow("plain name") << u"plain"_s << u"plain"_s;
    QTest::newRow("existing file without a quote") << u"data"_s << u"data"_s;
}

void TestTSaveDialog::typedNameIsOneName()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(u"sub"_s));
    QFile existing(folder.filePath(u"data"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    TSaveDialog saveDialog(u"文本文档(*.TXT)|*.txt"_s);
    startIn(saveDialog, folder.path());
    typeIntoNextDialog(this, typed);
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(saveDialog.fileName(), folder.filePath(chosen));

    // Offered again as it was confirmed.
    QString offered;
    saveDialog.setRunner([&](QFileDialog &dialog) {
        offered = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s)->text();
        return true;
    });
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(offered, QFileInfo(folder.filePath(chosen)).fileName());
    QCOMPARE(saveDialog.fileName(), folder.filePath(chosen));
}

void TestTSaveDialog::quotedFolderNameIsEntered()
{
    // A folder is entered, not chosen, whatever its name.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(u"in\"side"_s));

    TSaveDialog saveDialog(u"文本文档(*.TXT)|*.txt"_s);
    startIn(saveDialog, folder.path());
    QString entered;
    QTimer::singleShot(0, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            QTimer::singleShot(30000, dialog, &QDialog::reject);
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                return;
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, u"in\"side"_s);
            QTest::keyClick(name, Qt::Key_Return);
            entered = dialog->directory().absolutePath();
            QTest::keyClicks(name, u"file"_s);
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(entered, folder.filePath(u"in\"side"_s));
    QCOMPARE(saveDialog.fileName(), folder.filePath(u"in\"side/file"_s));
}

void TestTSaveDialog::nameInMissingFolderIsOfferedAsConfirmed_data()
{
    // Below a temporary folder, which exists.
    QTest::addColumn<QString>("name");
    QTest::newRow("missing folder") << u"missing/run1"_s;
    QTest::newRow("missing folder two deep") << u"missing/deeper/run1"_s;
    QTest::newRow("existing folder") << u"run1"_s;
}

// A name whose folder does not exist (yet) is confirmed like any other; the dialog cannot show
// that folder, but confirming what it offers next time must give the very same name, not a
// file of that name below some other folder.
void TestTSaveDialog::nameInMissingFolderIsOfferedAsConfirmed()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath(name);

    // Typed whole into the real modal dialog, then confirmed unchanged.
    TSaveDialog saveDialog(u"文本文档(*.TXT)|*.txt"_s);
    typeIntoNextDialog(this, chosen);
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(saveDialog.fileName(), chosen);
    typeIntoNextDialog(this, {});
    QVERIFY(saveDialog.execute(nullptr));
    QCOMPARE(saveDialog.fileName(), chosen);
}

QTEST_MAIN(TestTSaveDialog)
#include "tst_tsavedialog.moc"
