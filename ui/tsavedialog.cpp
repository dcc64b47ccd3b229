#include "ui/tsavedialog.h"

#include <QFileDialog>

using namespace Qt::StringLiterals;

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
    QFileDialog dialog(parent);
    // Qt's own dialog behaves the same on every desktop and can be driven by tests.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(m_filter));
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);

    const bool confirmed = m_runner ? m_runner(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        return false;
    m_fileName = chosen.constFirst();
    return true;
}
