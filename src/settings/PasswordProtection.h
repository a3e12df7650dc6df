#pragma once

#include "CKeySettings.h"
#include "base/CStr.h"

// The FTP password is stored as base64 of its triple DES encipherment, after
// being mixed with the pad. Both functions fail, leaving their output alone,
// on empty input or when the key settings are unusable. A stored text that
// did not come from encodePassword decodes to whatever bytes come out.
// What the operator is told when a password cannot be stored protected.
inline constexpr const char* kUnprotectedPasswordText =
    "The password cannot be stored protected: the key file is unusable (see the log).";

bool encodePassword(const CStr& plain, CStr& stored,
                    const CKeySettings& keys = CKeySettings::current());
bool decodePassword(const CStr& stored, CStr& plain,
                    const CKeySettings& keys = CKeySettings::current());
