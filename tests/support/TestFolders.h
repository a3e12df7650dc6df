#pragma once

#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const char* name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// A fresh folder that is also the program folder (g_appDir) while it lives.
class ProgramFolder : public TempDir {
  public:
    ProgramFolder();
    ~ProgramFolder();

  private:
    std::string m_previous;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool HasFile(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// Standard output of a shell command; its exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);
