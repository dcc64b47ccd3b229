/*
 * Sends from a repeating timer, so the test's event loop must run; the first frame comes 250 ms
 * after start(), and changed readings go out at the next tick.
 */
#include "tests/framefeeder.h"

#include "core/encodeframe.h"
#include "tests/pseudoterminal.h"

FrameFeeder::FrameFeeder()
{
    m_timer.setInterval(250);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_line)
            m_line->write(EncodeFrame(m_readings));
    });
}

void FrameFeeder::start(const PseudoTerminal *line, const QList<int> &readings)
{
    m_line = line;
    m_readings = readings;
    m_timer.start();
}

void FrameFeeder::stop()
{
    m_timer.stop();
    m_line = nullptr;
}
