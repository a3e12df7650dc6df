/*
 * Keeps the network cameras in two parallel vectors: the camera with its password in the clear,
 * and the form of that password that goes into the store. Both must change at the same index.
 * Loading reads addresses from one section and protected passwords from another, moves a password
 * found inside an address to the second, then treats the backup file likewise. Adding, replacing,
 * renaming and removing check first, then change the vectors, then rewrite the store's entries.
 * They alter the store in memory only; saving it is left to the caller.
 */
#include "CNetworkCameraList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "CIniFile.h"
#include "MailPassword.h"
#include "PasswordProtection.h"
#include "SettingsSchema.h"
#include "base/Log.h"
#include "base/UrlText.h"

namespace {

bool HasControlChar(const char* text) {
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; as signed char they would compare below
    // 0x20 and be refused.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

CStr Trimmed(const char* text) {
    CStr value(text);
    value.trim();
    return value;
}

void LogCamera(const char* name, const char* what) {
    CStr line;
    line.format("Network camera %s: %s", name, what);
    WriteLog(line.c_str());
}

} // namespace

bool NetworkCameraConfig::connectUrl(CStr& out) const {
    return UrlWithPassword(url.c_str(), password.c_str(), out);
}

NetworkCameraConfig NetworkCameraConfig::fromTyped(const char* name, const char* url,
                                                   const char* password) {
    NetworkCameraConfig camera;
    camera.name = Trimmed(name);
    CStr typedPassword;
    SplitUrlPassword(Trimmed(url).c_str(), camera.url, typedPassword);
    camera.password = password && *password ? CStr(password) : typedPassword;
    return camera;
}

bool NetworkCameraConfig::fromOption(const char* text, NetworkCameraConfig& out, CStr& reason) {
    const char* equals = text ? strchr(text, '=') : nullptr;
    if (!equals) {
        reason.format("--camera %s: write it as NAME=URL", text ? text : "");
        return false;
    }
    const CStr name(std::string(text, equals).c_str());
    out = fromTyped(name.c_str(), equals + 1, "");
    CStr why;
    CStr full;
    if (!CNetworkCameraList::checkName(out.name.c_str(), why))
        reason.format("--camera: %s", why.c_str());
    else if (out.url.isEmpty())
        reason.format("--camera %s: the address is missing", out.name.c_str());
    else if (!out.connectUrl(full))
        reason.format("--camera %s: the address names no user for its password", out.name.c_str());
    else
        return true;
    return false;
}

bool CNetworkCameraList::checkName(const char* name, CStr& reason) {
    const CStr text = Trimmed(name);
    if (text.isEmpty()) {
        reason = "The camera needs a name.";
        return false;
    }
    // The name becomes the key of an entry in both sections, and characters such as = and # have a
    // meaning of their own in the settings file.
    if (HasControlChar(text.c_str()) || strpbrk(text.c_str(), "=#[]/")) {
        reason.format("The name \"%s\" cannot be used: a name holds no control characters "
                      "and none of = # [ ] /.",
                      text.c_str());
        return false;
    }
    return true;
}

bool CNetworkCameraList::checkCamera(const NetworkCameraConfig& camera, CStr& reason) {
    if (!checkName(camera.name.c_str(), reason))
        return false;
    if (camera.url.isEmpty()) {
        reason.format("The camera %s needs an address.", camera.name.c_str());
        return false;
    }
    // A line break, for one, would split the entry when the settings file is written.
    if (HasControlChar(camera.url.c_str())) {
        reason.format("The address of %s cannot be stored: it holds a control character.",
                      camera.name.c_str());
        return false;
    }
    CStr full;
    // The joined address is thrown away; the call only tests that a password has a user to go
    // with.
    if (!camera.connectUrl(full)) {
        reason.format("The address of %s names no user for the password "
                      "(write it as scheme://user@host/...).",
                      camera.name.c_str());
        return false;
    }
    return true;
}

int CNetworkCameraList::indexOf(const char* name) const {
    for (size_t i = 0; i < m_cameras.size(); ++i)
        if (m_cameras[i].name.equals(name))
            return static_cast<int>(i);
    return -1;
}

const NetworkCameraConfig* CNetworkCameraList::find(const char* name) const {
    const int index = indexOf(name);
    // Points into the vector, so it holds only until the list next changes.
    return index < 0 ? nullptr : &m_cameras[index];
}

bool CNetworkCameraList::checkNew(const NetworkCameraConfig& camera, int replaced,
                                  CStr& reason) const {
    if (!checkCamera(camera, reason))
        return false;
    const int taken = indexOf(camera.name.c_str());
    // With replaced at -1 a match at any index is refused. A replacement passes its own index, so
    // a camera may keep its name but not take another's.
    if (taken >= 0 && taken != replaced) {
        reason.format("A network camera called %s exists already.", camera.name.c_str());
        return false;
    }
    return true;
}

// Never falls back to clear text: without usable keys nothing is stored.
bool CNetworkCameraList::protect(const CStr& password, CStr& stored, CStr& reason) {
    // Cleared first so that a failure leaves no earlier form behind. An empty password succeeds
    // with an empty form, for which rewrite stores no password entry.
    stored = "";
    if (password.isEmpty() || encodePassword(password, stored))
        return true;
    reason = kUnprotectedPasswordText;
    return false;
}

void CNetworkCameraList::load(CIniFile& store) {
    m_cameras.clear();
    m_protected.clear();
    bool moved = false;
    // The |= calls loadEntry for each name whatever came before; a short-circuiting || would stop
    // loading after the first moved password.
    for (const CStr& name : store.keys(SECTION_NETWORK_CAMERAS))
        moved |= loadEntry(store, name);
    // Cameras left out are not in the vectors, so the rewrite does not touch their entries under
    // names the list lacks.
    if (moved)
        rewrite(store, {});
    protectBackup(store.path().c_str());
}

void CNetworkCameraList::protectBackup(const char* settingsPath) {
    if (!settingsPath || !*settingsPath)
        return;
    const CStr backup = CStr(settingsPath) + ".bak";
    struct stat info;
    // With no backup, the settings file on disk is checked instead: it can still hold passwords
    // that load has moved only in memory. Its protected copy then becomes the backup. A symbolic
    // link counts as a backup even if its target is gone.
    const char* source = lstat(backup.c_str(), &info) == 0 ? backup.c_str() : settingsPath;
    CStr line;
    if (access(source, R_OK) != 0) {
        // A missing file ends the check silently, and an unreadable settings file is not reported
        // here; only an unreadable backup is logged.
        if (errno != ENOENT && source == backup.c_str()) {
            line.format("Settings backup %s cannot be read to check it for passwords in the "
                        "clear (%s)",
                        source, strerror(errno));
            WriteLog(line.c_str());
        }
        return;
    }
    CIniFile copy;
    if (!copy.load(source))
        return;
    // Both, whatever the first finds.
    const bool cameras = moveAddressPasswords(copy);
    if (!ProtectMailPassword(copy) && !cameras)
        return;
    if (copy.writeCopy(backup.c_str()))
        line.format("Settings backup %s: its passwords are now stored protected", backup.c_str());
    else
        line.format("Settings backup %s holds a camera password in the clear and cannot be "
                    "written again (%s)",
                    backup.c_str(), strerror(errno));
    WriteLog(line.c_str());
}

bool CNetworkCameraList::moveAddressPasswords(CIniFile& store) {
    bool found = false;
    for (const CStr& name : store.keys(SECTION_NETWORK_CAMERAS)) {
        CStr url, bare, password, stored, reason;
        store.getString(SECTION_NETWORK_CAMERAS, name.c_str(), "", url);
        SplitUrlPassword(url.c_str(), bare, password);
        if (password.isEmpty())
            continue;
        found = true;
        // The bare address is stored before protection is tried, so the clear password leaves this
        // store even when no usable keys exist. In that case it is lost from the copy, and an
        // older protected password is removed rather than left beside an address it may not match.
        store.setString(SECTION_NETWORK_CAMERAS, name.c_str(), bare.c_str());
        if (protect(password, stored, reason))
            store.setString(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str(), stored.c_str());
        else
            store.removeEntry(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str());
    }
    return found;
}

// True when a password had to be moved out of the stored address.
bool CNetworkCameraList::loadEntry(CIniFile& store, const CStr& name) {
    CStr url, stored, reason;
    store.getString(SECTION_NETWORK_CAMERAS, name.c_str(), "", url);
    store.getString(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str(), "", stored);
    NetworkCameraConfig camera = NetworkCameraConfig::fromTyped(name.c_str(), url.c_str(), "");
    const bool inAddress = !camera.password.isEmpty();
    // A password in the address outranks the stored one, which is then not decoded. When decoding
    // fails the camera is still kept along with its stored form, so a later rewrite puts that form
    // back unchanged.
    if (!inAddress && !stored.isEmpty() && !decodePassword(stored, camera.password))
        LogCamera(name.c_str(), "the stored password cannot be read (the key file is unusable)");
    if (inAddress && !protect(camera.password, stored, reason)) {
        LogCamera(name.c_str(), "left out: its address holds a password that cannot be "
                                "stored protected");
        return false;
    }
    if (!checkCamera(camera, reason) || indexOf(camera.name.c_str()) >= 0) {
        CStr what;
        // An empty reason means checkCamera passed, which leaves the repeated name as the cause.
        // The address goes through UrlForLog because url is still the raw text and may contain a
        // password.
        what.format("left out, address %s: %s", UrlForLog(url.c_str()).c_str(),
                    reason.isEmpty() ? "the name is repeated" : reason.c_str());
        LogCamera(name.c_str(), what.c_str());
        return false;
    }
    if (inAddress)
        LogCamera(name.c_str(), "the password in its stored address is now stored protected");
    m_cameras.push_back(camera);
    m_protected.push_back(stored);
    return inAddress;
}

void CNetworkCameraList::rewrite(CIniFile& store, const std::vector<CStr>& goneNames) {
    for (const CStr& name : goneNames) {
        store.removeEntry(SECTION_NETWORK_CAMERAS, name.c_str());
        store.removeEntry(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str());
    }
    // Setting an existing key would keep its old place in the section. Removing the listed cameras
    // first and adding them again makes the file order follow the vector.
    for (const NetworkCameraConfig& camera : m_cameras) {
        store.removeEntry(SECTION_NETWORK_CAMERAS, camera.name.c_str());
        store.removeEntry(SECTION_NETWORK_CAMERA_PASSWORDS, camera.name.c_str());
    }
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        const char* name = m_cameras[i].name.c_str();
        store.setString(SECTION_NETWORK_CAMERAS, name, m_cameras[i].url.c_str());
        if (!m_protected[i].isEmpty())
            store.setString(SECTION_NETWORK_CAMERA_PASSWORDS, name, m_protected[i].c_str());
    }
}

bool CNetworkCameraList::add(CIniFile& store, const NetworkCameraConfig& camera, CStr& reason) {
    CStr stored;
    // Both tests come before any change, so a refusal leaves list and store as they were.
    if (!checkNew(camera, -1, reason) || !protect(camera.password, stored, reason))
        return false;
    m_cameras.push_back(camera);
    m_protected.push_back(stored);
    rewrite(store, {});
    return true;
}

bool CNetworkCameraList::replace(CIniFile& store, const char* oldName,
                                 const NetworkCameraConfig& camera, CStr& reason) {
    const int index = indexOf(oldName);
    if (index < 0) {
        reason.format("There is no network camera called %s.", oldName);
        return false;
    }
    if (!checkNew(camera, index, reason))
        return false;
    // An unchanged password keeps its stored form, even one that cannot be read now.
    CStr stored = m_protected[index];
    if (!camera.password.equals(m_cameras[index].password.c_str()) &&
        !protect(camera.password, stored, reason))
        return false;
    // Copied before the camera is overwritten: after "door" becomes "gate", no camera in the list
    // carries "door", and only this copy lets rewrite remove its two entries.
    const CStr gone = m_cameras[index].name;
    m_cameras[index] = camera;
    m_protected[index] = stored;
    rewrite(store, {gone});
    return true;
}

bool CNetworkCameraList::rename(CIniFile& store, const char* oldName, const char* newName,
                                CStr& reason) {
    const NetworkCameraConfig* found = find(oldName);
    if (!found) {
        reason.format("There is no network camera called %s.", oldName);
        return false;
    }
    // A copy, since found points at the element that replace overwrites. Its password is
    // unchanged, so replace keeps the stored form and a rename works without usable keys.
    NetworkCameraConfig camera = *found;
    camera.name = Trimmed(newName);
    return replace(store, oldName, camera, reason);
}

bool CNetworkCameraList::remove(CIniFile& store, const char* name) {
    const int index = indexOf(name);
    if (index < 0)
        return false;
    // Taken before the erase, which destroys or overwrites the name at this index; rewrite needs
    // it to remove the camera's entries.
    const CStr gone = m_cameras[index].name;
    m_cameras.erase(m_cameras.begin() + index);
    m_protected.erase(m_protected.begin() + index);
    rewrite(store, {gone});
    return true;
}
