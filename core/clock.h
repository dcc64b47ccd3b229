#pragma once

#include <QDateTime>

#include <functional>

// The source of "now" for the tick and the data log; tests pass a fixed time.
using Clock = std::function<QDateTime()>;
