#pragma once

#include "settings/SettingsSchema.h"

// Delivery settings of SERVER_ACCOUNT beyond the control panel's, read
// from the store for every job until the dialogs show them.
namespace Schema {
// 0 in clear, 1 STARTTLS, 2 TLS from the first byte (MailSecurity).
inline constexpr IntSetting MAIL_SECURITY{SECTION_SERVER_ACCOUNT, "MAIL_SECURITY", 0};
// 0: the security's own port (25, 587, 465).
inline constexpr IntSetting MAIL_PORT{SECTION_SERVER_ACCOUNT, "MAIL_PORT", 0};
// 1: passive transfers, for servers behind NAT; 0: active.
inline constexpr IntSetting FTP_PASSIVE{SECTION_SERVER_ACCOUNT, "FTP_PASSIVE", 0};
} // namespace Schema
