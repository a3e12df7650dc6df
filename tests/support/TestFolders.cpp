/*
 * Gives tests temporary folders, a temporary program folder and small helpers for files and shell
 * commands. The folder objects undo their work in their destructors: the files are removed and
 * g_appDir gets its earlier value back. The helpers tell of failure by what they return, such as
 * an empty string, false or a status of -1.
 */
#include "TestFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/AppGlobals.h"

TempDir::TempDir() {
    char pattern[] = "/tmp/ombrel-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X, so the pattern must be a writable array.
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // An empty path marks a folder that was not made; the destructor then removes nothing.
    m_path = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_path.empty() && !getenv("OMBREL_KEEP_TEST_FILES"))
        std::filesystem::remove_all(m_path, ignored);
}

ProgramFolder::ProgramFolder() : m_previous(g_appDir.c_str()) {
    // The base class has made its folder by now, and the old value was copied first.
    g_appDir = path().c_str();
}

ProgramFolder::~ProgramFolder() {
    g_appDir = m_previous.c_str();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

bool HasFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an end iterator and so an empty
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = pclose(pipe);
    // A shell ended by a signal has no exit status and reports -1.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
