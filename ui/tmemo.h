#pragma once

#include "core/acquisitionviews.h"

#include <QPlainTextEdit>
#include <QString>

// The receive monitor: a multi-line text box with a vertical scroll bar that wraps long lines
// at word boundaries. The program appends lines to it whether it is shown or not; the user may
// type, select and copy.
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
    // empty line after a final line break does not count. Valid while the box is hidden.
    int monitorLineCount() const override;
    void clearMonitor() override;

    // The width text is wrapped at, in pixels; does not need the box to have been shown.
    qreal wrapWidth() const;

private:
    int rowsOf(const QTextBlock &block, qreal width) const;
};
