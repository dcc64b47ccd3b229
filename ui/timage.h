#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// A picture control: shows one of the program's built-in pictures at its natural size from the
// top left corner, clipped to the control. The picture is taken in the resolution that suits
// the screen (name.png, name@2x.png, name@3x.png), so it stays sharp when the screen is scaled.
class TImage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TImage)

public:
    // `picture` names a picture under ":/pictures/" without its ".png".
    explicit TImage(const QString &picture, QWidget *parent = nullptr);

    QString picture() const { return m_picture; }

    // The picture in the resolution closest above `ratio`, with that device pixel ratio set.
    static QPixmap load(const QString &picture, qreal ratio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_picture;
    // Decoded at the first paint, and again only when the screen's pixel ratio changes.
    QPixmap m_pixmap;
    qreal m_pixmapRatio = 0;
};

// Makes the compiled-in pictures available; the library's resources need it once.
void registerPictures();
