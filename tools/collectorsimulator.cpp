#include "tools/collectorsimulator.h"

#include "core/encodeframe.h"
#include "core/fileerror.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int LowestHundredths = 1800;  // 18.00 degrees
constexpr int HighestHundredths = 3500; // 35.00 degrees

timespec addNs(timespec t, long long ns)
{
    ns += t.tv_nsec;
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return t;
}

} // namespace

CollectorSimulator::CollectorSimulator(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_random(m_options.seed != 0 ? m_options.seed : QRandomGenerator::global()->generate())
{
    for (int node = 0; node < m_options.nodes; ++node)
        m_hundredths.append(m_random.bounded(2000, 3001));
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this,
            [this] { m_options.flood ? floodLine() : sendFrame(); });
}

CollectorSimulator::~CollectorSimulator()
{
    removeLink();
}

bool CollectorSimulator::open(QString *error)
{
    m_line = PseudoTerminalPair::open(error);
    if (!m_line.master.isValid())
        return false;
    const QByteArray slave = QFile::encodeName(m_line.slavePath);

    const int opened = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        *error = u"cannot open "_s + m_line.slavePath + u": "_s + FileError::systemText(errno);
        return false;
    }
    // Raw from the start: a fresh pty echoes and edits lines, and an echo nobody reads would
    // fill the master's buffer while no program has the port open. Then let go: the program
    // refuses a port that another process holds open. The terminal lives on with its master
    // side and keeps these settings; what is written meanwhile waits in its buffer.
    termios raw{};
    if (tcgetattr(opened, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(opened, TCSANOW, &raw);
    }
    close(opened);
    // While nobody reads, the slave's buffer fills; bytes then fall on the floor, as they
    // would on a real line, instead of blocking the simulator.
    const int master = m_line.master.get();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    if (!m_options.link.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_options.link);
        struct stat info
        {
        };
        // A link left behind by an earlier run that was killed is replaced; anything else
        // under that name is not ours to remove.
        if (lstat(link.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            unlink(link.constData());
        if (symlink(slave.constData(), link.constData()) != 0) {
            *error = u"cannot create the link "_s + m_options.link + u": "_s +
                     FileError::systemText(errno);
            return false;
        }
        m_linkMade = true;
    }
    return true;
}

void CollectorSimulator::start()
{
    if (m_options.flood) {
        // Every millisecond, as much as the line takes: far more than any baud rate carries.
        m_frameTimer.start(1);
        return;
    }
    sendFrame();
    if (m_options.count == 0 || m_framesSent < m_options.count)
        m_frameTimer.start(m_options.intervalMs);
}

void CollectorSimulator::sendFrame()
{
    if (m_options.count > 0 && m_framesSent >= m_options.count)
        return;

    QByteArray frame = EncodeFrame(m_hundredths);
    ++m_framesSent;
    if (m_options.malformedEvery > 0 && m_framesSent % m_options.malformedEvery == 0)
        frame.back() = '&';

    if (m_options.splitMs > 0) {
        const qsizetype half = frame.size() / 2;
        writeLine(frame.first(half));
        const timespec pause = addNs({}, m_options.splitMs * 1'000'000LL);
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
        writeLine(frame.sliced(half));
    } else {
        writeLine(frame);
    }
    advanceTemperatures();

    if (m_options.noise)
        QTimer::singleShot(m_options.intervalMs / 2, Qt::PreciseTimer, this,
                           &CollectorSimulator::sendNoise);
    if (m_options.count > 0 && m_framesSent >= m_options.count)
        finishAfterLastFrame();
}

// Whole frames back to back until the line takes no more; the rest of a frame that only partly
// fitted goes first at the next turn, so that no frame is cut.
void CollectorSimulator::floodLine()
{
    for (;;) {
        if (m_floodRest.isEmpty()) {
            if (m_options.count > 0 && m_framesSent >= m_options.count) {
                finishAfterLastFrame();
                return;
            }
            m_floodRest = EncodeFrame(m_hundredths);
            ++m_framesSent;
            advanceTemperatures();
        }
        const ssize_t written =
            write(m_line.master.get(), m_floodRest.constData(), size_t(m_floodRest.size()));
        if (written <= 0)
            return; // the line's buffer is full
        m_floodRest.remove(0, written);
    }
}

void CollectorSimulator::finishAfterLastFrame()
{
    m_frameTimer.stop();
    // A whole interval later, so that a reader has seen the last frame and its noise.
    QTimer::singleShot(qMax(50, m_options.intervalMs), this, &CollectorSimulator::finished);
}

void CollectorSimulator::sendNoise()
{
    QByteArray noise(m_random.bounded(1, 17), Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(m_random.bounded(256));
    writeLine(noise);
}

void CollectorSimulator::advanceTemperatures()
{
    // A slow random walk of at most 0.05 degrees a frame, kept within the plausible range.
    for (int &value : m_hundredths)
        value = qBound(LowestHundredths, value + m_random.bounded(-5, 6), HighestHundredths);
}

void CollectorSimulator::writeLine(const QByteArray &bytes)
{
    if (m_options.baud <= 0) {
        [[maybe_unused]] const auto written =
            write(m_line.master.get(), bytes.constData(), size_t(bytes.size()));
        return;
    }
    // Ten bit times a byte: start bit, eight data bits, stop bit.
    const long long byteNs = 10'000'000'000LL / m_options.baud;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (const char byte : bytes) {
        [[maybe_unused]] const auto written = write(m_line.master.get(), &byte, 1);
        due = addNs(due, byteNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }
}

void CollectorSimulator::removeLink()
{
    if (!m_linkMade)
        return;
    m_linkMade = false;
    // Only while it still points at this run's terminal: a later run may have taken the name.
    const QByteArray link = QFile::encodeName(m_options.link);
    char target[4096] = {};
    const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
    if (length > 0 && QFile::decodeName(QByteArray(target, length)) == m_line.slavePath)
        unlink(link.constData());
}
