#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "AlarmTestSupport.h"
#include "TestFolders.h"
#include "TestLog.h"
#include "WaitUntil.h"
#include "base/Thread.h"
#include "motion/ProgramStart.h"

namespace {

// A script that appends its arguments, one line per run, to the file of
// its first argument.
std::string AppendScript(const TempDir& dir) {
    const std::string script = dir.file("append.sh");
    WriteFileBytes(script, "#!/bin/sh\nout=\"$1\"; shift\necho \"[$*] $#\" >> \"$out\"\n");
    chmod(script.c_str(), 0755);
    return script;
}

int Lines(const std::string& path) {
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

// Children of this process that ended and were not waited for.
int Zombies() {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string state;
        int parent = 0;
        fields >> state >> parent;
        if (state == "Z" && parent == getpid())
            ++count;
    }
    closedir(proc);
    return count;
}

} // namespace

TEST(ProgramStart, CommandLinesAreSplitWithoutAShell) {
    TempDir dir;
    const std::string script = AppendScript(dir);
    const std::string out = dir.file("out.txt");
    const std::string marker = dir.file("marker");
    const struct {
        std::string line;
        bool starts;
        std::string written; // the line the script appends
    } cases[] = {
        {script + " " + out + " a b", true, "[a b] 2"},
        {script + " " + out + " 'one word'  \"and another\"", true, "[one word and another] 2"},
        {"  " + script + " " + out + "  ", true, "[] 0"},
        {script + " " + out + " $(touch " + marker + ")", false, ""},
        {script + " " + out + " `touch " + marker + "`", false, ""},
        {script + " " + out + " x; touch " + marker, false, ""},
        {script + " " + out + " x | touch " + marker, false, ""},
        {script + " " + out + " 'unclosed", false, ""},
        {dir.file("no-such-program") + " " + out, false, ""},
        {"   ", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        unlink(out.c_str());
        CStr reason;
        EXPECT_EQ(StartProgram(c.line.c_str(), reason), c.starts) << reason.c_str();
        if (c.starts) {
            ASSERT_TRUE(WaitUntil([&] { return Lines(out) == 1; }));
            EXPECT_EQ(ReadFileBytes(out), c.written + "\n");
        } else {
            EXPECT_FALSE(reason.isEmpty());
        }
        EXPECT_FALSE(HasFile(marker));
    }
    EXPECT_TRUE(WaitUntil([] { return Zombies() == 0; }));
}
