#pragma once

#include "base/CStr.h"

class CFtpClient;

// The FTP settings one job uses, as the control panel shows them.
struct FtpAccount {
    CStr server;
    CStr user;
    CStr password; // in clear, only for the moment of the job
    CStr folder;   // empty: stay where the login leaves us
};

// Connects, changes to the folder when one is set, and uploads the local
// file under remoteName, with the job's log lines. True when it arrived;
// the caller decides what becomes of the local file.
bool RunFtpJob(CFtpClient& client, const FtpAccount& account, const char* localPath,
               const char* remoteName);
