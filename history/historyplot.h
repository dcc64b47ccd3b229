#pragma once

#include "history/historycolumnraster.h"
#include "history/historyplotcache.h"
#include "history/historyplotlayer.h"
#include "history/historystore.h"

#include <QImage>
#include <QWidget>

#include <bitset>
#include <optional>
#include <vector>

// The chart of the history: one line per node in the palette's order against wall-clock time.
// It draws only what a pixel column can show (first, min, max and last of each column, taken
// from the stores' pyramids), so a redraw costs about the same at any zoom. Wheel zooms around
// the cursor, dragging pans, double-click or Home fits everything, Shift-drag selects a range.
class HistoryPlotFrame;

class HistoryPlot : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryPlot)

public:
    // What a render shows besides the lines. The screen: the selection and the crosshair; a
    // picture for a report: a title, the value unit and a legend of the shown nodes instead.
    struct RenderOptions
    {
        bool crosshair = false;
        bool selection = true;
        QString title; // none when empty
        bool unit = false;
        bool legend = false;
    };

    struct Readout
    {
        qint64 time = 0;
        std::vector<std::pair<int, Hundredths>> values; // shown nodes with a reading
    };

    explicit HistoryPlot(QWidget *parent = nullptr);

    // A value axis label for a tick at `value` on an axis stepping by `step`: as many decimals
    // as the step has (57.5 on a 2.5 axis, not 58), and no "-0".
    static QString valueAxisText(double value, double step);

    // The files to draw; keeps the view unless it shows nothing yet.
    void setStores(std::vector<const HistoryStore *> stores);
    // Rows were appended: a view that showed the live end moves along with it. Only the
    // columns the new rows change are drawn again where the rest of the chart only moved.
    void dataAppended();
    // Rows held before were replaced (a file read afresh): drawn anew, and followed as above.
    void dataRewritten();

    void setNodeVisible(int node, bool visible);
    bool isNodeVisible(int node) const;
    void setFixedRange(bool fixed);
    bool isFixedRange() const { return m_fixedRange; }

    void fitAll();
    void setTimeRange(double from, double to);
    double viewFrom() const { return m_from; }
    double viewTo() const { return m_to; }
    // Zooms by `factor` (below 1: closer) keeping `anchor` (a time) where it is.
    void zoom(double factor, double anchor);
    void panByPixels(double dx);
    bool isAtLiveEnd() const;
    // Shows the last `span` seconds up to the newest row; the view then moves along with new
    // rows until it is moved away.
    void showLiveEnd(double span);

    std::optional<std::pair<qint64, qint64>> selection() const;
    void setSelection(qint64 from, qint64 to);
    void clearSelection();

    // The value axis now in use, in degrees.
    std::pair<double, double> valueRange() const;
    // Where the lines are drawn inside a widget of this size.
    QRect plotRect() const { return plotRectFor(rect()); }
    double timeAtX(double x) const;
    double xOfTime(double time) const;
    std::optional<Readout> readoutAt(double time) const;
    // The readings under the mouse, or none when it is not over the lines.
    std::optional<Readout> cursorReadout() const;

    // Drawn under the lines from now on (nullptr: nothing); it must outlive the plot or be
    // taken away first. layerChanged() when what it draws has changed.
    void setLayer(const HistoryPlotLayer *layer);
    void layerChanged();

    // One paint routine for the screen, the PNG export, the PDF report and the printer.
    void render(QPainter &painter, const QRect &target, const RenderOptions &options) const;
    void render(QPainter &painter, const QRect &target) const;
    // The view at its on-screen size in device pixels.
    QImage toImage() const;
    // The report's picture: the chart at its on-screen size, the title above and the legend
    // below added to its height; no selection.
    QImage toReportImage(const QString &title) const;
    static RenderOptions reportOptions(const QString &title);
    // How often the screen's picture was drawn whole rather than by the columns that changed.
    quint64 wholeRedraws() const { return m_wholeRedraws; }
    // The nodes drawn now, with their colours.
    std::vector<std::pair<int, QColor>> shownNodes() const;

signals:
    void selectionChanged();
    void viewChanged();
    // The mouse moved over the lines or left them: cursorReadout() tells what it reads now.
    void cursorMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where times are drawn: column c of the time axis starts at anchor + c * secondsPerPixel
    // and the plot's left edge shows column `offset`. Following a live file moves the view by
    // its new seconds and the drawing by the whole columns they add up to, so that a redraw and
    // a picture moved by whole pixels agree exactly.
    struct Mapping
    {
        double anchor = 0;
        double secondsPerPixel = 1;
        qint64 offset = 0;
        double from() const { return anchor + double(offset) * secondsPerPixel; }
        double to(int width) const { return anchor + double(offset + width) * secondsPerPixel; }
    };
    struct SegmentPlan
    {
        const HistoryStore *store = nullptr;
        HistoryStore::Segment segment;
        HistoryStore::Segment rows; // in view, with one more at each edge
        bool columns = false;       // drawn per pixel column rather than row by row
    };

    QRect plotRectFor(const QRect &target) const;
    Mapping mappingFor(const QRect &plot) const;
    std::pair<double, double> dataSpan() const;
    std::pair<double, double> autoRange(const Mapping &mapping, int width) const;
    // The segments drawn, of the first rowLimits[i] rows of store i (all rows when empty).
    std::vector<SegmentPlan> segmentPlans(const Mapping &mapping, int width,
                                          const std::vector<qint64> &rowLimits = {}) const;
    void paintUnderLines(QPainter &painter, const QRect &area, const HistoryPlotFrame &frame,
                         const QRect &plot, const RenderOptions &options, const Mapping &mapping,
                         std::pair<double, double> range) const;
    void paintOverLines(QPainter &painter, const QRect &plot, const RenderOptions &options) const;
    void drawTimeAxis(QPainter &painter, const QRect &plot, const Mapping &mapping) const;
    void drawValueAxis(QPainter &painter, const QRect &plot, double low, double high) const;
    // With `zones`, only what lands in those columns is drawn, exactly as a whole redraw draws
    // it; false where that cannot be promised.
    bool drawLines(QPainter &painter, const QRect &plot, double low, double high,
                   const Mapping &mapping, const std::vector<QRect> *zones = nullptr) const;
    void drawCrosshair(QPainter &painter, const QRect &plot) const;
    void clampView();
    // The view was set by other means than following: times are drawn from its start again.
    void viewSet();
    // Something the chart shows has changed: the next paint draws it anew.
    void invalidate();
    HistoryPlotCache::View currentView() const;
    // Brings the picture up to date with appended rows by drawing only what they changed;
    // false where that would not give what a whole redraw gives.
    bool drawAppended();
    std::optional<std::vector<QRect>> staleZones(const HistoryPlotCache::View &drawn,
                                                 const HistoryPlotCache::View &now) const;
    std::optional<qint64> firstAppendedTime(const std::vector<qint64> &rows) const;
    std::optional<int> keptColumnsAgree(const Mapping &before, const std::vector<qint64> &rows,
                                        const Mapping &now, int rightFrom, bool moved) const;

    std::vector<const HistoryStore *> m_stores;
    const HistoryPlotLayer *m_layer = nullptr;
    std::bitset<MaxNodes + 1> m_hidden;
    bool m_fixedRange = false;
    double m_from = 0;
    double m_to = 60;
    double m_dataEnd = 0;
    bool m_hasView = false;

    enum class Drag
    {
        None,
        Pan,
        Select
    };
    Drag m_drag = Drag::None;
    QPointF m_pressPos;
    double m_pressFrom = 0;
    double m_pressTo = 0;
    double m_selectAnchor = 0;
    double m_selectFrom = 0;
    double m_selectTo = 0;
    bool m_hasSelection = false;
    double m_cursorX = -1;
    double m_cursorY = -1;

    // Widths of the axis texts in the plot's font, as laying them out costs at every redraw.
    struct TextWidths
    {
        int valueLabel = 0;
        int lineHeight = 0;
        int seconds = 0;
        int minutes = 0;
        int date = 0;
    };
    void measureTexts();

    TextWidths m_textWidths;
    double m_anchor = 0; // see Mapping
    // The chart as last drawn, without the crosshair, and what it shows.
    HistoryPlotCache m_cache;
    // The lines' pixels while drawing, kept so that a redraw reuses its memory.
    mutable HistoryColumnRaster m_raster;
    quint64 m_version = 0;
    quint64 m_wholeRedraws = 0;
};
