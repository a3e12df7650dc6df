#pragma once

#include "CStr.h"

// Passwords inside camera addresses (scheme://user:password@host/...). The
// stored address never holds one; it is put in only for the connection.

// The address with its password (if any) shown as "***", for log lines and
// messages.
CStr UrlForLog(const char* url);

// Splits an address as typed into the address without its password and the
// password (percent-decoded). An address without one gives an empty password.
void SplitUrlPassword(const char* url, CStr& withoutPassword, CStr& password);

// The address with the password put in (percent-encoded) after its user
// name. false when the password is not empty and the address names no user.
bool UrlWithPassword(const char* url, const char* password, CStr& out);

// Overwrites the password inside text (an address, or anything holding one)
// with '*', in place: for command lines, which other users can read.
void BlankUrlPassword(char* text);
