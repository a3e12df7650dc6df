/*
 * Runs FTP upload jobs against a server process on the loopback address and compares what the job
 * returned, what the log gained and what lies in the server's folder. RunJob builds a new client
 * for each call, while the last test keeps one client across several jobs. The payloads come from
 * a seeded generator, so a failing upload can be repeated with the same bytes. The server notes
 * logins and connections from its own process, so the tests poll for those notes, or run a later
 * job as a fence, before they count them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <sys/stat.h>

#include "NetTestSupport.h"
#include "net/CFtpClient.h"
#include "net/FtpJob.h"

namespace {

// mt19937 gives the same sequence for the same seed, so equal arguments give equal strings. Each
// char keeps the low 8 bits of a draw; zero bytes, CR and LF therefore turn up in long payloads,
// and a transfer that changed them would fail the comparison.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

FtpAccount Account(const char* password = "s3cret", const char* folder = "") {
    FtpAccount account;
    account.server = "127.0.0.1";
    account.user = "camera";
    account.password = password;
    account.folder = folder;
    return account;
}

struct JobRun {
    bool sent;
    bool refusedForGood;
    std::vector<std::string> log;
    std::string text;
};

JobRun RunJob(int port, bool passive, const FtpAccount& account, const std::string& local,
              const char* remote) {
    // Made before the client, so that its start mark lies ahead of anything the client logs. The
    // result is built while the client still exists; what its destructor might log is not part of
    // it.
    LogWatch watch;
    CFtpClient client;
    client.setPort(port);
    client.setPassive(passive);
    client.setReplyTimeout_ms(5000);
    const bool sent = RunFtpJob(client, account, local.c_str(), remote);
    return {sent, client.refusedForGood(), watch.messages(), watch.text()};
}

std::string LocalFile(const std::string& bytes) {
    // TestSubfolder numbers its folders, so each call gives a new path although the file name
    // stays the same. A table of cases can hold several of these files at once.
    const std::string path = TestSubfolder("ftp-local") + "/Motion-01.zip";
    WriteFileBytes(path, bytes);
    return path;
}

} // namespace

TEST(FtpJob, ActiveAndPassiveUploadsArriveWhole) {
    FtpServer server("camera", "s3cret");
    mkdir((server.folder + "/incoming").c_str(), 0700);
    for (bool passive : {false, true}) {
        // The bool counts as 0 or 1: the active upload has 700000 bytes from seed 1, the passive
        // one 700001 bytes from seed 2. Neither can pass for the other.
        const std::string bytes = RandomBytes(700000 + passive, passive ? 2 : 1);
        const std::string local = LocalFile(bytes);
        const char* remote = passive ? "motion passive.zip" : "motion-01.zip";
        const JobRun run =
            RunJob(server.port, passive, Account("s3cret", "incoming"), local, remote);
        ASSERT_TRUE(run.sent) << run.text;
        EXPECT_EQ(bytes, ReadFileBytes(server.folder + "/incoming/" + remote));
        // The whole list is compared, so an extra, missing or reordered log entry fails the test
        // as well.
        const std::vector<std::string> expected = {
            "Prepare to FTP file " + local,
            "FTP server connected",
            "FTP switching remote directory succeeded.",
            std::string("FTP create remote file ") + remote + " succeeded",
            "FTP read local file " + local + " succeeded.",
            "FTP transmit file succeeded.",
        };
        EXPECT_EQ(expected, run.log);
        EXPECT_EQ(std::string::npos, run.text.find("s3cret"));
    }
    // Each job logged in anew, as the configured user.
    EXPECT_TRUE(WaitUntil([&] { return server.logins().size() == 2; }, 2000));
    // The wait looks at the count alone; this line checks order and user, and prints the list if
    // the wait ran out.
    EXPECT_EQ(std::vector<std::string>({"ok camera", "ok camera"}), server.logins());
}

TEST(FtpJob, FoldersAreEnteredOrTheLoginFolderServes) {
    FtpServer server("camera", "s3cret");
    mkdir((server.folder + "/a").c_str(), 0700);
    mkdir((server.folder + "/a/b c").c_str(), 0700);
    struct Case {
        const char* folder;
        const char* lands; // where the file arrives, below the server's root
        const char* folderLine;
    } cases[] = {
        {"", "", nullptr},
        {"a/b c", "a/b c/", "FTP switching remote directory succeeded."},
        {"/a", "a/", "FTP switching remote directory succeeded."},
        {"missing", "", "FTP switching remote directory failed."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Raised before use, so the files are file1.zip to file4.zip, with n as the seed too. A
        // file left by an earlier case cannot satisfy a later one.
        const std::string name = "file" + std::to_string(++n) + ".zip";
        const std::string bytes = RandomBytes(1000, static_cast<unsigned>(n));
        const JobRun run =
            RunJob(server.port, true, Account("s3cret", c.folder), LocalFile(bytes), name.c_str());
        EXPECT_TRUE(run.sent) << c.folder << run.text;
        EXPECT_EQ(bytes, ReadFileBytes(server.folder + "/" + c.lands + name)) << c.folder;
        // Guards the index below: entry 0 announces the file, entry 1 the connection, and entry 2
        // is the place of the folder's line.
        ASSERT_GE(run.log.size(), 3u);
        if (c.folderLine)
            EXPECT_EQ(c.folderLine, run.log[2]) << c.folder;
        else
            EXPECT_EQ(std::string::npos, run.text.find("switching")) << run.text;
    }
}

TEST(FtpJob, FailuresAreLoggedAndLeaveNothingOnTheServer) {
    FtpServer server("camera", "s3cret");
    // The folder is made but the file is never written, so the job gets through the login and then
    // fails at the local file.
    const std::string gone = TestSubfolder("ftp-gone") + "/gone.zip";
    struct Case {
        const char* name;
        int port;
        const char* password;
        std::string local;
        std::vector<std::string> lines; // expected lines, in order (reason lines may follow)
        bool refusedForGood;            // a 5xx answer: trying again cannot help
        const char* login;              // what the server saw
    } cases[] = {
        {"wrong password",
         server.port,
         "wrong",
         LocalFile("x"),
         {"Failed to connect FTP server."},
         true,
         "failed camera"},
        {"no server",
         FreePort(),
         "s3cret",
         LocalFile("x"),
         {"Failed to connect FTP server."},
         false,
         nullptr},
        {"local file gone",
         server.port,
         "s3cret",
         gone,
         {"FTP server connected", "FTP read local file " + gone + " failed."},
         false,
         "ok camera"},
    };
    for (const Case& c : cases) {
        // The cases share one server, so each is measured against the count before it: the wrong
        // password takes it from 0 to 1, the port without a server leaves it at 1, the missing
        // file takes it to 2.
        const size_t loginsBefore = server.logins().size();
        const JobRun run = RunJob(c.port, false, Account(c.password), c.local, "gone.zip");
        EXPECT_FALSE(run.sent) << c.name;
        EXPECT_EQ(c.refusedForGood, run.refusedForGood) << c.name;
        // The server notes a login after its answer.
        if (c.login) {
            ASSERT_TRUE(WaitUntil([&] { return server.logins().size() == loginsBefore + 1; }, 2000))
                << c.name;
            EXPECT_EQ(c.login, server.logins().back()) << c.name;
        } else {
            EXPECT_EQ(loginsBefore, server.logins().size()) << c.name;
        }
        // The search goes on from the last match: the expected lines must come in this order, but
        // other entries may stand between them. When nothing matches, at ends at the log's size
        // and the check below fails.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            while (at < run.log.size() && run.log[at] != line)
                ++at;
            EXPECT_LT(at, run.log.size()) << c.name << ": " << line << "\n" << run.text;
        }
        // The missing local file has to be noticed before the remote one is created, or an empty
        // file would stay on the server.
        EXPECT_EQ(std::string::npos, run.text.find("create remote file")) << c.name;
        EXPECT_EQ(std::string::npos, run.text.find("s3cret")) << c.name;
        EXPECT_TRUE(ListFolder(server.folder).empty()) << c.name;
    }
}

// A server name or login that could carry a command of its own never
// reaches the server; a remote name like that is refused after the login,
// before any file command.
TEST(FtpJob, UnsafeTextsAreRefusedBeforeAnythingIsSent) {
    FtpServer server("camera", "s3cret");
    const std::string local = LocalFile("x");
    // Each bad account differs from Account() in a single field, so a refusal can be put down to
    // that field.
    FtpAccount badServer = Account();
    badServer.server = "127.0.0.1/evil";
    FtpAccount badUser = Account();
    badUser.user = "camera\r\nDELE x";
    const FtpAccount badPassword = Account("s3cret\r\nDELE x");
    const struct {
        const char* name;
        FtpAccount account;
        const char* remote;
        bool reachesServer;
    } cases[] = {
        {"server", badServer, "a.zip", false},
        {"user", badUser, "a.zip", false},
        {"password", badPassword, "a.zip", false},
        {"remote folder", Account(), "../a.zip", true},
        {"remote line break", Account(), "a\r\nDELE b", true},
    };
    // Good jobs around the cases: once one has arrived, every connection
    // before it is noted (the port check at the server's start too).
    ASSERT_TRUE(RunJob(server.port, true, Account(), local, "first.zip").sent);
    const int before = server.connections();
    int reaching = 0;
    for (const auto& c : cases) {
        EXPECT_FALSE(RunJob(server.port, true, c.account, local, c.remote).sent) << c.name;
        reaching += c.reachesServer;
    }
    EXPECT_EQ(std::vector<std::string>{"first.zip"}, ListFolder(server.folder));
    ASSERT_TRUE(RunJob(server.port, true, Account(), local, "last.zip").sent);
    // Two of the five cases reach the server and last.zip adds one more, so the total is before +
    // 2 + 1. A refused user or password that still opened a connection would make it higher.
    EXPECT_EQ(before + reaching + 1, server.connections());
}

TEST(FtpJob, OneClientServesJobAfterJob) {
    FtpServer server("camera", "s3cret");
    CFtpClient client;
    client.setPort(server.port);
    client.setReplyTimeout_ms(5000);
    // Covers active after active, passive after active and active after passive, so settings left
    // over from one mode meet the other.
    for (bool passive : {false, false, true, false}) {
        client.setPassive(passive);
        static int n = 0;
        const std::string name = "again" + std::to_string(++n) + ".zip";
        const std::string bytes = RandomBytes(5000, static_cast<unsigned>(n));
        LogWatch watch;
        EXPECT_TRUE(RunFtpJob(client, Account(), LocalFile(bytes).c_str(), name.c_str()))
            << watch.text();
        // Compared inside EXPECT_TRUE so that a failure prints the name and not 5000 random bytes.
        EXPECT_TRUE(bytes == ReadFileBytes(server.folder + "/" + name)) << name;
    }
}
