#include "chart/designfont.h"
#include "chart/labeltextcache.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A background that shows every blended pixel: a gradient across with darker stripes.
QImage background(qreal ratio)
{
    QImage image(QSize(160, 40) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    QLinearGradient across(0, 0, 160, 0);
    across.setColorAt(0, QColor(240, 240, 200));
    across.setColorAt(1, QColor(120, 160, 220));
    p.fillRect(QRect(0, 0, 160, 40), across);
    for (int x = 0; x < 160; x += 9)
        p.fillRect(QRect(x, 0, 3, 40), QColor(90, 90, 90, 60));
    return image;
}

// How the painter is set up before the label is drawn.
struct Setup
{
    QTransform transform;
    QRect clip; // none when null
    qreal ratio = 1;
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

using Draw = std::function<void(QPainter &, const QRect &, const QString &)>;

QImage paint(const Setup &setup, const QFont &font, const QRect &rect, const QString &text,
             const Draw &draw)
{
    QImage image = background(setup.ratio);
    QPainter p(&image);
    p.setTransform(setup.transform);
    if (!setup.clip.isNull())
        p.setClipRect(setup.clip);
    p.setLayoutDirection(setup.direction);
    p.setFont(font);
    p.setPen(Qt::black);
    draw(p, rect, text);
    return image;
}

QImage drawnByQt(const Setup &setup, const QFont &font, const QRect &rect, const QString &text)
{
    return paint(setup, font, rect, text, [](QPainter &p, const QRect &r, const QString &t) {
        p.drawText(r, Qt::AlignCenter, t);
    });
}

QImage drawnFrom(LabelTextCache &cache, const Setup &setup, const QFont &font, const QRect &rect,
                 const QString &text)
{
    return paint(setup, font, rect, text,
                 [&cache](QPainter &p, const QRect &r, const QString &t) { cache.draw(p, r, t); });
}

// The rectangle the time axis gives a text: its advance wide, one line high, centred on x.
QRect labelRect(const QFont &font, int x, int top, const QString &text)
{
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(text);
    return QRect(x - width / 2, top, width, fm.height());
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestLabelTextCache : public QObject
{
    Q_OBJECT

private slots:
    void drawsAsDrawTextDoes_data();
    void drawsAsDrawTextDoes();
    void aNewFontIsLaidOutAgain();
};

void TestLabelTextCache::drawsAsDrawTextDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("rect"); // null: the time axis' rectangle at (60, 10)
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("cached"); // drawn once elsewhere before

    const QString time = u"14:05:09"_s;
    QTest::newRow("a time text seen for the first time") << time << QRect() << Setup{} << false;
    QTest::newRow("a time text from the cache") << time << QRect() << Setup{} << true;
    QTest::newRow("a designator") << u"2:05:09 PM"_s << QRect() << Setup{} << true;
    QTest::newRow("Chinese") << u"下午 2:05:09"_s << QRect() << Setup{} << true;
    QTest::newRow("Arabic digits") << u"٢:٠٥:٠٩ م"_s << QRect() << Setup{} << true;
    QTest::newRow("cut at the image's edge") << time << QRect(-17, 10, 50, 16) << Setup{} << true;
    QTest::newRow("a rectangle narrower than the text")
        << time << QRect(60, 10, 21, 9) << Setup{} << true;
    QTest::newRow("ink beyond the advance is clipped")
        << u"jÅ14:05:09ƒ"_s << QRect() << Setup{} << true;
    QTest::newRow("a rectangle taller than the text")
        << time << QRect(60, 5, 50, 27) << Setup{} << true;
    QTest::newRow("inside the painter's clip")
        << time << QRect() << Setup{QTransform(), QRect(70, 0, 15, 20)} << true;
    QTest::newRow("painter shifted by whole pixels")
        << time << QRect() << Setup{QTransform::fromTranslate(7, 3), QRect()} << true;
    QTest::newRow("painter shifted by part of a pixel")
        << time << QRect() << Setup{QTransform::fromTranslate(0.5, 0.25), QRect()} << true;
    QTest::newRow("painter scaled")
        << time << QRect() << Setup{QTransform::fromScale(1.5, 1.5), QRect()} << true;
    QTest::newRow("an image at twice the scale")
        << time << QRect() << Setup{QTransform(), QRect(), 2} << true;
    QTest::newRow("laid out right to left")
        << time << QRect() << Setup{QTransform(), QRect(), 1, Qt::RightToLeft} << true;
    QTest::newRow("a line break") << u"14:05\n09"_s << QRect(60, 5, 50, 30) << Setup{} << true;
    QTest::newRow("a tab") << u"14:05\t09"_s << QRect() << Setup{} << true;
}

// A label drawn through the cache has every pixel drawText gives it, whether its text is new or
// kept, clipped where drawText clips, and on painters the cache hands back to drawText.
void TestLabelTextCache::drawsAsDrawTextDoes()
{
    QFETCH(QString, text);
    QFETCH(QRect, rect);
    QFETCH(Setup, setup);
    QFETCH(bool, cached);
    const QFont font = designFont();
    if (rect.isNull())
        rect = labelRect(font, 60, 10, text);

    LabelTextCache cache;
    if (cached)
        drawnFrom(cache, Setup{}, font, labelRect(font, 100, 20, text), text);
    const QImage expected = drawnByQt(setup, font, rect, text);
    QCOMPARE(drawnFrom(cache, setup, font, rect, text), expected);
    // Something was drawn, and not only the background.
    QVERIFY(expected != background(setup.ratio));
}

// A painter with another font gets that font's glyphs, not the ones kept for the last font.
void TestLabelTextCache::aNewFontIsLaidOutAgain()
{
    const QString text = u"14:05:09"_s;
    QFont bigger = designFont();
    bigger.setPixelSize(16);
    LabelTextCache cache;
    const QRect small = labelRect(designFont(), 60, 10, text);
    drawnFrom(cache, Setup{}, designFont(), small, text);
    QCOMPARE(cache.size(), 1);

    const QRect big = labelRect(bigger, 60, 10, text);
    QCOMPARE(drawnFrom(cache, Setup{}, bigger, big, text), drawnByQt(Setup{}, bigger, big, text));
    QCOMPARE(cache.size(), 1);
    QCOMPARE(drawnFrom(cache, Setup{}, designFont(), small, text),
             drawnByQt(Setup{}, designFont(), small, text));
}

QTEST_MAIN(TestLabelTextCache)
#include "tst_labeltextcache.moc"
