#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

// A save-file dialog as the window's design holds it: a filter in "description|pattern" form,
// no title of its own, no default extension, no overwrite question. It remembers the last
// confirmed name and offers it again; cancelling leaves that name as it was.
class TSaveDialog
{
public:
    // Runs a prepared dialog and tells whether the user confirmed it. The default shows it
    // modally; tests put in a runner that fills in a name instead.
    using Runner = std::function<bool(QFileDialog &)>;

    explicit TSaveDialog(QString filter) : m_filter(std::move(filter)) {}

    TSaveDialog(const TSaveDialog &) = delete;
    TSaveDialog &operator=(const TSaveDialog &) = delete;

    // Shows the dialog; true when the user confirmed a name, which fileName() then returns.
    bool execute(QWidget *parent);

    QString fileName() const { return m_fileName; }
    QString filter() const { return m_filter; }

    void setRunner(Runner runner) { m_runner = std::move(runner); }

    // "a|*.x|b|*.y" as Qt's name filters: "a (*.x)", "b (*.y)".
    static QStringList nameFilters(const QString &filter);

private:
    QString m_filter;
    QString m_fileName;
    Runner m_runner;
};
