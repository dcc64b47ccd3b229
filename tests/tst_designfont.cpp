#include "chart/designfont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The design's families as the design names them, with none left out.
QFont designListedFont()
{
    QFont font;
    font.setFamilies({u"宋体"_s, u"SimSun"_s, u"WenQuanYi Zen Hei"_s});
    font.setPixelSize(12);
    return font;
}

QImage drawn(const QFont &font, const QString &text)
{
    QImage image(240, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

} // namespace

class TestDesignFont : public QObject
{
    Q_OBJECT

private slots:
    void namesOnlyInstalledFamiliesInTheDesignOrder();
    void drawsAsTheDesignListDoes_data();
    void drawsAsTheDesignListDoes();
};

// Naming a family the font database lacks sends Qt to fontconfig for substitutes first, so the
// font names only installed ones; where none is installed it keeps the whole list for Qt's own
// substitutes.
void TestDesignFont::namesOnlyInstalledFamiliesInTheDesignOrder()
{
    const QStringList families = designFont().families();
    const QStringList design = designListedFont().families();
    const QStringList installed = QFontDatabase::families();
    const bool anyInstalled = std::ranges::any_of(design, [&](const QString &family) {
        return installed.contains(family, Qt::CaseInsensitive);
    });
    if (!anyInstalled) {
        QCOMPARE(families, design);
        return;
    }
    QVERIFY(!families.isEmpty());
    qsizetype at = -1;
    for (const QString &family : families) {
        QVERIFY2(installed.contains(family, Qt::CaseInsensitive), qPrintable(family));
        const qsizetype next = design.indexOf(family);
        QVERIFY2(next > at, qPrintable(family)); // one of the design's, in its order
        at = next;
    }
    QCOMPARE(designFont().pixelSize(), 12);
    QVERIFY(!designFont().bold());
}

void TestDesignFont::drawsAsTheDesignListDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::newRow("caption") << u"保存数据为文本文档"_s << false;
    QTest::newRow("port and baud") << u"COM1 115200"_s << false;
    QTest::newRow("mixed, bold") << u"温度曲线 (℃) 1-50"_s << true;
}

// The font Qt settles on, and every pixel it draws, are those of the design's whole list.
void TestDesignFont::drawsAsTheDesignListDoes()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFont font = designFont();
    QFont listed = designListedFont();
    font.setBold(bold);
    listed.setBold(bold);
    QCOMPARE(QFontInfo(font).family(), QFontInfo(listed).family());
    QCOMPARE(QFontInfo(font).pixelSize(), QFontInfo(listed).pixelSize());
    QCOMPARE(drawn(font, text), drawn(listed, text));
}

QTEST_MAIN(TestDesignFont)
#include "tst_designfont.moc"
