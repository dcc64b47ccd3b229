/*
 * Compares labels drawn through LabelTextCache, pixel for pixel, with the same labels drawn by
 * QPainter::drawText. Both ways go through paint(), which builds the background and painter state
 * from one Setup, so the draw call handed to it is what differs. A table varies text, rectangle
 * and Setup; rows marked as cached first draw the text elsewhere through the same cache, so the
 * compared drawing is the second. A separate test changes the font between drawings on one cache
 * and checks its size.
 */
#include "chart/designfont.h"
#include "chart/labeltextcache.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// How the painter is set up before the label is drawn. With a valid `plain` colour the image is
// that colour alone and the cache is told so.
struct Setup
{
    QTransform transform;
    QRect clip; // none when null
    qreal ratio = 1;
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
    QColor plain;
    QColor ink = Qt::black;
    qreal opacity = 1;
    QImage::Format format = QImage::Format_RGB32;
};

// A background that shows every blended pixel: a gradient across with darker stripes, or one
// plain colour.
QImage background(const Setup &setup)
{
    // The image has ratio times as many pixels each way, 320 by 80 at ratio 2, while painter
    // coordinates stay 160 by 40, so the same rectangles serve at both scales.
    QImage image(QSize(160, 40) * setup.ratio, setup.format);
    image.setDevicePixelRatio(setup.ratio);
    if (setup.plain.isValid()) {
        image.fill(setup.plain);
        return image;
    }
    QPainter p(&image);
    QLinearGradient across(0, 0, 160, 0);
    across.setColorAt(0, QColor(240, 240, 200));
    across.setColorAt(1, QColor(120, 160, 220));
    p.fillRect(QRect(0, 0, 160, 40), across);
    // Stripes three wide start at 0, 9, 18 and so on to 153. At alpha 60 the gradient shows
    // through them, so the pixels under a label vary along its length.
    for (int x = 0; x < 160; x += 9)
        p.fillRect(QRect(x, 0, 3, 40), QColor(90, 90, 90, 60));
    return image;
}

// The default set-up with one change.
Setup with(const std::function<void(Setup &)> &change)
{
    Setup setup;
    change(setup);
    return setup;
}

using Draw = std::function<void(QPainter &, const QRect &, const QString &)>;

QImage paint(const Setup &setup, const QFont &font, const QRect &rect, const QString &text,
             const Draw &draw)
{
    QImage image = background(setup);
    QPainter p(&image);
    // The transform is set before the clip because QPainter reads a clip rectangle in the
    // coordinates current at that moment.
    p.setTransform(setup.transform);
    if (!setup.clip.isNull())
        p.setClipRect(setup.clip);
    p.setLayoutDirection(setup.direction);
    p.setFont(font);
    p.setPen(setup.ink);
    p.setOpacity(setup.opacity);
    draw(p, rect, text);
    return image;
}

QImage drawnByQt(const Setup &setup, const QFont &font, const QRect &rect, const QString &text)
{
    return paint(setup, font, rect, text, [](QPainter &p, const QRect &r, const QString &t) {
        // The flags leave out Qt::TextDontClip and Qt::TextSingleLine, so drawText may clip to r
        // and a newline starts another line. The cache has to match both.
        p.drawText(r, Qt::AlignCenter, t);
    });
}

QImage drawnFrom(LabelTextCache &cache, const Setup &setup, const QFont &font, const QRect &rect,
                 const QString &text)
{
    const std::optional<QRgb> plain =
        setup.plain.isValid() ? std::optional<QRgb>(setup.plain.rgb()) : std::nullopt;
    return paint(setup, font, rect, text,
                 [&cache, plain](QPainter &p, const QRect &r, const QString &t) {
                     cache.draw(p, r, t, plain);
                 });
}

// The rectangle the time axis gives a text: its advance wide, one line high, centred on x.
QRect labelRect(const QFont &font, int x, int top, const QString &text)
{
    const QFontMetrics fm(font);
    // The half is rounded down: an advance of 51 at x 60 gives a rectangle from 35 to 85.
    const int width = fm.horizontalAdvance(text);
    return QRect(x - width / 2, top, width, fm.height());
}

} // namespace

// Lets a test data column hold a Setup. The macro has to stand outside any namespace.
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
    // Starts 17 columns left of the image, so only x 0 to 32 can be painted.
    QTest::newRow("cut at the image's edge") << time << QRect(-17, 10, 50, 16) << Setup{} << true;
    QTest::newRow("a rectangle narrower than the text")
        << time << QRect(60, 10, 21, 9) << Setup{} << true;
    QTest::newRow("ink beyond the advance is clipped")
        << u"jÅ14:05:09ƒ"_s << QRect() << Setup{} << true;
    QTest::newRow("a rectangle taller than the text")
        << time << QRect(60, 5, 50, 27) << Setup{} << true;
    QTest::newRow("inside the painter's clip")
        << time << QRect() << with([](Setup &s) { s.clip = QRect(70, 0, 15, 20); }) << true;
    QTest::newRow("painter shifted by whole pixels")
        << time << QRect() << with([](Setup &s) { s.transform = QTransform::fromTranslate(7, 3); })
        << true;
    // Half a pixel across and a quarter down move the glyph edges against the pixel grid, so
    // antialiased coverage can differ from that of an unshifted label.
    QTest::newRow("painter shifted by part of a pixel")
        << time << QRect()
        << with([](Setup &s) { s.transform = QTransform::fromTranslate(0.5, 0.25); }) << true;
    QTest::newRow("painter scaled")
        << time << QRect() << with([](Setup &s) { s.transform = QTransform::fromScale(1.5, 1.5); })
        << true;
    QTest::newRow("an image at twice the scale")
        << time << QRect() << with([](Setup &s) { s.ratio = 2; }) << true;
    QTest::newRow("laid out right to left")
        << time << QRect() << with([](Setup &s) { s.direction = Qt::RightToLeft; }) << true;
    QTest::newRow("a line break") << u"14:05\n09"_s << QRect(60, 5, 50, 30) << Setup{} << true;
    QTest::newRow("a tab") << u"14:05\t09"_s << QRect() << Setup{} << true;

    // Cached rows built on this set-up were first drawn in black on this same colour, so the field
    // a row changes is a difference from what the cache saw before.
    Setup plain;
    plain.plain = QColor(240, 240, 240);
    QTest::newRow("on one colour, seen for the first time") << time << QRect() << plain << false;
    QTest::newRow("on one colour, from the cache") << time << QRect() << plain << true;
    QTest::newRow("on one colour, ink beyond the advance clipped")
        << u"jÅ14:05:09ƒ"_s << QRect() << plain << true;
    QTest::newRow("on one colour, cut at the image's edge")
        << time << QRect(-17, 10, 50, 16) << plain << true;
    Setup clipped = plain;
    clipped.clip = QRect(70, 0, 15, 20);
    QTest::newRow("on one colour, inside the painter's clip") << time << QRect() << clipped << true;
    Setup shifted = plain;
    shifted.transform = QTransform::fromTranslate(7, 3);
    QTest::newRow("on one colour, painter shifted") << time << QRect() << shifted << true;
    Setup inked = plain;
    inked.ink = QColor(200, 0, 0);
    QTest::newRow("on one colour, in another ink than kept") << time << QRect() << inked << true;
    Setup green = plain;
    green.plain = QColor(200, 230, 200);
    QTest::newRow("on another colour than kept") << time << QRect() << green << true;
    Setup faint = plain;
    // At half opacity, black ink on 240 gives about 120 where a glyph covers a pixel fully.
    faint.opacity = 0.5;
    QTest::newRow("on one colour, half opaque") << time << QRect() << faint << true;
    Setup premultiplied = plain;
    premultiplied.format = QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("on one colour, premultiplied device")
        << time << QRect() << premultiplied << true;
    QTest::newRow("on one colour, a rectangle taller than the text")
        << time << QRect(60, 5, 50, 27) << plain << true;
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
    if (cached) {
        // Kept in black, on the first plain colour where the row has one.
        Setup first;
        if (setup.plain.isValid())
            first.plain = QColor(240, 240, 240);
        // The image is thrown away; what counts is what the cache keeps. Transform, clip, opacity
        // and format are the defaults here, whatever the row sets. In the green row this drawing
        // is on (240, 240, 240) and the compared one on (200, 230, 200), so blended pixels reused
        // unchanged would show up as a mismatch.
        drawnFrom(cache, first, font, labelRect(font, 100, 20, text), text);
    }
    // Two images without any text would also be equal, which is why this reference is held against
    // the bare background at the end.
    const QImage expected = drawnByQt(setup, font, rect, text);
    QCOMPARE(drawnFrom(cache, setup, font, rect, text), expected);
    // Something was drawn, and not only the background.
    QVERIFY(expected != background(setup));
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
    // Still one entry: the one for the first font has not stayed beside the new one, although the
    // text is the same.
    QCOMPARE(cache.size(), 1);
    // Going back to the first font checks that the 16-pixel glyphs are not reused in their turn.
    QCOMPARE(drawnFrom(cache, Setup{}, designFont(), small, text),
             drawnByQt(Setup{}, designFont(), small, text));
}

// The generated main() creates the application object that fonts and painting need. The moc output
// is included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestLabelTextCache)
#include "tst_labeltextcache.moc"
