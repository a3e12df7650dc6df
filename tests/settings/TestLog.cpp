/*
 * Sends the test program's log to a temporary folder and lets a test read what was added. A test
 * takes LogSize as a mark, runs its code, then passes the mark to LogSince.
 */
#include "TestLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/AppGlobals.h"

namespace {

// Registered during static initialization, so SetUp runs before the first test; googletest owns
// and deletes the object.
class LogFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/ombrel-testlog-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        m_folder = made;
        g_appDir = made; // the log path is fixed at the first entry
    }
    void TearDown() override {
        std::error_code ignored;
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
    // A log that does not exist yet counts as size 0.
    return stat(logPath().c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

std::string LogSince(size_t mark) {
    std::ifstream in(logPath(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string all = bytes.str();
    return mark < all.size() ? all.substr(mark) : std::string();
}
