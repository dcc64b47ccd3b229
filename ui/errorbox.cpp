/*
 * Shows errors in a modal box that deletes itself on closing, which nulls m_open and lets the next
 * message through.
 */
#include "ui/errorbox.h"

#include "core/apptitles.h"

#include <QMessageBox>

QString ErrorBox::displayText(const QString &message)
{
    // "Failed!" stays as it is, since "!" is 33 and "." is 46.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void ErrorBox::show(const QString &message)
{
    if (m_open)
        return;
    auto *box = new QMessageBox(QMessageBox::Critical, AppTitles::applicationTitle(),
                                displayText(message), QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    m_open = box;
    box->show();
}
