#pragma once

// A loopback TCP port nobody listens on right now, for a server a test or benchmark starts;
// 0 when none could be had. Another program may still take it before the server binds it.
int freeLoopbackPort();
