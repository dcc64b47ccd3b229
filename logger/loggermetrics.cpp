/*
 * Keeps the logger's counters and each node's latest reading, and renders them as Prometheus text.
 * frameReceived() stores values with their arrival time, and exposition() writes the reading
 * families followed by the single-value metrics. Connection states and the MQTT drop count are not
 * kept here but come in with the Status at each call.
 */
#include "logger/loggermetrics.h"

#include <QLocale>

#include <string_view>

namespace {

// Shortest text that reads back as the same double; Prometheus takes the C form.
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Writes the two header lines that stand once before a metric's samples. The help text goes in
// unescaped, so it must hold no backslash or line break.
void family(QByteArray &text, std::string_view name, std::string_view type, std::string_view help)
{
    text.append("# HELP ").append(name).append(' ').append(help).append('\n');
    text.append("# TYPE ").append(name).append(' ').append(type).append('\n');
}

void sample(QByteArray &text, std::string_view name, std::string_view type, std::string_view help,
            const QByteArray &value)
{
    family(text, name, type, help);
    text.append(name).append(' ').append(value).append('\n');
}

// Ends in the space that separates the label from the value: node 3 gives {node="3"} and a blank.
QByteArray nodeLabel(int node)
{
    return "{node=\"" + QByteArray::number(node) + "\"} ";
}

} // namespace

void LoggerMetrics::frameReceived(const AcquisitionState &state, int nodes, Clock::time_point at)
{
    ++m_frames;
    // Slots are numbered from 1 like the nodes, and MaxNodes bounds the index. A node beyond a
    // short frame keeps its old reading: after frames of 3 and then 2 nodes, node 3 is still
    // reported, with a growing age.
    for (int k = 1; k <= nodes && k <= MaxNodes; ++k)
        m_readings[std::size_t(k)] = Reading{state.NodeTemps[std::size_t(k)], at};
}

QByteArray LoggerMetrics::readingFamilies(Clock::time_point now) const
{
    // Collected apart because the samples of one metric must stay together under its header, while
    // a single walk yields both.
    QByteArray temperatures;
    QByteArray ages;
    for (int k = 1; k <= MaxNodes; ++k) {
        const std::optional<Reading> &reading = m_readings[std::size_t(k)];
        if (!reading)
            continue;
        // Fractional seconds: 1500 ms become 1.5. now must come from the same clock as the stored
        // arrival times.
        const std::chrono::duration<double> age = now - reading->at;
        temperatures.append("multitemp_temperature_celsius" + nodeLabel(k) +
                            number(reading->celsius) + '\n');
        ages.append("multitemp_reading_age_seconds" + nodeLabel(k) + number(age.count()) + '\n');
    }
    QByteArray text;
    // The headers are written even when no node has reported yet.
    family(text, "multitemp_temperature_celsius", "gauge",
           "Latest reading of each node that sent one.");
    text.append(temperatures);
    family(text, "multitemp_reading_age_seconds", "gauge",
           "Seconds since each node's latest reading arrived.");
    text.append(ages);
    return text;
}

QByteArray LoggerMetrics::exposition(const Status &status, Clock::time_point now) const
{
    QByteArray text = readingFamilies(now);
    sample(text, "multitemp_port_up", "gauge", "1 while the serial port is open, else 0.",
           QByteArray::number(int(status.portUp)));
    sample(text, "multitemp_frames_total", "counter", "Frames received from the collector.",
           QByteArray::number(m_frames));
    sample(text, "multitemp_bad_bytes_total", "counter",
           "Bytes received in chunks that held no frame.", QByteArray::number(m_badBytes));
    sample(text, "multitemp_lines_written_total", "counter", "Lines appended to the data file.",
           QByteArray::number(m_linesWritten));
    sample(text, "multitemp_lines_lost_total", "counter",
           "Lines that could not be written to the data file.", QByteArray::number(m_linesLost));
    sample(text, "multitemp_mqtt_connected", "gauge",
           "1 while connected to the MQTT broker, else 0 (always 0 without MQTT).",
           QByteArray::number(int(status.mqttConnected)));
    sample(text, "multitemp_mqtt_dropped_total", "counter",
           "MQTT messages dropped from the full queue while the broker was away.",
           QByteArray::number(status.mqttDropped));
    return text;
}
