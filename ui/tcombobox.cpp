#include "ui/tcombobox.h"

#include <QLineEdit>

#include <ranges>

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // The box has just taken the item's shown text, whether the item was picked from the
    // list, stepped to with a key or the wheel, or made current by the program.
    connect(this, &QComboBox::currentIndexChanged, this, &TComboBox::showEditText);
}

QString TComboBox::itemEditText(int index) const
{
    const QVariant text = itemData(index, EditTextRole);
    return text.isValid() ? text.toString() : itemText(index);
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
    const auto items = std::views::iota(0, count());
    const auto named = std::ranges::find_if(
        items, [this, &text](int index) { return itemEditText(index) == text; });
    const int index = named == items.end() ? -1 : *named;
    if (index == currentIndex())
        return;
    // Making an item current writes its edit text into the box, which for a named item is the
    // same text; for none it is the empty text, so the typed text and the cursor are put back.
    const int cursor = edit->cursorPosition();
    setCurrentIndex(index);
    if (edit->text() != text)
        edit->setText(text);
    edit->setCursorPosition(cursor);
}

void TComboBox::showEditText(int index)
{
    if (index >= 0 && lineEdit() && itemData(index, EditTextRole).isValid())
        setEditText(itemEditText(index));
}
