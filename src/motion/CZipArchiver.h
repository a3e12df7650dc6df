#pragma once

#include "base/CStr.h"
#include "base/CStrTable.h"

// Packs files into one zip archive: deflate at level 9, each file stored by
// its name alone (no folders, no directory entries), added to the archive
// when it exists already (an entry of the same name is replaced). Used on
// one thread at a time.
class CZipArchiver {
  public:
    CZipArchiver() = default;
    CZipArchiver(const CZipArchiver&) = delete;
    CZipArchiver& operator=(const CZipArchiver&) = delete;

    // Both trimmed; the archive lies in root unless its name is absolute.
    // False when the name is empty.
    bool setArchive(const char* root, const char* name);
    // Trimmed; false when empty. A path listed already is not added twice.
    bool addFile(const char* path);
    // Writes every listed file into the archive; true when the archive was
    // written. With removeSources the listed files are deleted afterwards,
    // but only when the archive was written, so a failure loses nothing.
    bool archive(bool removeSources);

    int fileCount() { return m_files.count(); }
    // The archive's full path; empty before setArchive.
    const CStr& archivePath() const { return m_path; }
    void clearFiles() { m_files.clear(); }

  private:
    bool addAll(struct zip* archive);

    CStrTable m_files{20}; // path -> ListedFile, owned
    CStr m_name;
    CStr m_root;
    CStr m_path;
};
