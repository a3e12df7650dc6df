#pragma once

#include <memory>
#include <vector>

#include "CIniSection.h"
#include "base/CCriticalSection.h"

// The settings store: every section and entry of the settings file in
// memory, written back whole when something changed. Names, keys, values and
// comments lose leading and trailing blanks; null is taken as empty text.
// Every operation holds the store's lock, so the delivery worker may read
// while the user-interface thread changes and saves.
class CIniFile {
  public:
    CIniFile() = default;
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Empties the store and reads path, which becomes the file path. False
    // when path is empty or the file cannot be opened or read (the store
    // stays empty). A file that exists but cannot be read is never written
    // over: saves are refused until a later load reads a file or finds none.
    bool load(const char* path);
    // Writes the whole store when it is modified; a non-empty path becomes
    // the file path first. False when nothing was written.
    bool save(const char* path = nullptr);
    // Writes the whole store to path as a save writes it, but makes no
    // backup and changes neither the file path nor the modified flag. False,
    // with errno set, when nothing was written.
    bool writeCopy(const char* path);
    // The errno of the last load that found a file it could not read; 0
    // when that load read the file or found none. Saves are refused while
    // it is not 0.
    int readFailure();

    bool getString(const char* section, const char* key, const char* defaultValue, CStr& value,
                   CStr* comment = nullptr);
    bool getInt(const char* section, const char* key, int defaultValue, int& value);
    bool setString(const char* section, const char* key, const char* value,
                   const char* comment = nullptr);
    bool setInt(const char* section, const char* key, int value, const char* comment = nullptr);
    bool setRgb(const char* section, const char* key, int red, int green, int blue,
                const char* comment = nullptr);
    // -1 when the name is empty or no such section exists.
    int entryCount(const char* section);
    // The keys of a section in file order; empty when there is no such section.
    std::vector<CStr> keys(const char* section);
    // False when there was no such entry.
    bool removeEntry(const char* section, const char* key);
    // Gives a section another name, keeping its entries and place. False when
    // there is no section from or one called to exists already.
    bool renameSection(const char* from, const char* to);

    bool isModified();
    CStr path();

  private:
    void clearStore();
    bool readFile(const char* path);
    bool readLines(FILE* file);
    void takeLine(char* line, CIniSection*& current);
    CIniSection* findSection(const char* name);
    CIniSection* addSection(const char* name, const char* comment);
    CIniEntry* findEntry(const char* section, const char* key);
    bool setText(const char* section, const char* key, const char* value, const char* comment);
    bool render(CByteBuffer& out);
    bool writeFile();
    static void logSaveFailure(CStr& logged, const char* file, const char* path, int reason);

    CCriticalSection m_lock; // guards every field below
    CStrTable m_index;       // not owning: the sections belong to m_sections
    CLockedList m_sections{true};
    CStr m_path;
    bool m_modified = false;
    int m_readFailure = 0;
    // The last failure of each kind logged; emptied when a save succeeds.
    CStr m_loggedBackupFailure;
    CStr m_loggedWriteFailure;
};
