#pragma once

#include <QAbstractButton>

// A small flat push button that never takes the keyboard focus, so clicking it leaves the
// focus where the user had it. Drawn by hand: the style's push button frame does not fit a
// 12-pixel caption into a 14-pixel-high button.
class TSpeedButton : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSpeedButton)

public:
    explicit TSpeedButton(QWidget *parent = nullptr);
    explicit TSpeedButton(const QString &caption, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
