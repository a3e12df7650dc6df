#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#include "TestData.h"
#include "base/Thread.h"
#include "settings/CIniFile.h"

namespace {

std::string valueOf(CIniFile& ini, const char* section, const char* key) {
    CStr value;
    return ini.getString(section, key, "<none>", value) ? value.c_str() : "<none>";
}

int fileMode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

int filesIn(const std::string& folder) {
    int n = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        (void)item;
        ++n;
    }
    return n;
}

} // namespace

TEST(CIniFileSave, GoldenRewriteOfHandWrittenFile) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    const std::string original = ReadFileBytes(TestDataPath("messy.ini"));
    WriteFileBytes(path, original);
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    ASSERT_TRUE(ini.setString("General", "Height", "720"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(TestDataPath("messy.expected.ini")));
    EXPECT_EQ(ReadFileBytes(path + ".bak"), original);
}

TEST(CIniFileSave, GoldenNewFile) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    CIniFile ini;
    ini.setInt("GLOBAL", "WIDTH", -1);
    ini.setRgb("GLOBAL", "COLOR", 300, 0, -1);
    ini.setString("GLOBAL", "NOTE", "a;b#c", "kept");
    ini.setString("Camera   NO.1", "EMPTY", "");
    ASSERT_TRUE(ini.save(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(TestDataPath("built.expected.ini")));
    // A new settings file holds logins: only its owner may read it.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(filesIn(dir.path()), 1); // no temporary file left behind
}

TEST(CIniFileSave, FirstSaveMakesBackupLaterSavesKeepIt) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[sec]\nk=0\n");
    chmod(path.c_str(), 0644);
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    ini.setInt("sec", "k", 1);
    ASSERT_TRUE(ini.save());
    ini.setInt("sec", "k", 2);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path + ".bak"), "[sec]\nk=0\n");
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=2\r\n");
    // A file readable by others before is the owner's alone once written,
    // and so is the backup of it.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(path + ".bak"), 0600);
    EXPECT_EQ(filesIn(dir.path()), 2);
}

TEST(CIniFileSave, ExistingBackupStaysUnchanged) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[sec]\nk=0\n");
    WriteFileBytes(path + ".bak", "older backup");
    chmod(path.c_str(), 0664);
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    ini.setInt("sec", "k", 1);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path + ".bak"), "older backup");
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=1\r\n");
    EXPECT_EQ(fileMode(path), 0600);
}

TEST(CIniFileSave, EmptyOldFileGetsNoBackup) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    ini.setInt("sec", "k", 1);
    ASSERT_TRUE(ini.save());
    EXPECT_FALSE(HasFile(path + ".bak"));
}

TEST(CIniFileSave, NothingWrittenWhenUnmodifiedOrEmpty) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[sec]\nk=0\n");
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    EXPECT_FALSE(ini.save());
    // Modified, then emptied by a load that fails: nothing to write.
    ini.setInt("sec", "k", 1);
    EXPECT_FALSE(ini.load(dir.file("missing.ini").c_str()));
    EXPECT_TRUE(ini.isModified());
    EXPECT_FALSE(ini.save(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "[sec]\nk=0\n");
    EXPECT_EQ(filesIn(dir.path()), 1);
}

TEST(CIniFileSave, NeedsAPath) {
    CIniFile ini;
    ini.setInt("sec", "k", 1);
    EXPECT_FALSE(ini.save());
    EXPECT_FALSE(ini.save(""));
    EXPECT_TRUE(ini.isModified());
}

TEST(CIniFileSave, GivenPathBecomesTheFilePath) {
    TempDir dir;
    CIniFile ini;
    ini.setInt("sec", "k", 1);
    ASSERT_TRUE(ini.save(dir.file("a.ini").c_str()));
    ini.setInt("sec", "k", 2);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(dir.file("a.ini")), "\r\n[sec]\r\nk=2\r\n");
}

TEST(CIniFileSave, FailedWriteKeepsModifiedAndOldFile) {
    TempDir dir;
    CIniFile ini;
    ini.setInt("sec", "k", 1);
    EXPECT_FALSE(ini.save(dir.file("no-such-folder/ombrel.ini").c_str()));
    EXPECT_TRUE(ini.isModified());
    // A folder in the way of the file: the rename fails, nothing changes.
    const std::string blocked = dir.file("blocked.ini");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    EXPECT_FALSE(ini.save(blocked.c_str()));
    EXPECT_TRUE(ini.isModified());
    EXPECT_EQ(filesIn(dir.path()), 1);
    EXPECT_TRUE(ini.save(dir.file("ombrel.ini").c_str()));
    EXPECT_FALSE(ini.isModified());
}

TEST(CIniFileSave, SymbolicLinkStaysALink) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    const std::string real = dir.file("real/ombrel.ini");
    const std::string link = dir.file("ombrel.ini");
    WriteFileBytes(real, "[sec]\nk=0\n");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    CIniFile ini;
    ASSERT_TRUE(ini.load(link.c_str()));
    ini.setInt("sec", "k", 1);
    ASSERT_TRUE(ini.save());
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFileBytes(real), "\r\n[sec]\r\nk=1\r\n");
    ASSERT_EQ(lstat((link + ".bak").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFileBytes(link + ".bak"), "[sec]\nk=0\n");
}

// Another process holding a write lock on the file: the refused lock is
// ignored and both load and save go on.
TEST(CIniFileSave, RefusedLockIsIgnored) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, "[sec]\nk=0\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        const char ok = fd >= 0 && fcntl(fd, F_SETLK, &range) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    CIniFile ini;
    EXPECT_TRUE(ini.load(path.c_str()));
    EXPECT_EQ(valueOf(ini, "sec", "k"), "0");
    ini.setInt("sec", "k", 1);
    EXPECT_TRUE(ini.save());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(ReadFileBytes(path), "\r\n[sec]\r\nk=1\r\n");
}

namespace {

constexpr int kKillEntries = 400;

// Forking a ThreadSanitizer process is slow, and the test has no threads
// for it to check: fewer rounds there.
#if defined(__SANITIZE_THREAD__)
constexpr int kKillRounds = 50;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kKillRounds = 50;
#else
constexpr int kKillRounds = 200;
#endif
#else
constexpr int kKillRounds = 200;
#endif

// The exact bytes of one version of the store, built independently of the
// writer.
std::string versionBytes(int version) {
    std::string bytes = "\r\n[data]\r\nversion=" + std::to_string(version) + "\r\n";
    for (int i = 0; i < kKillEntries; ++i)
        bytes += "key" + std::to_string(i) + "=" +
                 std::string(40, static_cast<char>('a' + (version + i) % 26)) + "\r\n";
    return bytes;
}

void fillVersion(CIniFile& ini, int version) {
    ini.setInt("data", "version", version);
    for (int i = 0; i < kKillEntries; ++i)
        ini.setString("data", ("key" + std::to_string(i)).c_str(),
                      std::string(40, static_cast<char>('a' + (version + i) % 26)).c_str());
}

int versionIn(const std::string& bytes) {
    const size_t at = bytes.find("version=");
    return at == std::string::npos ? -1 : atoi(bytes.c_str() + at + 8);
}

// Saves ever newer versions until killed; one byte on ready after the first.
[[noreturn]] void saveUntilKilled(const std::string& path, int ready) {
    CIniFile ini;
    ini.load(path.c_str());
    int version = 0;
    ini.getInt("data", "version", 0, version);
    for (bool first = true;; first = false) {
        fillVersion(ini, ++version);
        if (!ini.save())
            _exit(1);
        if (first && write(ready, "s", 1) != 1)
            _exit(1);
    }
}

} // namespace

TEST(CIniFileSave, KilledWriterLeavesWholeOldOrNewFile) {
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, versionBytes(0));
    std::mt19937 random(20261214);
    int lastVersion = 0;
    for (int round = 0; round < kKillRounds; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            saveUntilKilled(path, ready[1]);
        char byte = 0;
        const bool started = read(ready[0], &byte, 1) == 1;
        usleep(std::uniform_int_distribution<unsigned>(0, 4000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);
        close(ready[1]);
        ASSERT_TRUE(started) << "round " << round;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        const std::string bytes = ReadFileBytes(path);
        const int version = versionIn(bytes);
        ASSERT_EQ(bytes, versionBytes(version)) << "round " << round;
        ASSERT_GT(version, lastVersion) << "round " << round;
        lastVersion = version;
    }
    EXPECT_EQ(ReadFileBytes(path + ".bak"), versionBytes(0));
}

namespace {

struct SharedStore {
    CIniFile ini;
    std::string path;
    std::atomic<bool> writerDone{false};
    int maxSeen = -1; // reader thread only
    int faults = 0;   // reader thread only; read after the reader ended
};

void writeMany(void* arg) {
    auto* shared = static_cast<SharedStore*>(arg);
    for (int i = 0; i <= 2000; ++i) {
        shared->ini.setInt("sec", "a", i);
        shared->ini.setInt("sec", "b", i);
        shared->ini.setString(("sec" + std::to_string(i % 7)).c_str(), "v", "text");
        if (i % 250 == 0)
            shared->ini.save(shared->path.c_str());
    }
    shared->writerDone = true;
}

void readMany(void* arg) {
    auto* shared = static_cast<SharedStore*>(arg);
    while (!shared->writerDone) {
        int a = -1, b = -1;
        shared->ini.getInt("sec", "b", -1, b);
        shared->ini.getInt("sec", "a", -1, a);
        CStr text;
        shared->ini.getString("sec3", "v", "", text);
        if (a < b || a < shared->maxSeen || shared->ini.entryCount("sec") > 2)
            ++shared->faults;
        shared->maxSeen = a;
    }
}

} // namespace

TEST(CIniFileThreads, OneThreadReadsWhileAnotherWrites) {
    TempDir dir;
    SharedStore shared;
    shared.path = dir.file("ombrel.ini");
    ThreadHandle writer{0}, reader{0};
    ASSERT_TRUE(StartThread(readMany, &shared, reader, "ini-reader"));
    ASSERT_TRUE(StartThread(writeMany, &shared, writer, "ini-writer"));
    WaitThreadEnd(writer, 10);
    WaitThreadEnd(reader, 10);
    EXPECT_EQ(shared.faults, 0);
    EXPECT_FALSE(shared.ini.isModified());
    CIniFile reread;
    ASSERT_TRUE(reread.load(shared.path.c_str()));
    EXPECT_EQ(valueOf(reread, "sec", "a"), "2000");
    EXPECT_EQ(reread.entryCount("sec6"), 1);
}

// A large file keeps every rule of a small one: the first entry of a key
// wins, a repeated section's entries join the first, entries are written
// back in file order, a changed entry stays in its place and a new one goes
// last.
TEST(CIniFileSave, LargeFileKeepsOrderAndFirstMatches) {
    constexpr int kKeys = 60000;
    std::string text = "[big]\n", expected = "\r\n[big]\r\n";
    for (int i = 0; i < kKeys; ++i) {
        const std::string value = i == 100 ? "changed" : std::to_string(i * 3);
        text += "K" + std::to_string(i) + "=" + std::to_string(i * 3) + "\n";
        expected += "K" + std::to_string(i) + "=" + value + "\r\n";
    }
    text += "K5=duplicate\n[other]\nX=1\n[big]\nK0=repeated\nNEW=repeated\n";
    expected += "NEW=repeated\r\nK" + std::to_string(kKeys) + "=last\r\n\r\n[other]\r\nX=1\r\n";
    TempDir dir;
    const std::string path = dir.file("ombrel.ini");
    WriteFileBytes(path, text);
    CIniFile ini;
    ASSERT_TRUE(ini.load(path.c_str()));
    EXPECT_EQ(ini.entryCount("big"), kKeys + 1);
    EXPECT_EQ(valueOf(ini, "big", "K5"), "15");
    EXPECT_EQ(valueOf(ini, "big", "K0"), "0");
    EXPECT_EQ(valueOf(ini, "big", "NEW"), "repeated");
    ini.setString("big", "K100", "changed");
    ini.setString("big", ("K" + std::to_string(kKeys)).c_str(), "last");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFileBytes(path), expected);
}
