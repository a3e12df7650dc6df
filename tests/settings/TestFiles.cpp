/*
 * Gives the settings tests temporary folders and helpers that read and write whole files in binary
 * mode, so line endings are compared exactly.
 */
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
    // Must be a writable array, as mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/ombrel-settings-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    m_path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // "/tmp" is the fallback when no folder could be made, and must not be deleted.
    if (m_path != "/tmp")
        std::filesystem::remove_all(m_path, ignored);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string TestDataPath(const char* name) {
    return std::string(SETTINGS_TEST_DATA) + "/" + name;
}
