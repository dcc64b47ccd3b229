#pragma once

#include "history/historycolumnraster.h"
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
    // Rows were appended: a view that showed the live end moves along with it.
    void dataAppended();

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
    void layerChanged() { invalidate(); }

    // One paint routine for the screen, the PNG export, the PDF report and the printer.
    void render(QPainter &painter, const QRect &target, const RenderOptions &options) const;
    void render(QPainter &painter, const QRect &target) const;
    // The view at its on-screen size in device pixels.
    QImage toImage() const;
    // The report's picture: the chart at its on-screen size, the title above and the legend
    // below added to its height; no selection.
    QImage toReportImage(const QString &title) const;
    static RenderOptions reportOptions(const QString &title);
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
    QRect plotRectFor(const QRect &target) const;
    std::pair<double, double> dataSpan() const;
    std::pair<double, double> autoRange() const;
    void drawTimeAxis(QPainter &painter, const QRect &plot) const;
    void drawValueAxis(QPainter &painter, const QRect &plot, double low, double high) const;
    void drawLines(QPainter &painter, const QRect &plot, double low, double high) const;
    void drawCrosshair(QPainter &painter, const QRect &plot) const;
    void clampView();
    // Something the chart shows has changed: the next paint draws it anew.
    void invalidate();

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

    // The chart as last drawn, without the crosshair, and the m_version it shows.
    QImage m_cache;
    // The lines' pixels while drawing, kept so that a redraw reuses its memory.
    mutable HistoryColumnRaster m_raster;
    quint64 m_version = 0;
    quint64 m_cacheVersion = 0;
};
