/*
 * Gives the schema tests a throwaway program folder and reads and writes whole files in binary
 * mode, so that line ends are compared as they are on disk.
 */
#include "SchemaTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/AppGlobals.h"

ProgramFolder::ProgramFolder() {
    std::string pattern = ::testing::TempDir() + "ombrel_schema_XXXXXX";
    char* made = mkdtemp(pattern.data());
    m_path = made ? made : "";
    g_appDir = m_path.c_str();
}

ProgramFolder::~ProgramFolder() {
    std::error_code ignored;
    // The overload with an error code does not throw, which a destructor must not do.
    std::filesystem::remove_all(m_path, ignored);
    g_appDir = "";
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Keeps a file that cannot be opened apart from an empty one.
    if (!in)
        return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
