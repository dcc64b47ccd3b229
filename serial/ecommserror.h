#pragma once

#include "core/apperror.h"

// A start of the serial component that failed; message() is one of the component's fixed texts.
class ECommsError : public AppError
{
public:
    enum class Reason
    {
        AlreadyOpen,
        OpenFailed,
        NotCommHandle,
        SetupFailed,
        EventFailed,
        ReadThreadFailed,
    };

    // `cause` is the system's account of the failure, where it gave one; it stays out of
    // message(), which is what the window shows.
    explicit ECommsError(Reason reason, QString cause = {});

    Reason reason() const noexcept { return m_reason; }
    QString cause() const { return m_cause; }
    // message() followed by the cause in parentheses, for a log.
    QString messageWithCause() const;

    static QString messageFor(Reason reason);

private:
    Reason m_reason = Reason::OpenFailed;
    QString m_cause;
};
