#include "ui/tcombobox.h"

#include <QLineEdit>

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
}

void TComboBox::setText(const QString &text)
{
    setEditText(text);
    followText();
}

void TComboBox::showPopup()
{
    followText();
    QComboBox::showPopup();
}

void TComboBox::keyPressEvent(QKeyEvent *event)
{
    followText();
    QComboBox::keyPressEvent(event);
}

void TComboBox::wheelEvent(QWheelEvent *event)
{
    followText();
    QComboBox::wheelEvent(event);
}

void TComboBox::followText()
{
    QLineEdit *edit = lineEdit();
    if (!edit)
        return;
    const QString text = edit->text();
    const int index = findText(text);
    if (index == currentIndex())
        return;
    // Making an item current writes its text into the box, which for a named item is the same
    // text; for none it is the empty text, so the typed text and the cursor are put back.
    const int cursor = edit->cursorPosition();
    setCurrentIndex(index);
    if (edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
}
