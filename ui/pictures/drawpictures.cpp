// Draws the window's pictures and the application icon as PNG files. The program ships the
// files it wrote (ui/pictures/*.png, compiled in through pictures.qrc); run it again only to
// change a picture:
//   cmake --build build --target mpt_drawpictures && build/ui/mpt_drawpictures ui/pictures
// Every picture is drawn at 1x, 2x and 3x so that it stays sharp on scaled screens.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Drawing = std::function<void(QPainter &)>;

// `size` is the picture's size in logical pixels; the drawing works in those units.
QImage render(QSize size, int scale, const QColor &background, const Drawing &draw)
{
    QImage image(size * scale, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    draw(painter);
    return image;
}

QFont pictureFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("SimSun")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The status lamp, 32 x 32: a disc in a white ring with a thin black outline; lit, it is red
// with eight short rays around it.
void drawLamp(QPainter &p, bool lit)
{
    const QPointF centre(16, 16);
    const QColor red(230, 0, 0);
    if (lit) {
        QPen ray(red, 2.2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(ray);
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4;
            const QPointF direction(std::cos(angle), std::sin(angle));
            p.drawLine(centre + direction * 12.6, centre + direction * 15.0);
        }
    }
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 10.5, 10.5);
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? red : QColor(Qt::black));
    p.drawEllipse(centre, 7.5, 7.5);
    if (lit) {
        // A small highlight so the lit lamp reads as glowing.
        p.setBrush(QColor(255, 150, 150));
        p.drawEllipse(QPointF(13.5, 13.5), 2.2, 2.2);
    }
}

// The logo, 188 x 54: red lettering on white.
void drawLogo(QPainter &p)
{
    const QRectF area(0, 0, 188, 54);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(2, 2, -2, -2), 6, 6);
    p.setPen(QColor(210, 0, 0));
    p.setFont(pictureFont(30, true));
    p.drawText(QRectF(0, 2, 188, 36), Qt::AlignCenter, QStringLiteral("多点测温"));
    p.setFont(pictureFont(10, false));
    p.drawText(QRectF(0, 37, 188, 14), Qt::AlignCenter, QStringLiteral("TEMP MONITOR"));
}

// The application icon: a green box and a red box joined by a yellow cable; at 32 pixels the
// bus name CAN stands below the red box. Drawn on a 32-unit grid and scaled to `size`.
void drawIcon(QPainter &p, int size)
{
    p.scale(size / 32.0, size / 32.0);
    const bool withBusName = size == 32;
    const double boxTop = withBusName ? 4 : 9;
    QPainterPath cable;
    cable.moveTo(9, boxTop + 7);
    cable.cubicTo(14, boxTop + 15, 18, boxTop - 1, 23, boxTop + 7);
    p.setPen(QPen(QColor(255, 210, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(QPen(QColor(0, 60, 0), 1));
    p.setBrush(QColor(30, 170, 40));
    p.drawRect(QRectF(1.5, boxTop + 1.5, 8, 11));
    p.setPen(QPen(QColor(90, 0, 0), 1));
    p.setBrush(QColor(220, 30, 30));
    p.drawRect(QRectF(22.5, boxTop + 1.5, 8, 11));
    if (withBusName) {
        p.setPen(Qt::black);
        p.setFont(pictureFont(8, true));
        p.drawText(QRectF(16, 18, 16, 13), Qt::AlignCenter, QStringLiteral("CAN"));
    }
}

bool save(const QImage &image, const QDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QString scaledName(const QString &base, int scale)
{
    return scale == 1 ? base + u".png"_s : base + u'@' + QString::number(scale) + u"x.png"_s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mpt_drawpictures OUTPUT-FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (int scale = 1; scale <= 3; ++scale) {
        ok &= save(render({32, 32}, scale, Qt::transparent, [](QPainter &p) { drawLamp(p, true); }),
                   folder, scaledName(QStringLiteral("lamp-lit"), scale));
        ok &=
            save(render({32, 32}, scale, Qt::transparent, [](QPainter &p) { drawLamp(p, false); }),
                 folder, scaledName(QStringLiteral("lamp-unlit"), scale));
        ok &= save(render({188, 54}, scale, Qt::white, drawLogo), folder,
                   scaledName(QStringLiteral("logo"), scale));
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
        ok &= save(
            render({size, size}, 1, Qt::transparent, [size](QPainter &p) { drawIcon(p, size); }),
            folder, QStringLiteral("appicon-%1.png").arg(size));
    }
    return ok ? 0 : 1;
}
