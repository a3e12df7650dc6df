#pragma once

#include <cstdint>

#include "CStr.h"

// One line for the operator from any thread (a delivery refused, a folder
// that cannot be made): the window shows the newest in its status bar, the
// headless runner prints each on the standard output. Only the newest is
// kept; the log holds them all.
void PostOperatorNotice(const char* text);

// The owner thread: the newest notice when it is newer than seen (which is
// then updated); false when nothing new came.
bool TakeOperatorNotice(uint64_t& seen, CStr& text);
