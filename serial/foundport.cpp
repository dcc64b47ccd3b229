/*
 * Labels a port by its file name alone when the description is empty.
 */
#include "serial/foundport.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QString FoundPort::label() const
{
    const QString name = QFileInfo(path).fileName();
    return description.isEmpty() ? name : name + u" — "_s + description;
}
