#pragma once

// True when text can stand inside a mail header or an SMTP command: no
// control characters (a CR or LF would start a new line) and no angle
// brackets (they close the address).
bool IsSafeMailText(const char* text);
