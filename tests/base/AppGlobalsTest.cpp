/*
 * Tests the process-wide state: the quit flag set by signals and the program folder chosen at
 * start. Both are globals, so each test puts back what it changed. The folder tests work inside a
 * fresh temporary folder made current for the test, which gives relative paths a known base.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/AppGlobals.h"

// Closing the terminal (SIGHUP) ends the program like SIGINT and SIGTERM:
// only the stop flag is set, so the normal teardown saves and finishes.
TEST(QuitSignals, EachSetsOnlyTheStopFlag) {
    InstallQuitSignalHandlers();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Cleared on each round, otherwise the flag left by the first signal would let the others
        // pass.
        g_quit = 0;
        // raise returns only after the handler has run in this thread, so the flag can be read at
        // once. Without an installed handler the signal would end the test program.
        ASSERT_EQ(raise(signal), 0) << strsignal(signal);
        EXPECT_EQ(g_quit.load(), 1) << strsignal(signal);
    }
    g_quit = 0;
}

// Gives each test its own current folder and restores both that and g_appDir afterwards.
class AppDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ombrel-appdir-XXXXXX";
        m_dir = mkdtemp(pattern);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        m_kept = g_appDir;
    }
    void TearDown() override {
        // Leaves the test folder before it is deleted, so later tests do not run in a folder that
        // is gone.
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        g_appDir = m_kept;
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string m_dir, m_cwd;
    CStr m_kept;
};

// A relative folder is taken from the current folder and created.
TEST_F(AppDirTest, RelativeFoldersBecomeAbsolute) {
    const struct {
        const char* option;
        const char* expected; // below the test folder
    } cases[] = {{"data", "/data"}, {"./data2/", "/data2"}, {"a/../b", "/b"}};
    for (const auto& c : cases) {
        CStr reason;
        ASSERT_TRUE(InitAppDir(c.option, reason)) << c.option << ": " << reason.c_str();
        EXPECT_EQ(std::string(g_appDir.c_str()), m_dir + c.expected) << c.option;
        EXPECT_EQ(access(g_appDir.c_str(), W_OK), 0) << c.option;
    }
}

// A folder that cannot be used is refused with its name and the reason.
TEST_F(AppDirTest, UnusableFoldersAreNamedWithTheirReason) {
    // An ordinary file that serves twice: as the requested folder itself and as the parent of one.
    std::ofstream(m_dir + "/plain") << "x";
    const std::string tooLong(600, 'a');
    const struct {
        const char* option;
        std::string message;
    } cases[] = {
        {"plain", "program folder " + m_dir + "/plain cannot be used: it is not a folder"},
        {"/proc/ombrel-none/x", "program folder /proc/ombrel-none/x cannot be used: it cannot be "
                                "created (No such file or directory)"},
        {"plain/sub", "program folder " + m_dir +
                          "/plain/sub cannot be used: it cannot be "
                          "created (Not a directory)"},
        {tooLong.c_str(), ""},
    };
    for (const auto& c : cases) {
        // A marker value that shows a refused folder leaves the global as it was.
        g_appDir = "unchanged";
        CStr reason;
        EXPECT_FALSE(InitAppDir(c.option, reason)) << c.option;
        // An empty message marks the overlong path, for which only the part naming the limit is
        // compared.
        if (!c.message.empty())
            EXPECT_EQ(std::string(reason.c_str()), c.message);
        else
            EXPECT_NE(std::string(reason.c_str()).find("longer than 499 characters"),
                      std::string::npos)
                << reason.c_str();
        EXPECT_STREQ(g_appDir.c_str(), "unchanged");
    }
}
