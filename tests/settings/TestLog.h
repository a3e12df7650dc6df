#pragma once

#include <cstddef>
#include <string>

// The test program's log: the program folder is set to a fresh folder before
// the first test, so log entries never land beside the test binary or in /.

// The log file's size now: a mark for LogSince.
size_t LogSize();
// Everything written to the log after mark.
std::string LogSince(size_t mark);
