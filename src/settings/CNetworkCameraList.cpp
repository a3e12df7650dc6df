#include "CNetworkCameraList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

bool NetworkCameraConfig::connectSmallUrl(CStr& out) const {
    out = "";
    return smallUrl.isEmpty() || UrlWithPassword(smallUrl.c_str(), password.c_str(), out);
}

NetworkCameraConfig NetworkCameraConfig::fromTyped(const char* name, const char* url,
                                                   const char* password, const char* smallUrl) {
    NetworkCameraConfig camera;
    camera.name = Trimmed(name);
    CStr typedPassword;
    SplitUrlPassword(Trimmed(url).c_str(), camera.url, typedPassword);
    SplitUrlPassword(Trimmed(smallUrl ? smallUrl : "").c_str(), camera.smallUrl,
                     camera.smallPassword);
    camera.password = password && *password      ? CStr(password)
                      : !typedPassword.isEmpty() ? typedPassword
                                                 : camera.smallPassword;
    return camera;
}

namespace {

// The comma before the small stream's address: the last one followed by
// a scheme (letters, digits, "+", "-" or ".", then "://"); null for none.
const char* SmallStreamComma(const char* address) {
    const char* found = nullptr;
    for (const char* comma = strchr(address, ','); comma; comma = strchr(comma + 1, ',')) {
        const char* p = comma + 1;
        while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.')
            ++p;
        if (p > comma + 1 && strncmp(p, "://", 3) == 0)
            found = comma;
    }
    return found;
}

} // namespace

bool NetworkCameraConfig::fromOption(const char* text, NetworkCameraConfig& out, CStr& reason) {
    const char* equals = text ? strchr(text, '=') : nullptr;
    if (!equals) {
        reason.format("--camera %s: write it as NAME=URL or NAME=URL,SMALL_URL", text ? text : "");
        return false;
    }
    const CStr name(std::string(text, equals).c_str());
    const char* comma = SmallStreamComma(equals + 1);
    const CStr url(comma ? std::string(equals + 1, comma).c_str() : equals + 1);
    out = fromTyped(name.c_str(), url.c_str(), "", comma ? comma + 1 : "");
    CStr why;
    if (!CNetworkCameraList::checkName(out.name.c_str(), why))
        reason.format("--camera: %s", why.c_str());
    else if (out.url.isEmpty())
        reason.format("--camera %s: the address is missing", out.name.c_str());
    else if (!CNetworkCameraList::checkCamera(out, why))
        reason.format("--camera %s: %s", out.name.c_str(), why.c_str());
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
    if (HasControlChar(camera.url.c_str())) {
        reason.format("The address of %s cannot be stored: it holds a control character.",
                      camera.name.c_str());
        return false;
    }
    CStr full;
    if (!camera.connectUrl(full)) {
        reason.format("The address of %s names no user for the password "
                      "(write it as scheme://user@host/...).",
                      camera.name.c_str());
        return false;
    }
    return checkSmallStream(camera, reason);
}

bool CNetworkCameraList::checkSmallStream(const NetworkCameraConfig& camera, CStr& reason) {
    CStr full;
    if (HasControlChar(camera.smallUrl.c_str()))
        reason.format("The small stream of %s cannot be stored: it holds a control character.",
                      camera.name.c_str());
    else if (!camera.smallPassword.isEmpty() &&
             !camera.smallPassword.equals(camera.password.c_str()))
        reason.format("The small stream of %s holds another password than the camera's: it "
                      "logs in with the camera's password.",
                      camera.name.c_str());
    else if (!camera.connectSmallUrl(full))
        reason.format("The small stream's address of %s names no user for the password "
                      "(write it as scheme://user@host/...).",
                      camera.name.c_str());
    else
        return true;
    return false;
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

// A small stream's password is the camera's: it is kept protected only
// when the camera has none stored.
bool CNetworkCameraList::moveAddressPasswords(CIniFile& store) {
    bool found = false;
    for (const char* section : {SECTION_NETWORK_CAMERAS, SECTION_NETWORK_CAMERA_SMALL_STREAMS})
        for (const CStr& name : store.keys(section)) {
            CStr url, bare, password, stored, reason;
            store.getString(section, name.c_str(), "", url);
            SplitUrlPassword(url.c_str(), bare, password);
            if (password.isEmpty())
                continue;
            found = true;
            store.setString(section, name.c_str(), bare.c_str());
            store.getString(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str(), "", stored);
            if (section == SECTION_NETWORK_CAMERA_SMALL_STREAMS && !stored.isEmpty())
                continue;
            if (protect(password, stored, reason))
                store.setString(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str(), stored.c_str());
            else
                store.removeEntry(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str());
        }
    return found;
}

// True when a password had to be moved out of the stored address.
bool CNetworkCameraList::loadEntry(CIniFile& store, const CStr& name) {
    CStr url, smallUrl, stored, reason;
    store.getString(SECTION_NETWORK_CAMERAS, name.c_str(), "", url);
    store.getString(SECTION_NETWORK_CAMERA_SMALL_STREAMS, name.c_str(), "", smallUrl);
    store.getString(SECTION_NETWORK_CAMERA_PASSWORDS, name.c_str(), "", stored);
    NetworkCameraConfig camera =
        NetworkCameraConfig::fromTyped(name.c_str(), url.c_str(), "", smallUrl.c_str());
    // A password in the small stream's address is the camera's unless one is
    // stored already; either way it leaves the file.
    const bool smallHeld = !camera.smallPassword.isEmpty();
    camera.smallPassword = "";
    CStr bare, mainPassword;
    SplitUrlPassword(url.c_str(), bare, mainPassword);
    if (mainPassword.isEmpty() && !stored.isEmpty())
        camera.password = "";
    const bool inAddress = !camera.password.isEmpty();
    if (!inAddress && !stored.isEmpty() && !decodePassword(stored, camera.password))
        LogCamera(name.c_str(), "the stored password cannot be read (the key file is unusable)");
    if (inAddress && !protect(camera.password, stored, reason)) {
        LogCamera(name.c_str(), "left out: its address holds a password that cannot be "
                                "stored protected");
        return false;
    }
    if (!checkCamera(camera, reason) || indexOf(camera.name.c_str()) >= 0) {
        CStr what;
        what.format("left out, address %s: %s", UrlForLog(url.c_str()).c_str(),
                    reason.isEmpty() ? "the name is repeated" : reason.c_str());
        LogCamera(name.c_str(), what.c_str());
        return false;
    }
    if (inAddress || smallHeld)
        LogCamera(name.c_str(), "the password in its stored address is now stored protected");
    m_cameras.push_back(camera);
    m_protected.push_back(stored);
    return inAddress || smallHeld;
}

void CNetworkCameraList::rewrite(CIniFile& store, const std::vector<CStr>& goneNames) {
    std::vector<CStr> names = goneNames;
    for (const NetworkCameraConfig& camera : m_cameras)
        names.push_back(camera.name);
    for (const CStr& name : names)
        for (const char* section : {SECTION_NETWORK_CAMERAS, SECTION_NETWORK_CAMERA_SMALL_STREAMS,
                                    SECTION_NETWORK_CAMERA_PASSWORDS})
            store.removeEntry(section, name.c_str());
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        const char* name = m_cameras[i].name.c_str();
        store.setString(SECTION_NETWORK_CAMERAS, name, m_cameras[i].url.c_str());
        if (!m_cameras[i].smallUrl.isEmpty())
            store.setString(SECTION_NETWORK_CAMERA_SMALL_STREAMS, name,
                            m_cameras[i].smallUrl.c_str());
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
