#pragma once

#include <cstddef>

// The help page index.htm, embedded at build time.
extern const unsigned char kHelpPage[];
extern const size_t kHelpPageSize;
