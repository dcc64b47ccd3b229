/*
 * Turns the reason for a failed start into fixed text for the base class and keeps the system's
 * cause apart, joined only in messageWithCause().
 */
#include "serial/ecommserror.h"

#include <utility>

using namespace Qt::StringLiterals;

ECommsError::ECommsError(Reason reason, QString cause)
    : AppError(messageFor(reason)), m_reason(reason), m_cause(std::move(cause))
{
}

QString ECommsError::messageWithCause() const
{
    // Both are filled in one pass, so a "%1" inside the cause stays as it is.
    return m_cause.isEmpty() ? message() : u"%1 (%2)"_s.arg(message(), m_cause);
}

QString ECommsError::messageFor(Reason reason)
{
    switch (reason) {
    case Reason::AlreadyOpen:
        return u"This serial port already opened"_s;
    case Reason::OpenFailed:
        return u"Error opening serial port"_s;
    case Reason::NotCommHandle:
        // The trailing blank belongs to the text: the error box adds no full stop after it.
        return u"File handle is not a comm handle "_s;
    case Reason::SetupFailed:
        return u"Cannot setup comm buffer"_s;
    case Reason::EventFailed:
        return u"Unable to create event"_s;
    case Reason::ReadThreadFailed:
        return u"Unable to create read thread"_s;
    }
    // Only a value outside the enumerators gets here; it reads as OpenFailed.
    return u"Error opening serial port"_s;
}
