#include "CIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "FileReplace.h"
#include "IniLine.h"
#include "base/Log.h"

bool CIniFile::load(const char* path) {
    CAutoLock hold(m_lock);
    if (!path || !*path)
        return false;
    m_path = path;
    clearStore();
    m_readFailure = 0;
    if (readFile(path)) {
        m_modified = false;
        return true;
    }
    if (errno == ENOENT)
        return false;
    // Writing defaults over a file we could not read would lose it (a run
    // under another account leaves one this account cannot open).
    m_readFailure = errno;
    clearStore();
    CStr line;
    line.format("Settings file %s cannot be read (%s): running on default settings, "
                "no change is saved until the file can be read",
                path, strerror(m_readFailure));
    WriteLog(line.c_str());
    return false;
}

int CIniFile::readFailure() {
    CAutoLock hold(m_lock);
    return m_readFailure;
}

// False with errno set when the file is missing or cannot be read whole.
bool CIniFile::readFile(const char* path) {
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    struct stat info;
    const bool known = fstat(fileno(file), &info) == 0;
    if (!known || S_ISDIR(info.st_mode)) {
        const int reason = known ? EISDIR : errno;
        fclose(file);
        errno = reason;
        return false;
    }
    // Reading needs only a shared lock: it keeps writers out, and a read-only
    // file cannot carry an exclusive one.
    const off_t size = info.st_size;
    LockFileRange(fileno(file), F_RDLCK, size);
    const bool whole = readLines(file);
    const int reason = errno;
    UnlockFileRange(fileno(file), size);
    fclose(file);
    errno = whole ? 0 : (reason ? reason : EIO);
    return whole;
}

void CIniFile::clearStore() {
    m_index.clear();
    m_sections.clear(true);
}

// False when reading stopped at an error before the end of the file.
bool CIniFile::readLines(FILE* file) {
    std::string line;
    CIniSection* current = nullptr;
    errno = 0;
    while (ReadIniLine(file, line))
        takeLine(line.data(), current);
    return feof(file) && !ferror(file);
}

// A repeated section header makes the first section of that name current
// again: its entries join that section, whose header comment stays.
void CIniFile::takeLine(char* line, CIniSection*& current) {
    CStr key, value, comment, name;
    if (current && ParseIniEntry(line, key, value, comment)) {
        if (!key.isEmpty())
            current->add(key.c_str(), value.c_str(), comment.c_str());
        return;
    }
    comment = SplitIniComment(line);
    if (!ParseIniHeader(line, name))
        return;
    current = findSection(name.c_str());
    if (!current)
        current = addSection(name.c_str(), comment.c_str());
}

CIniSection* CIniFile::findSection(const char* name) {
    return static_cast<CIniSection*>(m_index.find(name));
}

CIniSection* CIniFile::addSection(const char* name, const char* comment) {
    auto* section = new CIniSection(name, comment);
    m_index.insert(name, section, false);
    m_sections.append(section);
    return section;
}

CIniEntry* CIniFile::findEntry(const char* section, const char* key) {
    const CStr name = TrimmedText(section);
    const CStr keyName = TrimmedText(key);
    if (name.isEmpty() || keyName.isEmpty())
        return nullptr;
    CIniSection* found = findSection(name.c_str());
    return found ? found->find(keyName.c_str()) : nullptr;
}

bool CIniFile::getString(const char* section, const char* key, const char* defaultValue,
                         CStr& value, CStr* comment) {
    CAutoLock hold(m_lock);
    value = defaultValue;
    const CIniEntry* entry = findEntry(section, key);
    if (!entry)
        return false;
    value = entry->value();
    if (comment)
        *comment = entry->comment();
    return true;
}

bool CIniFile::getInt(const char* section, const char* key, int defaultValue, int& value) {
    CAutoLock hold(m_lock);
    value = defaultValue;
    const CIniEntry* entry = findEntry(section, key);
    if (!entry || entry->value().isEmpty())
        return false;
    const char* text = entry->value().c_str();
    char* end = nullptr;
    const long number = strtol(text, &end, 10);
    if (end == text)
        return false;
    // Out-of-range numbers end at the nearest int instead of wrapping.
    value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    return true;
}

bool CIniFile::setText(const char* section, const char* key, const char* value,
                       const char* comment) {
    CAutoLock hold(m_lock);
    const CStr name = TrimmedText(section);
    const CStr keyName = TrimmedText(key);
    if (name.isEmpty() || keyName.isEmpty())
        return false;
    m_modified = true;
    CIniSection* found = findSection(name.c_str());
    if (!found)
        found = addSection(name.c_str(), nullptr);
    found->set(keyName.c_str(), TrimmedText(value).c_str(), TrimmedText(comment).c_str());
    return true;
}

bool CIniFile::setString(const char* section, const char* key, const char* value,
                         const char* comment) {
    return setText(section, key, value, comment);
}

bool CIniFile::setInt(const char* section, const char* key, int value, const char* comment) {
    CStr text;
    text.format("%d", value);
    return setText(section, key, text.c_str(), comment);
}

bool CIniFile::setRgb(const char* section, const char* key, int red, int green, int blue,
                      const char* comment) {
    CStr text;
    text.format("%d:%d:%d", red & 0xFF, green & 0xFF, blue & 0xFF);
    return setText(section, key, text.c_str(), comment);
}

int CIniFile::entryCount(const char* section) {
    CAutoLock hold(m_lock);
    const CStr name = TrimmedText(section);
    CIniSection* found = name.isEmpty() ? nullptr : findSection(name.c_str());
    return found ? found->entryCount() : -1;
}

std::vector<CStr> CIniFile::keys(const char* section) {
    CAutoLock hold(m_lock);
    std::vector<CStr> result;
    const CStr name = TrimmedText(section);
    CIniSection* found = name.isEmpty() ? nullptr : findSection(name.c_str());
    const int n = found ? found->entryCount() : 0;
    for (int i = 0; i < n; ++i)
        result.push_back(found->entryAt(i)->key());
    return result;
}

bool CIniFile::removeEntry(const char* section, const char* key) {
    CAutoLock hold(m_lock);
    const CStr name = TrimmedText(section);
    const CStr keyName = TrimmedText(key);
    CIniSection* found = name.isEmpty() ? nullptr : findSection(name.c_str());
    if (!found || keyName.isEmpty() || !found->remove(keyName.c_str()))
        return false;
    m_modified = true;
    return true;
}

bool CIniFile::renameSection(const char* from, const char* to) {
    CAutoLock hold(m_lock);
    const CStr oldName = TrimmedText(from);
    const CStr newName = TrimmedText(to);
    CIniSection* found = oldName.isEmpty() ? nullptr : findSection(oldName.c_str());
    if (!found || newName.isEmpty() || findSection(newName.c_str()))
        return false;
    m_index.remove(oldName.c_str());
    found->rename(newName.c_str());
    m_index.insert(newName.c_str(), found, false);
    m_modified = true;
    return true;
}

bool CIniFile::isModified() {
    CAutoLock hold(m_lock);
    return m_modified;
}

CStr CIniFile::path() {
    CAutoLock hold(m_lock);
    return m_path;
}

bool CIniFile::save(const char* path) {
    CAutoLock hold(m_lock);
    if (((!path || !*path) && m_path.isEmpty()) || !m_modified || m_readFailure)
        return false;
    if (path && *path)
        m_path = path;
    if (m_sections.count() == 0 || !writeFile())
        return false;
    m_modified = false;
    m_loggedBackupFailure = "";
    m_loggedWriteFailure = "";
    return true;
}

bool CIniFile::writeCopy(const char* path) {
    CAutoLock hold(m_lock);
    CByteBuffer content;
    if (!path || !*path || m_sections.count() == 0) {
        errno = EINVAL;
        return false;
    }
    if (!render(content)) {
        errno = ENOMEM;
        return false;
    }
    return ReplaceFile(ResolvedPath(path).c_str(), content, 0);
}

bool CIniFile::render(CByteBuffer& out) {
    const int n = m_sections.count();
    for (int i = 0; i < n; ++i)
        if (!static_cast<CIniSection*>(m_sections.at(i))->writeTo(out))
            return false;
    return true;
}

// The backup is a hard link (or copy) of the current file made before the
// new content is renamed over it, instead of renaming the file away: so the
// settings path holds the whole old or the whole new content at every
// instant, and the backup keeps the content from before the first rewrite.
bool CIniFile::writeFile() {
    CByteBuffer content;
    if (!render(content)) {
        logSaveFailure(m_loggedWriteFailure, "Settings file", m_path.c_str(), ENOMEM);
        return false;
    }
    const CStr target = ResolvedPath(m_path.c_str());
    const CStr backup = m_path + ".bak";
    struct stat info;
    const off_t oldSize = stat(target.c_str(), &info) == 0 ? info.st_size : 0;
    if (oldSize > 0 && !KeepBackup(target.c_str(), backup.c_str()))
        logSaveFailure(m_loggedBackupFailure, "Settings backup", backup.c_str(), errno);
    if (ReplaceFile(target.c_str(), content, oldSize))
        return true;
    logSaveFailure(m_loggedWriteFailure, "Settings file", m_path.c_str(), errno);
    return false;
}

// The save timer retries every few seconds: a failure is logged once, and
// again only when it changes or after a save succeeded.
void CIniFile::logSaveFailure(CStr& logged, const char* file, const char* path, int reason) {
    CStr line;
    line.format("%s %s cannot be written (%s)", file, path, strerror(reason));
    if (line.equals(logged.c_str()))
        return;
    logged = line;
    WriteLog(line.c_str());
}
