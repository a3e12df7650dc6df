#pragma once

#include <cstdint>

#include "base/FrameTypes.h"

// Coordinated universal time as 100-nanosecond units since 1970-01-01.
int64_t UtcNow_100ns();

// A local date and time (as the date-time pickers give it) in the same form.
// False when the fields do not make a time.
bool LocalTimeToUtc_100ns(const SYSTEMTIME& local, int64_t& utc_100ns);
