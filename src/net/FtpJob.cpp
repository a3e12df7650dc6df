/*
 * Runs one upload as a fixed sequence on the caller's client: a failed login ends the job before
 * any transfer, a failed folder change is only logged, and the upload's result becomes the job's.
 */
#include "FtpJob.h"

#include "CFtpClient.h"
#include "base/Log.h"

bool RunFtpJob(CFtpClient& client, const FtpAccount& account, const char* localPath,
               const char* remoteName) {
    CStr line;
    line.format("Prepare to FTP file %s", localPath);
    WriteLog(line.c_str());
    if (!client.connect(account.server.c_str(), account.user.c_str(), account.password.c_str())) {
        WriteLog("Failed to connect FTP server.");
        WriteLog(client.lastError().c_str());
        return false;
    }
    WriteLog("FTP server connected");
    if (!account.folder.isEmpty()) {
        // A folder that cannot be entered leaves the file in the login folder.
        const bool changed = client.setRemoteDir(account.folder.c_str());
        WriteLog(changed ? "FTP switching remote directory succeeded."
                         : "FTP switching remote directory failed.");
        if (!changed)
            WriteLog(client.lastError().c_str());
    }
    // The client's reason for a failed upload is not logged here; only the result goes back.
    return client.upload(localPath, remoteName);
}
