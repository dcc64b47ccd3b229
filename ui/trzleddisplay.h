#pragma once

#include "core/acquisitionviews.h"

#include <QFrame>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// A dot-matrix LED text display: each character is a 5 x 7 pattern of square dots in a cell six
// dots wide whose sixth column stays dark. The text is right-aligned and never scrolls; cells
// without a character, and characters without a pattern, show every dot unlit. A text longer
// than the display's cells is shown whole, in smaller dots.
class TRzLEDDisplay : public QFrame, public AcquisitionClockView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRzLEDDisplay)

public:
    // Seven rows of five dots; bit 4 of a row is the leftmost dot.
    using Pattern = std::array<std::uint8_t, 7>;

    static constexpr int DotColumns = 5;
    static constexpr int CellColumns = 6;
    static constexpr int DotRows = 7;
    // Centre-to-centre distance of two dots at 96 dpi; the cell count follows from it.
    static constexpr int DesignDotPitch = 3;

    static constexpr QRgb LitColor = qRgb(0, 255, 0);
    static constexpr QRgb UnlitColor = qRgb(0, 51, 0);

    explicit TRzLEDDisplay(QWidget *parent = nullptr);

    void setText(const QString &text);
    void showClock(const QString &text) override { setText(text); }
    QString text() const { return m_text; }

    // What a screen reader calls the display; its accessible name is this label followed by the
    // text shown, so that it says what the display shows.
    void setAccessibleLabel(const QString &label);

    // Whole cells the display holds at its design dot pitch and current size.
    int cellCount() const;
    // Cells drawn for the current text: cellCount(), or one per character when the text is
    // longer, so that the whole text is always shown in cells narrowed to fit.
    int shownCellCount() const;

    // The pattern of a character, or nothing when the display has none for it.
    static std::optional<Pattern> patternFor(QChar character);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the cells stand, in device pixels at a device pixel ratio.
    struct Cells
    {
        QRect device; // the contents rectangle
        int pitch = 0;
        int dot = 0;
        int count = 0;
        int right = 0; // one past the rightmost cell
        int top = 0;

        QRect cellRect(int cell) const; // cell 0 is the rightmost
    };
    Cells cellsAt(qreal ratio) const;
    void updateChangedCells(const QString &before);
    void updateAccessibleName();

    QString m_text;
    QString m_accessibleLabel;
};
