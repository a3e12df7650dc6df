#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RecordTestSupport.h"
#include "base/AppGlobals.h"

namespace {

// The log's place is fixed by its first entry: the folder is set before
// any test can write one.
class LogFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::string folder = TempPath("log");
        RunCommand("mkdir -p '" + folder + "'");
        g_appDir = folder.c_str();
    }
};

::testing::Environment* const kLogFolder = ::testing::AddGlobalTestEnvironment(new LogFolder);

} // namespace

std::string TestLogText() {
    std::ifstream in(std::string(g_appDir.c_str()) + "/log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
