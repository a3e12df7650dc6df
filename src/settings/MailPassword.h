#pragma once

#include "CIniFile.h"
#include "base/CStr.h"

// The mail login password is the base64 text the server's AUTH LOGIN takes.
// It is stored in its protected form (as the FTP password), marked with a
// leading '*', which base64 never holds: a value written before, the base64
// text itself, still reads and is protected at the next start.
inline constexpr char kProtectedMailPasswordMark = '*';

// The base64 text; empty when none is stored or a protected one cannot be
// read (the key file is unusable; the log says why).
CStr ReadMailPassword(CIniFile& store);
// False, with nothing written, when the key file is unusable: the password
// is never stored in the clear.
bool WriteMailPassword(CIniFile& store, const CStr& base64);
// A password stored unprotected is stored protected; true when it changed.
bool ProtectMailPassword(CIniFile& store);
