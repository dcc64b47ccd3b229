#include "ui/tsavedialog.h"

#include <QApplication>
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

QTEST_MAIN(TestTSaveDialog)
#include "tst_tsavedialog.moc"
