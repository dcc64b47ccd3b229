#pragma once

#include <QWidget>

// A panel without caption: a raised inner bevel inside a lowered outer bevel, one pixel each.
class TPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPanel)

public:
    explicit TPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
