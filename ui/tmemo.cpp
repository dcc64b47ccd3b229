#include "ui/tmemo.h"

#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {

// Row count of a block, remembered with the block until its text or the wrap width changes.
// Counting runs once per received frame over up to ~500 lines, nearly all of them unchanged.
class RowCache : public QTextBlockUserData
{
public:
    RowCache(int revision, qreal width, int rows) : revision(revision), width(width), rows(rows) {}

    int revision = 0;
    qreal width = 0;
    int rows = 1;
};

} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Words wider than the box are broken rather than cut off, as the platform's edit box does.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setPlainText(QStringLiteral("Memo1"));
}

void TMemo::appendMonitorLine(const QString &text)
{
    QScrollBar *scroll = verticalScrollBar();
    const bool followEnd = scroll->value() == scroll->maximum();

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.insertBlock();
    cursor.endEditBlock();

    if (followEnd)
        scroll->setValue(scroll->maximum());
}

void TMemo::clearMonitor()
{
    clear();
}

qreal TMemo::wrapWidth() const
{
    // The viewport's width as the scroll area will lay it out; computed from the styles' metrics
    // because a box that was never shown has not laid out its viewport yet.
    const QStyle *s = style();
    int viewport = width() - 2 * frameWidth();
    viewport -= s->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    if (s->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
        viewport -= s->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this);
    const QMargins margins = viewportMargins();
    viewport -= margins.left() + margins.right();
    return viewport - 2 * document()->documentMargin();
}

int TMemo::rowsOf(const QTextBlock &block, qreal width) const
{
    auto *cache = static_cast<RowCache *>(block.userData());
    if (cache && cache->revision == block.revision() && cache->width == width)
        return cache->rows;

    int rows = 1;
    const QString text = block.text();
    if (!text.isEmpty()) {
        QTextLayout layout(text, document()->defaultFont());
        layout.setTextOption(document()->defaultTextOption());
        layout.setCacheEnabled(false);
        layout.beginLayout();
        rows = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            ++rows;
        }
        layout.endLayout();
    }
    // The user data belongs to the block; storing it does not change the text.
    const_cast<QTextBlock &>(block).setUserData(new RowCache(block.revision(), width, rows));
    return rows;
}

int TMemo::monitorLineCount() const
{
    const QTextDocument *doc = document();
    const qreal width = wrapWidth();
    int rows = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        rows += rowsOf(block, width);
    if (doc->lastBlock().text().isEmpty())
        --rows; // the empty line after a final line break, or the empty box's only line
    return rows;
}
