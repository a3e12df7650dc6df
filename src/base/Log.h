#pragma once

#include <cstddef>

// log.txt is moved aside as log.1.txt before it would pass this size; the
// older logs move up to log.5.txt, and the oldest is dropped.
constexpr size_t kLogLimit_bytes = 10u * 1024 * 1024;
constexpr int kLogGenerations = 5;

// Appends one entry (line feed, "YYYYMMDD HH:MM:SS", line feed, the message,
// line feed) to log.txt in the program folder. Never fails the caller: an
// entry that cannot be written is dropped.
void WriteLog(const char* message);
