#include "ui/tsavedialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

QLineEdit *nameEdit(const QFileDialog &dialog)
{
    return dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
}

// Qt's own dialog reads a '"' in the name box as the start of a list of quoted names, even when
// saving: "quote"d" comes back as "d", and "name"" as no name at all. A typed name is one name,
// so a name with a quote is taken as typed, relative to the dialog's folder; any other name is
// left to Qt, which also picks up a file chosen in the list and expands "~".
QString chosenFile(const QFileDialog &dialog)
{
    const QLineEdit *edit = nameEdit(dialog);
    QString typed = edit ? edit->text() : QString();
    if (!typed.contains(u'"'))
        return dialog.selectedFiles().value(0);
    if (typed.startsWith(u"~/"_s) && !QFileInfo::exists(dialog.directory().filePath(typed)))
        typed.replace(0, 1, QDir::homePath());
    return dialog.directory().absoluteFilePath(typed);
}

// The nearest folder that holds `file` and exists; at worst the root.
QString existingFolderOf(const QString &file)
{
    QString folder = QFileInfo(file).absolutePath();
    while (!QFileInfo(folder).isDir())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

// Offers `file` in the name box so that confirming it unchanged gives `file` again. Qt's own
// way, selectFile(), can only show a name inside a folder that exists: for one in a missing
// folder it offers the path without its leading '/', which reads as a name below the dialog's
// folder. Such a name is offered whole, in the nearest folder that exists.
void offer(QFileDialog &dialog, const QString &file)
{
    if (QFileInfo(file).absoluteDir().exists()) {
        dialog.selectFile(file);
        return;
    }
    dialog.setDirectory(existingFolderOf(file));
    if (QLineEdit *edit = nameEdit(dialog))
        edit->setText(file);
}

// Qt's file dialog, but confirming a name with a quote as that one name. A private helper of
// TSaveDialog: nothing else needs it.
class OneNameFileDialog : public QFileDialog
{
public:
    explicit OneNameFileDialog(QWidget *parent) : QFileDialog(parent)
    {
        // The name box exists only in Qt's own dialog, not in a desktop's native one.
        setOption(QFileDialog::DontUseNativeDialog);
        // Qt disables the Save button when its reading of the name yields no file ("name"");
        // this runs after Qt's own check of each edit and enables it again for a quoted name.
        if (QLineEdit *edit = nameEdit(*this)) {
            connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
                if (!text.contains(u'"'))
                    return;
                if (auto *buttons = findChild<QDialogButtonBox *>(u"buttonBox"_s)) {
                    if (QPushButton *save = buttons->button(QDialogButtonBox::Save))
                        save->setEnabled(true);
                }
            });
        }
    }

protected:
    void accept() override
    {
        QLineEdit *edit = nameEdit(*this);
        if (!edit || !edit->text().contains(u'"')) {
            QFileDialog::accept();
            return;
        }
        // As Qt does for any name: a folder is entered, not chosen.
        const QString file = chosenFile(*this);
        if (QFileInfo(file).isDir()) {
            setDirectory(file);
            edit->clear();
            return;
        }
        QDialog::accept();
    }
};

} // namespace

QStringList TSaveDialog::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        filters.append(parts.at(i) + u" ("_s + patterns + u')');
    }
    return filters;
}

bool TSaveDialog::execute(QWidget *parent)
{
    OneNameFileDialog dialog(parent);
    // Qt's own dialog behaves the same on every desktop and can be driven by tests.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(m_filter));
    if (!m_fileName.isEmpty())
        offer(dialog, m_fileName);

    const bool confirmed = m_runner ? m_runner(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return false;
    const QString chosen = chosenFile(dialog);
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen;
    return true;
}
