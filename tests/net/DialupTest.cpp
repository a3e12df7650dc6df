/*
 * Tests dialing with a dialer that runs fake pon and poff scripts, and the online check on routing
 * tables written as text. The scripts and the tests share a state folder: the scripts log their
 * calls and mark the link there, and the tests leave files there that make a dial fail. One test
 * records commands instead of running them, to prove that an unreadable peer is never called.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "NetTestSupport.h"
#include "base/CLockedList.h"
#include "base/CStrTable.h"
#include "base/Thread.h"
#include "net/CPppPlatform.h"
#include "net/CRasDialer.h"
#include "net/CRasEntry.h"
#include "net/CRouteOnlineCheck.h"
#include "net/IDialupPlatform.h"

namespace {

// The real pon/poff runner with the fake scripts first on PATH; a link is up
// while the fake pon's mark exists.
class FakePpp : public CPppPlatform {
  public:
    explicit FakePpp(std::string state) : m_state(std::move(state)) {}
    // Looks at the mark anew on each call, so the link appears and goes as the scripts run.
    std::vector<CStr> upPppInterfaces() override {
        return access((m_state + "/up").c_str(), F_OK) == 0 ? std::vector<CStr>{CStr("ppp0")}
                                                            : std::vector<CStr>{};
    }

  private:
    std::string m_state;
};

// Records the commands instead of running them; a link is up after pon.
class RecordingPpp : public IDialupPlatform {
  public:
    std::vector<CStr> upPppInterfaces() override {
        return commands.empty() ? std::vector<CStr>{} : std::vector<CStr>{CStr("ppp0")};
    }
    // Reports success for any command, so a dial that got this far would go through; the recorded
    // list then tells that it did.
    bool runCommand(const char* program, const char* argument, int& exitStatus) override {
        commands.push_back(std::string(program) + " " + argument);
        exitStatus = 0;
        return true;
    }
    std::vector<std::string> commands;
};

struct DialupFixture : ::testing::Test {
    void SetUp() override {
        // A static is set up once per process, so the script folder is put in front of PATH once
        // and not again for each test.
        static const bool pathSet = [] {
            const std::string path = std::string(NET_TEST_SCRIPTS "/fakeppp:") + getenv("PATH");
            return setenv("PATH", path.c_str(), 1) == 0;
        }();
        ASSERT_TRUE(pathSet);
        state = TestSubfolder("ppp-state");
        peers = TestSubfolder("peers");
        // Tells the scripts, which run as separate processes, where to log their calls and find
        // their orders.
        setenv("OMBREL_TEST_PPP_STATE", state.c_str(), 1);
        WriteFileBytes(peers + "/isp", "call isp\n");
        WriteFileBytes(peers + "/backup", "call backup\n");
        // This hidden file and the backup copy below are not peers and must not be listed, which
        // leaves two entries out of four files.
        WriteFileBytes(peers + "/.hidden", "");
        WriteFileBytes(peers + "/isp~", "");
    }
    std::unique_ptr<CRasDialer> Dialer(int wait_ms = 2000) {
        auto dialer = std::make_unique<CRasDialer>(peers.c_str(), std::make_unique<FakePpp>(state));
        dialer->setDialWait_ms(wait_ms);
        return dialer;
    }
    // The scripts' own log, one line a call, in the order they ran.
    std::string Calls() { return ReadFileBytes(state + "/calls"); }

    std::string state;
    std::string peers;
};

} // namespace

TEST_F(DialupFixture, EntriesAreThePeerFiles) {
    auto dialer = Dialer();
    CStrTable table(20);
    EXPECT_EQ(2, dialer->listEntries(table));
    EXPECT_NE(nullptr, table.find("isp"));
    EXPECT_NE(nullptr, table.find("backup"));
    // A folder that does not exist gives an empty list, not an error.
    CRasDialer nowhere("/nonexistent/peers");
    CStrTable empty(20);
    EXPECT_EQ(0, nowhere.listEntries(empty));
    EXPECT_EQ(0, empty.count());
}

TEST_F(DialupFixture, DialsOnceAndHangsUp) {
    auto dialer = Dialer();
    CLockedList links(true);
    EXPECT_EQ(0, dialer->listConnections(links));
    int error = 0;
    ASSERT_TRUE(dialer->dial("isp", &error));
    EXPECT_EQ("pon isp\n", Calls());
    EXPECT_EQ(1, dialer->listConnections(links));
    EXPECT_TRUE(dialer->dial("isp", &error)); // held: no new call
    EXPECT_EQ("pon isp\n", Calls());
    const uint32_t start_ms = TickCount_ms();
    EXPECT_TRUE(dialer->hangUp());
    // Hanging up is expected to take at least a second, and the second call, with nothing held, to
    // return false without that wait.
    EXPECT_GE(TickCount_ms() - start_ms, 1000u);
    EXPECT_EQ("pon isp\npoff isp\n", Calls());
    const uint32_t again_ms = TickCount_ms();
    EXPECT_FALSE(dialer->hangUp());
    EXPECT_LT(TickCount_ms() - again_ms, 500u);
}

TEST_F(DialupFixture, FailedDialsAndWhatTheyLeave) {
    // An entry that is refused before dialing leaves the error at 0 and calls nothing. A failing
    // pon passes on its exit status, here 3, and a link that does not come up in time gives -1; in
    // both of these cases poff still has to run.
    struct Case {
        const char* name;
        const char* entry;
        const char* ponStatus; // null: pon succeeds
        bool link;
        int error;
        const char* calls; // after dial and hangUp
    } cases[] = {
        {"unknown entry", "nope", nullptr, true, 0, ""},
        {"hidden file", ".hidden", nullptr, true, 0, ""},
        {"pon fails", "isp", "3", true, 3, "pon isp\npoff isp\n"},
        {"no link in time", "isp", nullptr, false, -1, "pon isp\npoff isp\n"},
    };
    for (const Case& c : cases) {
        // The cases share one state folder, so the log and the orders of the case before must go
        // first.
        unlink((state + "/calls").c_str());
        unlink((state + "/pon-status").c_str());
        unlink((state + "/no-link").c_str());
        if (c.ponStatus)
            WriteFileBytes(state + "/pon-status", c.ponStatus);
        if (!c.link)
            WriteFileBytes(state + "/no-link", "");
        // A new dialer holds no connection from the case before, and 500 ms keep the case without
        // a link short.
        auto dialer = Dialer(500);
        int error = 0;
        EXPECT_FALSE(dialer->dial(c.entry, &error)) << c.name;
        EXPECT_EQ(c.error, error) << c.name;
        dialer->hangUp(); // as the worker does after a failed dial
        EXPECT_EQ(c.calls, Calls()) << c.name;
    }
}

// A peer file that cannot be read is listed but never dialed. Root reads
// every file, so as root the dial runs in a child process as "nobody", on a
// peers folder everyone may list.
TEST(Dialup, UnreadablePeerIsNotDialed) {
    char folder[] = "/tmp/ombrel-peers-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    // mkdtemp makes the folder for its owner alone; the child running as another user must be able
    // to list it.
    chmod(folder, 0755);
    const std::string peer = std::string(folder) + "/isp";
    WriteFileBytes(peer, "call isp\n");
    chmod(peer.c_str(), 0);
    // 0: listed and not dialed; 1: dialed; 2: not listed; 3: no ordinary user.
    auto attempt = [&folder] {
        auto platform = std::make_unique<RecordingPpp>();
        // The dialer takes over the platform but lives to the end of the lambda, so this pointer
        // stays valid for the check.
        RecordingPpp* seen = platform.get();
        CRasDialer dialer(folder, std::move(platform));
        dialer.setDialWait_ms(200);
        CStrTable entries(4);
        if (dialer.listEntries(entries) != 1 || !entries.find("isp"))
            return 2;
        // Both are asked for: the dial fails, and no command was run on the way.
        return !dialer.dial("isp", nullptr) && seen->commands.empty() ? 0 : 1;
    };
    // Stays 3 when the fork fails or the child does not exit normally, so the test cannot pass
    // without a real attempt.
    int result = 3;
    if (geteuid() != 0) {
        result = attempt();
    } else {
        const pid_t child = fork();
        if (child == 0) {
            const uid_t nobody = 65534;
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. The result travels back as the exit status.
            _exit(setresgid(nobody, nobody, nobody) == 0 && setresuid(nobody, nobody, nobody) == 0
                      ? attempt()
                      : 3);
        }
        int status = -1;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
            result = WEXITSTATUS(status);
    }
    unlink(peer.c_str());
    rmdir(folder);
    EXPECT_EQ(0, result);
}

TEST_F(DialupFixture, DestroyingTheDialerHangsUp) {
    {
        auto dialer = Dialer();
        ASSERT_TRUE(dialer->dial("backup", nullptr));
    }
    // Leaving the block destroyed the dialer with its link still held, which must have run poff
    // for the same entry.
    EXPECT_EQ("pon backup\npoff backup\n", Calls());
}

// Online: a usable route to the server's address, the default one or a
// local subnet's.
TEST(OnlineCheck, RoutesToTheServerInTheKernelTables) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string ipv4Default =
        header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string ipv4Subnet = // 192.0.2.0/24, no default route
        header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // The IPv6 table keeps addresses in reading order and gives the prefix length in hex, so 40 is
    // 64 bits: fd00:1::5 is covered and fd00:2::5 is not.
    const std::string ipv6Subnet = // fd00:1::/64, no default route
        "fd000001000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n";
    // The answer depends on the server's address as well as on the tables: a route of the other IP
    // version or a link-local one does not count, nor does the default route on lo, whose flags
    // mark it as rejecting.
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        const char* server;
        bool online;
    } cases[] = {
        {"nothing", header, "", "192.0.2.10", false},
        {"ipv4 default", ipv4Default, "", "198.51.100.7", true},
        {"ipv4 default down",
         header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "",
         "198.51.100.7", false},
        {"ipv4 server on the local net", ipv4Subnet, "", "192.0.2.10", true},
        {"ipv4 server beyond the local net", ipv4Subnet, "", "198.51.100.7", false},
        {"ipv6 default", header,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n",
         "2001:db8::1", true},
        {"ipv6 unreachable on lo", header,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n",
         "2001:db8::1", false},
        {"ipv6 link-local only", header,
         "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n",
         "2001:db8::1", false},
        {"ipv6 server on the local net", header, ipv6Subnet, "fd00:1::5", true},
        {"ipv6 server beyond the local net", header, ipv6Subnet, "fd00:2::5", false},
        {"ipv4 server, ipv6 route only", header, ipv6Subnet, "192.0.2.10", false},
    };
    for (const Case& c : cases) {
        const std::string folder = TestSubfolder("routes");
        WriteFileBytes(folder + "/route", c.ipv4);
        WriteFileBytes(folder + "/ipv6_route", c.ipv6);
        CRouteOnlineCheck check((folder + "/route").c_str(), (folder + "/ipv6_route").c_str());
        EXPECT_EQ(c.online, check.isOnline(c.server)) << c.name;
    }
    // Tables that cannot be opened count as having no routes.
    CRouteOnlineCheck missing("/nonexistent/route", "/nonexistent/ipv6_route");
    EXPECT_FALSE(missing.isOnline("192.0.2.10"));
    EXPECT_TRUE(missing.isOnline("127.0.0.1")); // loopback needs no route
    // Names under .invalid are reserved and never resolve, so there is no address to look up a
    // route for.
    EXPECT_FALSE(missing.isOnline("no-such-host.invalid"));
}
