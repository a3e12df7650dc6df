#pragma once

#include "base/CStr.h"
#include "base/FrameTypes.h"

// True when text can stand inside a mail header or an SMTP command: no
// control characters (a CR or LF would start a new line) and no angle
// brackets (they close the address).
bool IsSafeMailText(const char* text);

// A mail date (RFC 5322), "Fri, 5 Mar 2004 07:08:09 +0100", in English
// whatever the locale; the day of week follows from the date.
CStr MailDate(const SYSTEMTIME& local, int utcOffset_min);

// The machine's fully qualified name; empty when no name with a dot is known.
CStr MachineDomainName();

// "<time.random@host>", unique for every call on any machine.
CStr NewMessageId();
