// The floor for the program's CPU time: a minimal Qt Widgets window of the program's size whose
// only work is what the window must do at the least each second with 50 nodes: one reading
// per line added and the 60-sample window of 50 one-pixel lines drawn with QPainter onto a
// plain back wall, nothing else on screen, no port, no file. bench_program_cpu.sh measures it
// beside the program.
#include "bench/benchchartsupport.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <vector>

namespace {

constexpr int Lines = 50;
constexpr int Window = 60;

class Lines50 : public QWidget
{
public:
    Lines50()
    {
        setWindowTitle(QStringLiteral("bench_program_floor"));
        setFixedSize(796, 462);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_readings.resize(Lines);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(1000);
    }

private:
    void tick()
    {
        for (int i = 0; i < Lines; ++i) {
            auto &r = m_readings[std::size_t(i)];
            r.push_back(BenchChart::reading(i, m_x));
            if (r.size() > Window)
                r.pop_front();
        }
        ++m_x;
        update(m_plot);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(m_plot, QColor(200, 200, 230));
        for (int i = 0; i < Lines; ++i) {
            const auto &r = m_readings[std::size_t(i)];
            m_polygon.clear();
            for (std::size_t k = 0; k < r.size(); ++k) {
                m_polygon.append(
                    QPoint(m_plot.left() + int(k) * m_plot.width() / Window,
                           m_plot.bottom() - int((r[k] + 20) * m_plot.height() / 100)));
            }
            p.setPen(QColor::fromHsv(i * 7 % 360, 255, 200));
            p.drawPolyline(m_polygon);
        }
    }

    QTimer m_timer;
    QRect m_plot{240, 40, 409, 370};
    long m_x = 0;
    std::vector<std::deque<double>> m_readings;
    QPolygon m_polygon;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Lines50 window;
    window.show();
    return application.exec();
}
