/*
 * Runs real shell scripts through StartProgram and looks at what they leave behind: the file a
 * script writes, a marker file that only a shell would create, and ended children nobody waited
 * for. A script runs as its own process, so the tests poll with WaitUntil before they read its
 * output. The first test covers how a command line is split or refused, the second that a path
 * from QuotedProgramPath comes back through StartProgram unchanged.
 */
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
    // After the shift, $* holds the remaining arguments joined by spaces and $# their number. The
    // number tells two quoted arguments from four bare words, which would give the same text.
    const std::string script = dir.file("append.sh");
    WriteFileBytes(script, "#!/bin/sh\nout=\"$1\"; shift\necho \"[$*] $#\" >> \"$out\"\n");
    chmod(script.c_str(), 0755);
    return script;
}

// A missing file cannot be opened and counts as 0 lines, so a caller may poll before the script
// has written anything.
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
        // The stat line reads "pid (name) state parent", and the name may itself hold spaces or
        // parentheses. Parsing therefore begins two characters past the last ')', at the state
        // letter.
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
        // The script appends, so output left from the case before would satisfy or spoil the wait
        // for exactly one line.
        unlink(out.c_str());
        CStr reason;
        EXPECT_EQ(StartProgram(c.line.c_str(), reason), c.starts) << reason.c_str();
        if (c.starts) {
            ASSERT_TRUE(WaitUntil([&] { return Lines(out) == 1; }));
            EXPECT_EQ(ReadFileBytes(out), c.written + "\n");
        } else {
            EXPECT_FALSE(reason.isEmpty());
        }
        // Checked for refused and started lines alike: the marker can only appear if something ran
        // the touch in the text.
        EXPECT_FALSE(HasFile(marker));
    }
    EXPECT_TRUE(WaitUntil([] { return Zombies() == 0; }));
}

// A chosen program's path, however odd, starts that very program.
TEST(ProgramStart, QuotedPathStartsThatProgram) {
    TempDir dir;
    const std::string out = dir.file("out.txt");
    const struct {
        const char* name;
        bool quoted;
    } cases[] = {
        {"plain-name_1.sh", false}, {"my alarm.sh", true}, {"it's $HOME.sh", true},
        {"a;b|c&(d)<e>.sh", true},  {"~x *.sh", true},     {"back\\slash \"q\".sh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = dir.file(c.name);
        // printf adds no newline, so the file holds exactly the path the script was started by and
        // can be compared with it whole.
        WriteFileBytes(script, "#!/bin/sh\nprintf '%s' \"$0\" > '" + out + "'\n");
        chmod(script.c_str(), 0755);
        unlink(out.c_str());
        const CStr line = QuotedProgramPath(script.c_str());
        EXPECT_EQ(line.c_str()[0] == '\'', c.quoted) << line.c_str();
        CStr reason;
        ASSERT_TRUE(StartProgram(line.c_str(), reason)) << reason.c_str();
        // The shell creates the output file before printf fills it, so the wait is for the full
        // content and not just for the file.
        ASSERT_TRUE(WaitUntil([&] { return HasFile(out) && ReadFileBytes(out) == script; }))
            << ReadFileBytes(out);
    }
    EXPECT_TRUE(WaitUntil([] { return Zombies() == 0; }));
}
