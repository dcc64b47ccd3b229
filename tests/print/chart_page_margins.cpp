// Measures where the chart landed on a printed page: reads the page rendered to an image
// (pdftoppm), finds the chart, and prints its margins in percent of the printable area.
//   chart_page_margins PAGE.png DPI UNPRINTABLE_LEFT TOP RIGHT BOTTOM
// The unprintable margins are in points, for the sheet as it lies in the image. A landscape page
// comes out on an upright sheet turned a quarter turn anticlockwise; it is turned back, so the
// margins printed are always the page's own (left, top, right, bottom as the chart is read).
// Output: "<portrait|landscape> LEFT TOP RIGHT BOTTOM", or a reason and exit status 1.
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QRect>
#include <QTextStream>
#include <QTransform>

#include <cstdlib>
#include <optional>

namespace {

bool isPaper(QRgb c)
{
    return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240;
}

// The chart's border colour, RGB(128, 0, 255), as the PDF renderer gives it back.
bool isBorder(QRgb c)
{
    return std::abs(qRed(c) - 128) < 40 && qGreen(c) < 50 && qBlue(c) > 215;
}

template <typename Pred> QRect boundingBox(const QImage &image, Pred pred)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (pred(line[x]))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

struct Placement
{
    bool turned = false;
    QRect chart;
    QRect border;
};

// The chart is wider than tall, so a box taller than wide is a chart turned on its side.
std::optional<Placement> findChart(QImage &page, QMarginsF &unprintable)
{
    Placement p;
    p.chart = boundingBox(page, [](QRgb c) { return !isPaper(c); });
    if (p.chart.isEmpty())
        return std::nullopt;
    if (p.chart.height() > p.chart.width()) {
        // Undo the anticlockwise quarter turn; the sheet's margins go round with it.
        page = page.transformed(QTransform().rotate(90));
        unprintable = QMarginsF(unprintable.bottom(), unprintable.left(), unprintable.top(),
                                unprintable.right());
        p.turned = true;
        p.chart = boundingBox(page, [](QRgb c) { return !isPaper(c); });
    }
    p.border = boundingBox(page, isBorder);
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc != 7) {
        out << "usage: chart_page_margins PAGE.png DPI LEFT TOP RIGHT BOTTOM\n";
        return 2;
    }
    QImage page(QString::fromLocal8Bit(argv[1]));
    if (page.isNull()) {
        out << "cannot read " << argv[1] << '\n';
        return 1;
    }
    page = page.convertToFormat(QImage::Format_RGB32);
    const double pixelsPerPoint = std::atof(argv[2]) / 72.0;
    QMarginsF unprintable(std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]),
                          std::atof(argv[6]));
    const bool sheetUpright = page.height() > page.width();

    const std::optional<Placement> found = findChart(page, unprintable);
    if (!found || found->border.isEmpty()) {
        out << "no chart on the page\n";
        return 1;
    }
    // The border starts at the chart's top left corner and the shadow lies right of and below
    // it; a chart turned the wrong way round or mirrored has the border elsewhere.
    const QPoint offset = found->border.topLeft() - found->chart.topLeft();
    if (offset.manhattanLength() > 3 || found->border.right() >= found->chart.right() ||
        found->border.bottom() >= found->chart.bottom()) {
        out << "the chart is not upright: border " << found->border.x() << ',' << found->border.y()
            << " in chart " << found->chart.x() << ',' << found->chart.y() << '\n';
        return 1;
    }

    const QRectF printable = QRectF(page.rect()).marginsRemoved(unprintable * pixelsPerPoint);
    // A pixel box's right and bottom are the last pixels inside it.
    const QRectF chart(QPointF(found->chart.left(), found->chart.top()),
                       QPointF(found->chart.right() + 1, found->chart.bottom() + 1));
    const double left = (chart.left() - printable.left()) / printable.width() * 100;
    const double right = (printable.right() - chart.right()) / printable.width() * 100;
    const double top = (chart.top() - printable.top()) / printable.height() * 100;
    const double bottom = (printable.bottom() - chart.bottom()) / printable.height() * 100;
    const bool landscape = sheetUpright == found->turned;
    out << (landscape ? "landscape" : "portrait") << Qt::fixed << qSetRealNumberPrecision(1) << ' '
        << left << ' ' << top << ' ' << right << ' ' << bottom << '\n';
    return 0;
}
