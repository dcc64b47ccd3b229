#pragma once

#include <QList>
#include <QTimer>

class PseudoTerminal;

// A collector: the same frame four times a second, so that every tick has a fresh reading.
class FrameFeeder
{
public:
    FrameFeeder();
    FrameFeeder(const FrameFeeder &) = delete;
    FrameFeeder &operator=(const FrameFeeder &) = delete;

    // Readings in hundredths of a degree, node 1 first.
    void start(const PseudoTerminal *line, const QList<int> &readings);
    void setReadings(const QList<int> &readings) { m_readings = readings; }
    void stop();

private:
    QTimer m_timer;
    const PseudoTerminal *m_line = nullptr;
    QList<int> m_readings;
};
