#pragma once

#include <memory>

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
    // when path is empty or the file cannot be opened (the store stays empty).
    bool load(const char* path);
    // Writes the whole store when it is modified; a non-empty path becomes
    // the file path first. False when nothing was written.
    bool save(const char* path = nullptr);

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

    bool isModified();
    CStr path();

  private:
    void clearStore();
    void readLines(FILE* file);
    void takeLine(char* line, CIniSection*& current, std::unique_ptr<CIniSection>& repeated);
    CIniSection* findSection(const char* name);
    CIniSection* addSection(const char* name, const char* comment);
    CIniEntry* findEntry(const char* section, const char* key);
    bool setText(const char* section, const char* key, const char* value, const char* comment);
    bool render(CByteBuffer& out);
    bool writeFile();

    CCriticalSection m_lock; // guards every field below
    CStrTable m_index;       // not owning: the sections belong to m_sections
    CLockedList m_sections{true};
    CStr m_path;
    bool m_modified = false;
};
