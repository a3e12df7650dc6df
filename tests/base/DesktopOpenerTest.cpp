#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "TestFolders.h"
#include "TestLog.h"
#include "base/CDesktopOpener.h"

namespace {

// A program folder of its own with a stand-in viewer on PATH, so that
// nothing is ever shown on the desktop of the machine running the tests.
class DesktopOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_bin = m_home.file("bin");
        mkdir(m_bin.c_str(), 0755);
        m_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", m_bin.c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_path.c_str(), 1); }

    // The viewer writes each argument on a line of its own, then runs tail.
    void installViewer(const std::string& tail) {
        const std::string script = m_bin + "/" + CDesktopOpener::kProgram;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                              << m_home.file("args") << "\n"
                              << tail << "\n";
        chmod(script.c_str(), 0755);
    }

    // Reaps until every viewer has ended; false when one is still running.
    static bool reapAll(CDesktopOpener& opener) {
        for (int i = 0; i < 2000 && opener.running() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            opener.reapFinished();
        }
        return opener.running() == 0;
    }

    ProgramFolder m_home;
    std::string m_bin;
    std::string m_path;
};

struct ViewerCase {
    const char* name;
    const char* tail;   // what the viewer does after noting its arguments
    const char* logged; // the log line, with %s for the path; null for none
};

const ViewerCase kViewerCases[] = {
    {"Succeeds", "exit 0", nullptr},
    {"FindsNoProgram", "exit 3",
     "xdg-open could not open %s (exit status 3): no program for this kind of file is set up"},
    {"Fails", "exit 4", "xdg-open could not open %s (exit status 4)"},
    {"IsKilled", "kill -9 $$", "xdg-open ended by signal 9 while opening %s"},
};

class ViewerOutcomeTest : public DesktopOpenerTest,
                          public ::testing::WithParamInterface<ViewerCase> {};

} // namespace

// Shell characters in the path stay part of the one argument.
TEST_P(ViewerOutcomeTest, PathIsOneArgumentAndAFailureIsLogged) {
    installViewer(GetParam().tail);
    const std::string path = m_home.path() + "/my film; $(touch x) 'one'.avi";
    CDesktopOpener opener;
    CStr reason;
    ASSERT_TRUE(opener.open(path.c_str(), reason)) << reason.c_str();
    ASSERT_TRUE(reapAll(opener));
    EXPECT_EQ(ReadFileBytes(m_home.file("args")), path + "\n");
    EXPECT_FALSE(HasFile(m_home.file("x")));
    if (GetParam().logged) {
        CStr line;
        line.format(GetParam().logged, path.c_str());
        EXPECT_NE(LogText().find(std::string("\n") + line.c_str() + "\n"), std::string::npos)
            << LogText();
    } else {
        EXPECT_EQ(LogText(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Viewer, ViewerOutcomeTest, ::testing::ValuesIn(kViewerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopOpenerTest, WithoutViewerOrPathNothingStartsAndTheReasonIsGiven) {
    CDesktopOpener opener;
    CStr reason;
    EXPECT_FALSE(opener.open("/tmp/film.avi", reason));
    EXPECT_STREQ(reason.c_str(),
                 "the program xdg-open cannot be started (No such file or directory)");
    installViewer("exit 0");
    EXPECT_FALSE(opener.open("", reason));
    EXPECT_STREQ(reason.c_str(), "no file was given");
    EXPECT_FALSE(opener.open(nullptr, reason));
    EXPECT_EQ(opener.running(), 0u);
}
