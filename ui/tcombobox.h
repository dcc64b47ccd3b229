#pragma once

#include <QComboBox>

// An editable drop-down list whose list follows its text, as on common desktops: the item the
// text names becomes current before the list opens and before the arrow keys or the wheel step
// from it, so that after typing they start at the typed text's item, not at the item picked
// last. A text the list lacks leaves no item current. The text itself stays as typed.
class TComboBox : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TComboBox)

public:
    explicit TComboBox(QWidget *parent = nullptr);

    // Shows `text` and makes the item it names current, as typing it would.
    void setText(const QString &text);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void followText();
};
