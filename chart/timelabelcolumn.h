#pragma once

#include <QString>
#include <QStringView>

#include <bit>
#include <cstdint>
#include <deque>
#include <vector>

// Equal as stored, not as compared: -0.0 differs from 0.0 and a NaN matches itself, so a value
// counts as kept only if it comes back in these very bits.
inline bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// An append-only column of (x, label) pairs. The chart keeps one that all node series share,
// because a tick gives every series the same x and the same time text: storing them once per
// tick instead of once per point is what keeps a week of 50 series within memory.
//
// Both halves are stored compactly for the way the ticks fill them, with a general form for
// anything else, so every pair comes back exactly as it was appended:
// - x: runs in which x grows by exactly 1 from entry to entry (the tick index) cost nothing
//   per entry; any other x starts a run of its own.
// - labels: a time text is a shape (its characters with every ASCII digit written as '0') and
//   the number its digits spell. A handful of shapes serve a whole run, so an entry holds only
//   that number, in 3 bytes. A label with more than 7 digits, or of a shape beyond the first
//   MaxShapes, is kept whole. Keeping the text, not the time it came from, means a label reads
//   exactly as it did at its tick whatever the regional settings say by the time it is drawn.
class TimeLabelColumn
{
public:
    // Distinct label shapes kept per column; past that, labels are kept whole.
    static constexpr int MaxShapes = 256;

    TimeLabelColumn() = default;
    TimeLabelColumn(const TimeLabelColumn &) = delete;
    TimeLabelColumn &operator=(const TimeLabelColumn &) = delete;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // Takes a QString, not a view, so that a tick's label handed to every series can be
    // recognised by its shared data without comparing characters.
    void append(double x, const QString &label);
    void clear();

    double x(qsizetype index) const;
    QString label(qsizetype index) const;
    bool hasLabel(qsizetype index) const;
    bool matches(qsizetype index, double x, const QString &label) const;

    // Binary searches over [from, to), whose x values must ascend: the first index whose x is
    // not less than (lowerBound) or greater than (upperBound) the value; `to` if there is none.
    qsizetype lowerBound(qsizetype from, qsizetype to, double value) const;
    qsizetype upperBound(qsizetype from, qsizetype to, double value) const;

    // Entries whose label or x did not fit the compact form (for the tests and benchmarks).
    qsizetype wholeLabelCount() const { return static_cast<qsizetype>(m_wholeLabels.size()); }
    qsizetype xRunCount() const { return static_cast<qsizetype>(m_xRuns.size()); }

private:
    struct XRun
    {
        qsizetype first = 0;
        double x = 0;
    };
    // Shape -1: the labels of the run are kept whole in m_wholeLabels.
    struct LabelRun
    {
        qsizetype first = 0;
        int shape = -1;
    };
    struct WholeLabel
    {
        qsizetype index = 0;
        QString text;
    };

    static constexpr int MaxDigits = 7;

    void appendX(double x);
    void appendLabel(const QString &label);
    int shapeOf(const QString &label, std::uint32_t &digits);
    const LabelRun &labelRunAt(qsizetype index) const;
    std::uint32_t digitsAt(qsizetype index) const;

    qsizetype m_size = 0;
    std::vector<XRun> m_xRuns;
    std::vector<LabelRun> m_labelRuns;
    std::vector<QString> m_shapes;
    // Three bytes per entry, least significant first; unused (zero) in whole-label runs.
    std::deque<std::uint8_t> m_digits;
    std::vector<WholeLabel> m_wholeLabels;
    // The label of the newest entry, as given.
    QString m_lastLabel;
};
