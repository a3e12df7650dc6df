#pragma once

#include <sys/types.h>

#include <vector>

#include "base/CStr.h"

class CRecorder;

// The files this program is writing right now, so that the janitor never
// deletes one, and the recorders writing them, so that it can ask them to
// end when their disk is full. Any thread; the recorder's own lock may be
// held while calling these, never the other way round.

// A path marked twice must be unmarked twice. writer may be null.
void MarkFileInUse(const char* path, CRecorder* writer = nullptr);
void UnmarkFileInUse(const char* path);
// The same file as one marked (by device and inode), or a marked path that
// does not exist yet spelled the same.
bool IsFileInUse(const char* path);
// Asks every recorder whose file lies on the file system `device` to end at
// its next frame; how many were asked.
int AskRecordersToEnd(dev_t device);
// The files the marked recorders write.
void RecordingPaths(std::vector<CStr>& out);

// Marks a file for the lifetime of a scope.
class CFileInUse {
  public:
    explicit CFileInUse(const char* path) : m_path(path) { MarkFileInUse(path); }
    ~CFileInUse() { UnmarkFileInUse(m_path.c_str()); }
    CFileInUse(const CFileInUse&) = delete;
    CFileInUse& operator=(const CFileInUse&) = delete;

  private:
    CStr m_path;
};
