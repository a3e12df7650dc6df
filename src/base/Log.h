#pragma once

// Appends one entry (line feed, "YYYYMMDD HH:MM:SS", line feed, the message,
// line feed) to log.txt in the program folder. Never fails the caller: an
// entry that cannot be written is dropped.
void WriteLog(const char* message);
