#pragma once

// How much a message of the logger matters. The values are the syslog priorities, which the
// journal reads from a "<N>" in front of each line.
enum class LogLevel
{
    Error = 3,   // something the logger cannot do: lines or a start are lost
    Warning = 4, // trouble it rides out by itself: a port or broker away, readings stale
    Info = 6     // what it does
};
