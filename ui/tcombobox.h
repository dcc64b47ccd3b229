#pragma once

#include <QComboBox>

// An editable drop-down list whose list follows its text, as on common desktops: the item the
// text names becomes current before the list opens and before the arrow keys or the wheel step
// from it, so that after typing they start at the typed text's item, not at the item picked
// last. A text the list lacks leaves no item current. The text itself stays as typed.
//
// An item may carry, under EditTextRole, the text the box takes when it is picked, apart from
// the text the list shows: the list says what a port is, the box names it.
class TComboBox : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TComboBox)

public:
    static constexpr int EditTextRole = Qt::UserRole;

    explicit TComboBox(QWidget *parent = nullptr);

    // The text the box takes when item `index` is picked: its EditTextRole, else its text.
    QString itemEditText(int index) const;

    // Shows `text` and makes the item it names current, as typing it would.
    void setText(const QString &text);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void followText();
    void showEditText(int index);
};
