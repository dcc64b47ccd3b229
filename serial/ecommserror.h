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

    explicit ECommsError(Reason reason);

    Reason reason() const noexcept { return m_reason; }

    static QString messageFor(Reason reason);

private:
    Reason m_reason = Reason::OpenFailed;
};
