#pragma once

#include <utility>
#include <vector>

#include "base/CStr.h"

class CIniFile;

// One network camera: its name (the friendly name of its device entry), its
// address without password and the password, which lives only in memory
// and, protected, in the settings file.
// A camera may have a second, small stream (smallUrl, empty for none),
// without password too: it logs in with the camera's.
struct NetworkCameraConfig {
    CStr name;
    CStr url;
    CStr password;
    CStr smallUrl;
    // A password that was typed inside the small stream's address; one other
    // than the camera's cannot be stored.
    CStr smallPassword;

    // From the text NAME=URL or NAME=URL,SMALL_URL of the --camera option:
    // the address splits at its last comma that a scheme ("rtsp://") follows,
    // so an address may hold commas. False with the reason when the name
    // breaks the naming rules or an address is empty or needs a user name
    // for its password.
    static bool fromOption(const char* text, NetworkCameraConfig& out, CStr& reason);

    // The address to connect to, password put in; false when there is a
    // password but the address names no user.
    bool connectUrl(CStr& out) const;
    // The same for the small stream; empty without one.
    bool connectSmallUrl(CStr& out) const;
    // From what the operator typed: a password inside an address is taken
    // out of it and used unless a password was typed separately.
    static NetworkCameraConfig fromTyped(const char* name, const char* url, const char* password,
                                         const char* smallUrl = "");
};

// The configured network cameras of the settings store, in file order.
// Cameras renamed while the list was edited: each first name with its last.
using NetworkCameraRenames = std::vector<std::pair<CStr, CStr>>;

class CNetworkCameraList {
  public:
    // Reads both sections. Entries with an unusable name or address are left
    // out, and a password found inside a stored address is moved into the
    // protected section; both are logged (without the password). The backup
    // of the settings file gets the same treatment (protectBackup).
    void load(CIniFile& store);
    // The settings backup ("<path>.bak", or the settings file itself while
    // there is none, since the next save keeps it as the backup) must not
    // hold a password in the clear: when an address in it holds one, the
    // backup is written again with that password protected (left out when it
    // cannot be). Otherwise the backup is not touched. Logs what it did.
    static void protectBackup(const char* settingsPath);
    const std::vector<NetworkCameraConfig>& cameras() const { return m_cameras; }
    const NetworkCameraConfig* find(const char* name) const;

    // Adds a camera under a new name; false with the reason for the
    // operator when the name or address is unusable, the name is taken or
    // the password cannot be stored protected. Nothing is stored then.
    bool add(CIniFile& store, const NetworkCameraConfig& camera, CStr& reason);
    // Replaces the camera called oldName (which may get a new name), in place.
    bool replace(CIniFile& store, const char* oldName, const NetworkCameraConfig& camera,
                 CStr& reason);
    bool remove(CIniFile& store, const char* name);
    bool rename(CIniFile& store, const char* oldName, const char* newName, CStr& reason);

    // The rules for a name: not empty, no control character, and none of
    // the characters that would break the settings file, a camera section
    // or a file name ("=", "#", "[", "]", "/").
    static bool checkName(const char* name, CStr& reason);
    // An address: not empty, no control character (a line break or a tab
    // before '#' would not come back from the settings file), and a password
    // needs a user name.
    static bool checkCamera(const NetworkCameraConfig& camera, CStr& reason);
    // The small stream's address, by the same rules; its password, when one
    // was typed inside it, is the camera's.
    static bool checkSmallStream(const NetworkCameraConfig& camera, CStr& reason);

  private:
    int indexOf(const char* name) const;
    bool checkNew(const NetworkCameraConfig& camera, int replaced, CStr& reason) const;
    static bool protect(const CStr& password, CStr& stored, CStr& reason);
    // True when some address held a password; each one is moved out.
    static bool moveAddressPasswords(CIniFile& store);
    bool loadEntry(CIniFile& store, const CStr& name);
    // Writes every camera again in list order; gone names are taken out.
    void rewrite(CIniFile& store, const std::vector<CStr>& goneNames);

    std::vector<NetworkCameraConfig> m_cameras;
    // The stored form of each camera's password (empty: none), kept as read:
    // a password that cannot be read now is not lost by rewriting the others.
    std::vector<CStr> m_protected;
};
