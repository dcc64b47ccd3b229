#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QWidget>

// The message boxes on screen now, for tests that check how many error boxes are open.
inline QList<QMessageBox *> visibleBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}
