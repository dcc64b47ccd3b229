/*
 * Loads built-in pictures to suit the screen's pixel ratio and paints them. Each paint compares
 * the device's ratio with that of the cached pixmap and calls load only when they differ.
 */
#include "ui/timage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

void registerPictures()
{
    // Q_INIT_RESOURCE must be used outside any namespace; it keeps the linker from dropping the
    // resources of this static library.
    static const bool registered = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    (void)registered;
}

TImage::TImage(const QString &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
{
    registerPictures();
    setFocusPolicy(Qt::NoFocus);
}

QPixmap TImage::load(const QString &picture, qreal ratio)
{
    registerPictures();
    // The 0.01 absorbs rounding noise: 1.25 gives 2, but 2.005 also gives 2 instead of 3. Ratios
    // above 3 use the 3x file.
    const int wanted = std::clamp(static_cast<int>(std::ceil(ratio - 0.01)), 1, 3);
    // A resolution that cannot be loaded falls back to the next lower one.
    for (int scale = wanted; scale >= 1; --scale) {
        const QString suffix = scale == 1 ? QString() : u'@' + QString::number(scale) + u'x';
        QPixmap pixmap(u":/pictures/"_s + picture + suffix + u".png"_s);
        if (!pixmap.isNull()) {
            // Keeps the logical size equal at every scale: 64 pixels at scale 2 measure 32.
            pixmap.setDevicePixelRatio(scale);
            return pixmap;
        }
    }
    return {};
}

void TImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The cached ratio starts at 0, so the first paint loads the picture.
    if (ratio != m_pixmapRatio) {
        m_pixmap = load(m_picture, ratio);
        m_pixmapRatio = ratio;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(QPointF(0, 0), m_pixmap.deviceIndependentSize()), m_pixmap,
                       QRectF(m_pixmap.rect()));
}
