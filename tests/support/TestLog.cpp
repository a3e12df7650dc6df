/*
 * Puts the log of a test program into a temporary folder and reads back what was added since a
 * mark. A GoogleTest environment sets g_appDir before the first test and removes its folder after
 * the last. The path is built from g_appDir at each call, so a test that changes the folder reads
 * the log there.
 */
#include "TestLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestFolders.h"
#include "base/AppGlobals.h"

namespace {

// Leaves a program folder a test program chose for itself alone.
class LogFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!g_appDir.isEmpty())
            return;
        char pattern[] = "/tmp/ombrel-testlog-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        m_folder = made;
        g_appDir = made;
    }
    void TearDown() override {
        std::error_code ignored;
        // m_folder stays empty when SetUp kept a folder chosen elsewhere, which is therefore not
        // deleted.
        if (!m_folder.empty() && !getenv("OMBREL_KEEP_TEST_FILES"))
            std::filesystem::remove_all(m_folder, ignored);
    }

  private:
    std::string m_folder;
};

::testing::Environment* const g_logFolder = ::testing::AddGlobalTestEnvironment(new LogFolder);

std::string logPath() {
    return std::string(g_appDir.c_str()) + "/log.txt";
}

} // namespace

size_t LogSize() {
    struct stat info;
    // A missing log counts as size 0, so a mark taken before the first entry covers the whole log.
    return stat(logPath().c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

std::string LogSince(size_t mark) {
    const std::string all = LogText();
    return mark < all.size() ? all.substr(mark) : std::string();
}

std::string LogText() {
    return ReadFileBytes(logPath());
}
