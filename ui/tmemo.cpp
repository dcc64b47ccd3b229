#include "ui/tmemo.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Distinct line texts whose row counts are kept; past that the memory starts afresh. Received
// lines differ only in node and temperature, so a few thousand cover a long run.
constexpr qsizetype MaxRememberedTexts = 4096;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// `line` holds as many graphemes as fit in its width. Unless it already ends at a blank, it is
// cut back to the blanks before the word it would break, so that the word starts the next line,
// unless that word alone fills the line from its start: only such a word is broken.
void endAtWordBoundary(QTextLine &line, const QString &text)
{
    const int start = line.textStart();
    const int end = start + line.textLength();
    if (end >= text.size() || end == start || isBlank(text[end - 1]) || isBlank(text[end]))
        return;
    int wordStart = end - 1;
    while (wordStart > start && !isBlank(text[wordStart - 1]))
        --wordStart;
    if (wordStart == start)
        return;
    int contentEnd = wordStart;
    while (contentEnd > start && isBlank(text[contentEnd - 1]))
        --contentEnd;
    // The line narrowed to the text before the blanks takes those blanks too, as a line takes
    // its trailing blanks, and ends where the word starts. A little slack covers a last glyph
    // that reaches past its advance; no glyph after a blank is that narrow.
    const qreal fit = line.cursorToX(contentEnd) - line.cursorToX(start);
    for (const qreal slack : {0.0, 0.5, 1.0, 2.0}) {
        line.setLineWidth(fit + slack);
        if (line.textStart() + line.textLength() >= wordStart)
            return;
    }
}

// Lays out `layout`, which holds `text` (a block's layout does not return its text), in lines at
// most `width` wide that break only at blanks, or inside a word that alone is wider than `width`,
// from x = `left` and y = 0 down, spaced as Qt's plain text layout spaces them. Qt's own wrapping
// breaks wherever Unicode allows a line break, which includes after the colon of "Temp:22.45"; here
// Qt may break anywhere and the line is then cut back to a blank.
void layOutAtWordBoundaries(QTextLayout &layout, const QString &text, qreal width, qreal left)
{
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        endAtWordBoundary(line, text);
        line.setPosition(QPointF(left, y));
        y += line.height();
        if (line.leading() < 0)
            y += std::ceil(line.leading());
    }
    layout.endLayout();
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isPrintableAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u' ' && c <= u'~'; });
}

// Where a one-line layout of `text` in `font` puts its glyphs, in order.
QList<QPointF> glyphPositions(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<QPointF> positions;
    for (const QGlyphRun &run : layout.glyphRuns())
        positions += run.positions();
    return positions;
}

// True when in `font` each ASCII digit can stand in for any other within printable ASCII text
// without moving a glyph: the same advance and bearings, and no kerning or ligature with a
// neighbour that tells them apart. Lines that differ only in their digits then wrap alike, and
// received lines, which differ mostly in their digits, share their remembered row counts.
bool digitsInterchangeable(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QChar zero(u'0');
    for (char16_t d = u'1'; d <= u'9'; ++d) {
        const QChar digit(d);
        if (!metrics.inFont(digit) ||
            metrics.horizontalAdvance(digit) != metrics.horizontalAdvance(zero) ||
            metrics.leftBearing(digit) != metrics.leftBearing(zero) ||
            metrics.rightBearing(digit) != metrics.rightBearing(zero))
            return false;
    }
    // Every digit beside every printable character on either side, then the same with zeros.
    QString pairs;
    for (char16_t d = u'0'; d <= u'9'; ++d) {
        for (char16_t other = u' '; other <= u'~'; ++other) {
            pairs += QChar(d);
            pairs += QChar(other);
        }
    }
    QString zeros = pairs;
    std::replace_if(zeros.begin(), zeros.end(), isAsciiDigit, zero);
    const QList<QPointF> positions = glyphPositions(pairs, font);
    return positions.size() == pairs.size() && positions == glyphPositions(zeros, font);
}

// The box's document layout: Qt's plain text layout with every block wrapped at word
// boundaries. Qt lays a block out itself where it sees fit (after an edit, say), and every
// caller reaches a block's rectangle through blockBoundingRect() before using its lines, so
// that is where a block that Qt laid out, or that is not laid out yet, is laid out again.
// A block laid out here is known by its wrap mode, which the box never uses itself.
class WordWrapLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        if (block.isValid())
            const_cast<WordWrapLayout *>(this)->wrapAtWordBoundaries(block);
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

private:
    void wrapAtWordBoundaries(const QTextBlock &block)
    {
        QTextLayout *layout = block.layout();
        if (layout->lineCount() > 0 && layout->textOption().wrapMode() == QTextOption::WrapAnywhere)
            return;
        // Qt's own lines are as wide as the space it lays the block out in; that width is not
        // public otherwise.
        ensureBlockLayout(block);
        if (layout->lineCount() == 0)
            return;
        const qreal width = layout->lineAt(0).width();
        layout->setTextOption(document()->defaultTextOption());
        layOutAtWordBoundaries(*layout, block.text(), width, document()->documentMargin());

        const int linesBefore = document()->lineCount();
        const_cast<QTextBlock &>(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
        if (document()->lineCount() != linesBefore)
            emit documentSizeChanged(documentSize());
    }
};

} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    doc->setDocumentLayout(new WordWrapLayout(doc));
    setDocument(doc);
    doc->setDefaultFont(font());

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The document layout does the wrapping; this mode only has to differ from the one it
    // marks its own blocks with.
    setWordWrapMode(QTextOption::WordWrap);
    setTabChangesFocus(true);
    setPlainText(QStringLiteral("Memo1"));

    connect(doc, &QTextDocument::contentsChange, this, [this] {
        if (!m_inserting)
            m_documentRows = -1;
    });
}

void TMemo::appendMonitorLine(const QString &text)
{
    m_pending.append(text);
    if (isVisible())
        insertPending();
    else if (m_pending.size() == 1)
        QMetaObject::invokeMethod(
            this, [this] { insertPending(); }, Qt::QueuedConnection);
}

void TMemo::insertPending() const
{
    if (m_pending.isEmpty())
        return;
    QScrollBar *scroll = verticalScrollBar();
    const bool followEnd = scroll->value() == scroll->maximum();

    // One insertion for all waiting lines: Qt then only marks their blocks for layout. The
    // cursor is placed on the last block, not moved there: a move lays out the block it leaves
    // and the one it reaches. An empty last block (after a final line break) ends where it
    // starts.
    QTextCursor cursor(document()->lastBlock());
    m_inserting = true;
    cursor.beginEditBlock();
    if (!cursor.block().text().isEmpty()) {
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertBlock();
    }
    cursor.insertText(m_pending.join(u'\n') + u'\n');
    cursor.endEditBlock();
    m_inserting = false;

    // Each appended line is a block of its own after the previous last line, so the rows grow
    // by the lines' own rows, unless a line held a line break of its own.
    forgetRowsIfStale();
    for (const QString &line : std::as_const(m_pending)) {
        if (m_documentRows < 0)
            break;
        if (line.contains(u'\n') || line.contains(u'\r') ||
            line.contains(QChar::ParagraphSeparator))
            m_documentRows = -1;
        else
            m_documentRows += rowsOf(line);
    }
    m_pending.clear();

    if (followEnd)
        scroll->setValue(scroll->maximum());
}

void TMemo::clearMonitor()
{
    m_pending.clear();
    clear();
    m_documentRows = 0;
}

void TMemo::showEvent(QShowEvent *event)
{
    insertPending();
    QPlainTextEdit::showEvent(event);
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

void TMemo::forgetRowsIfStale() const
{
    const qreal width = wrapWidth();
    const QFont font = document()->defaultFont();
    if (width == m_rowsWidth && font == m_rowsFont)
        return;
    m_rowsByText.clear();
    m_documentRows = -1;
    m_rowsWidth = width;
    if (font != m_rowsFont || !m_digitsChecked) {
        m_digitsInterchangeable = digitsInterchangeable(font);
        m_digitsChecked = true;
    }
    m_rowsFont = font;
}

int TMemo::rowsOf(const QString &text) const
{
    if (text.isEmpty())
        return 1;
    QString key = text;
    if (m_digitsInterchangeable && isPrintableAscii(text))
        std::replace_if(key.begin(), key.end(), isAsciiDigit, QChar(u'0'));
    const auto known = m_rowsByText.constFind(key);
    if (known != m_rowsByText.cend())
        return *known;

    QTextLayout layout(text, m_rowsFont);
    layout.setTextOption(document()->defaultTextOption());
    layout.setCacheEnabled(false);
    layOutAtWordBoundaries(layout, text, m_rowsWidth, 0);
    const int rows = std::max(1, layout.lineCount());
    if (m_rowsByText.size() >= MaxRememberedTexts)
        m_rowsByText.clear();
    m_rowsByText.insert(key, rows);
    return rows;
}

int TMemo::documentRows() const
{
    forgetRowsIfStale();
    if (m_documentRows >= 0)
        return m_documentRows;
    const QTextDocument *doc = document();
    int rows = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        rows += rowsOf(block.text());
    if (doc->lastBlock().text().isEmpty())
        --rows; // the empty line after a final line break, or the empty box's only line
    m_documentRows = rows;
    return rows;
}

int TMemo::monitorLineCount() const
{
    insertPending();
    return documentRows();
}
