/*
 * Runs a TCP client against loopback servers and checks refused calls, buffer filling,
 * reconnecting, failed lookups and how a wait for a connection ends. Tests that exchange data
 * start a ScriptedServer with a list of steps, connect to its port with a limit in seconds, then
 * compare return values and the lines the server got. Failures that are only reported as text are
 * looked up through a LogWatch. The two tests about waiting use a listener that leaves attempts
 * unanswered, so they need no outside host.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "base/Thread.h"
#include "net/CTcpClient.h"

using S = ScriptedServer;

// Each refusal has one cause: the first two calls have good arguments but no socket, the four
// after connect have a socket but a null pointer or a zero length.
TEST(TcpClient, RefusesCallsWithoutSocketOrData) {
    CTcpClient client;
    char buffer[8];
    EXPECT_EQ(-1, client.send("x", 1));
    EXPECT_EQ(-1, client.receive(buffer, sizeof buffer));
    ScriptedServer server({S::Hang()});
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2));
    EXPECT_EQ(-1, client.send("x", 0));
    EXPECT_EQ(-1, client.send(nullptr, 1));
    EXPECT_EQ(-1, client.receive(nullptr, 8));
    EXPECT_EQ(-1, client.receive(buffer, 0));
    client.close();
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(-1, client.receive(buffer, sizeof buffer));
}

TEST(TcpClient, ReceiveZeroFillsTheRestOfTheBuffer) {
    ScriptedServer server({S::Send("220 hi"), S::Hang()});
    CTcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2));
    char buffer[32];
    // The filler shows that the client wrote the zeros: 6 bytes arrive in the 31 offered, so index
    // 6 must be zero for the string compare and index 30 is the last one offered.
    memset(buffer, 'z', sizeof buffer);
    ASSERT_EQ(6, client.receive(buffer, sizeof buffer - 1));
    EXPECT_STREQ("220 hi", buffer);
    EXPECT_EQ(0, buffer[30]);
}

TEST(TcpClient, ConnectAgainClosesTheOldConnection) {
    ScriptedServer first({S::ReadLine(), S::Hang()});
    ScriptedServer second({S::ReadLine(), S::Send("ok\n"), S::Hang()});
    CTcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", first.port(), 2));
    ASSERT_TRUE(client.connect("127.0.0.1", second.port(), 2));
    EXPECT_EQ(second.port(), client.port());
    ASSERT_EQ(3, client.send("hi\n", 3));
    char buffer[8];
    EXPECT_EQ(3, client.receive(buffer, sizeof buffer));
    // Gives a line sent to the wrong server time to arrive; without the pause an empty list would
    // prove little.
    SleepMs(100);
    EXPECT_TRUE(first.lines().empty()); // its peer went away without a line
}

TEST(TcpClient, FailedLookupKeepsTheOpenConnection) {
    ScriptedServer server({S::Hang()});
    CTcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), 2));
    LogWatch watch;
    // The top-level name "invalid" is reserved and never resolves, so the call fails at the
    // lookup, before there is an address to connect to.
    EXPECT_FALSE(client.connect("no-such-host.invalid", 25, 2));
    EXPECT_TRUE(client.isConnected());
    EXPECT_NE(std::string::npos,
              watch.text().find("DNS failed to locate host no-such-host.invalid\n"));
}

TEST(TcpClient, ServerNamesUpToTheDnsLimit) {
    LogWatch watch;
    CTcpClient client;
    const std::string longest = std::string(249, 'a') + ".com"; // 253: looked up, not found
    const std::string tooLong = std::string(250, 'a') + ".com"; // 254: refused
    EXPECT_FALSE(client.connect(longest.c_str(), 25, 1));
    EXPECT_FALSE(client.connect(tooLong.c_str(), 25, 1));
    const std::string log = watch.text();
    // The longest name is also the tail of the refused one, so the words before it are needed to
    // tell the two apart.
    EXPECT_NE(std::string::npos, log.find("DNS failed to locate host " + longest + "\n"));
    EXPECT_NE(std::string::npos, log.find("Server name longer than 253 characters refused\n"));
    EXPECT_EQ(std::string::npos, log.find(tooLong));
}

namespace {

// A listener whose queue is full: further attempts go unanswered. Returns
// its socket; the fillers hold the queue.
int FullListener(int& port, CTcpClient (&fillers)[2]) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, which lets the system pick a free one; getsockname reads it back after
    // bind.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(0, listen(listener, 0));
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // Results are ignored, since a filler may itself find the queue full and wait out its second.
    // The caller keeps the fillers alive and closes the returned socket.
    for (CTcpClient& filler : fillers)
        filler.connect("127.0.0.1", port, 1);
    return listener;
}

} // namespace

TEST(TcpClient, ConnectGivesUpAfterTheTimeLimit) {
    int port = 0;
    CTcpClient fillers[2];
    const int listener = FullListener(port, fillers);
    LogWatch watch;
    CTcpClient client;
    // Taken after the listener is set up, because the fillers may use up time of their own.
    const uint32_t start_ms = TickCount_ms();
    EXPECT_FALSE(client.connect("127.0.0.1", port, 1));
    const uint32_t took_ms = TickCount_ms() - start_ms;
    EXPECT_GE(took_ms, 900u);
    EXPECT_FALSE(client.isConnected());
    EXPECT_NE(std::string::npos,
              watch.text().find("Failed to connect server at 127.0.0.1:" + std::to_string(port)));
    close(listener);
}

// A stop ends the wait for a connection long before its limit.
TEST(TcpClient, StopEndsTheWaitForAConnection) {
    int port = 0;
    CTcpClient fillers[2];
    const int listener = FullListener(port, fillers);
    // Declared before the client, so it is destroyed after it and the pointer given to setStopFlag
    // stays valid.
    std::atomic<int> stop{0};
    CTcpClient client;
    client.setStopFlag(&stop);
    const uint32_t start_ms = TickCount_ms();
    {
        // Must exist before connect is called, because connect blocks this thread and nothing here
        // could set the flag meanwhile.
        const StopLater stopper(stop, 300);
        EXPECT_FALSE(client.connect("127.0.0.1", port, 30));
    }
    const uint32_t took_ms = TickCount_ms() - start_ms;
    // The error code tells a stop from a wait that ran out.
    EXPECT_EQ(ECANCELED, client.connectError());
    EXPECT_LT(took_ms, 5000u); // the limit is 30 s
    close(listener);
}
