#pragma once

#include <cstddef>
#include <string>

// Every test program starts with the program folder (and so the log) in a
// fresh folder of its own, so log entries never land beside the binary or
// in /. A test that sets g_appDir itself reads its own log the same way.

// The log file's size now: a mark for LogSince.
size_t LogSize();
// Everything written to the log after mark.
std::string LogSince(size_t mark);
// The whole log of the current program folder.
std::string LogText();
