#pragma once

#include "core/apperror.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <exception>

class QWidget;

// The error box every handler of the window reports through: a critical message box under the
// application's title with one OK button. It is application-modal but does not block the
// handler that raised it: Qt never re-enters a timer's handler while that handler waits in a
// nested event loop, so a tick whose failure waited in the box would stop the ticks. The event
// loop goes on handling ticks and received chunks while the box is open.
//
// At most one box is open at a time. A failure raised while a box is open is dropped: the only
// events that can fail under a modal box are the ticks, whose data file error repeats every
// second for as long as its cause lasts, so it is shown again at the first tick after the user
// closed the box; keeping it would only reopen a box with a stale message at once.
class ErrorBox
{
public:
    explicit ErrorBox(QWidget *parent) : m_parent(parent) {}
    ~ErrorBox() { delete m_open; }

    ErrorBox(const ErrorBox &) = delete;
    ErrorBox &operator=(const ErrorBox &) = delete;

    // The message as the box shows it: a full stop is added when the message is not empty and
    // its last character has a higher code than ".".
    static QString displayText(const QString &message);

    // Opens the box and returns at once; shows nothing while another box is open.
    void show(const QString &message);

    // Runs one handler body; a failure ends it there and is shown, never passed on to Qt.
    template <typename Body> void guard(Body &&body) noexcept
    {
        try {
            body();
        } catch (const AppError &error) {
            show(error.message());
        } catch (const std::exception &error) {
            show(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            show(QStringLiteral("Unexpected failure"));
        }
    }

    // The box that is open now, or null.
    QMessageBox *openBox() const { return m_open; }

private:
    QWidget *m_parent = nullptr;
    QPointer<QMessageBox> m_open;
};
