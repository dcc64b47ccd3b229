#pragma once

#include "core/acquisitionviews.h"

#include <QFont>
#include <QHash>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

// The receive monitor: a multi-line text box with a vertical scroll bar that wraps long lines
// at word boundaries (blanks), breaking inside a word only when that word alone is wider than
// the box. The program appends lines to it whether it is shown or not; the user may type,
// select and copy.
//
// Appending is cheap while the box is hidden: lines wait in a list and go into the document in
// one insertion when they are counted, when the box is shown or at the next turn of the event
// loop, and the document lays out only what the box shows, once it shows it. The displayed
// row count comes from the same wrapping applied to each line's text, remembered per text, and
// per text with its digits as zeros where the font makes all digits alike, so that the received
// lines, which differ mostly in their digits, are laid out for counting only now and then.
class TMemo : public QPlainTextEdit, public AcquisitionMonitorView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMemo)

public:
    explicit TMemo(QWidget *parent = nullptr);

    // Adds `text` as a line of its own after everything in the box, typed text included,
    // without moving the user's caret or selection.
    void appendMonitorLine(const QString &text) override;

    // Lines as the box displays them: a wrapped line counts once per row it fills, and the
    // empty line after a final line break does not count. Valid while the box is hidden; brings
    // the document up to date with the lines appended so far.
    int monitorLineCount() const override;
    void clearMonitor() override;

    // The width text is wrapped at, in pixels; does not need the box to have been shown.
    qreal wrapWidth() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Rows that `text` fills as one line of the box, at the width and font the remembered rows
    // are for: callers run forgetRowsIfStale() once before counting a batch of lines.
    int rowsOf(const QString &text) const;
    void insertPending() const;
    int documentRows() const;
    void forgetRowsIfStale() const;

    // Appended lines not yet in the document, in order.
    mutable QStringList m_pending;
    // Displayed rows of the document, or -1 when they must be counted again (after any change
    // that was not an append, such as the user's typing).
    mutable int m_documentRows = -1;
    mutable bool m_inserting = false;
    // Rows per distinct line text at m_rowsWidth in m_rowsFont; received lines repeat a lot.
    // Where the font allows it, texts of printable ASCII are remembered with every digit as 0.
    mutable QHash<QString, int> m_rowsByText;
    mutable qreal m_rowsWidth = -1;
    mutable QFont m_rowsFont;
    mutable bool m_digitsChecked = false;
    mutable bool m_digitsInterchangeable = false;
};
