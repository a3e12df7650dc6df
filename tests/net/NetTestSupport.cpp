/*
 * Gives the network tests a temporary folder, a view of the log entries added since a given
 * moment, and peers to talk to. Mail, FTP and TLS servers run as child processes: their
 * constructors choose port and folder, start the process with them and then wait for the port, and
 * the tests read the results from files in those folders. ScriptedServer instead plays a list of
 * steps on a thread of this process. A global test environment sets the program folder before the
 * first test and removes the temporary folder after the last.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/AppGlobals.h"
#include "base/Thread.h"

// ChildProcess copies this list, so that a peer gets the test's own environment plus the entries
// added for it.
extern char** environ;

namespace {

std::string g_root; // made at the first use

// One program folder (and log) for the whole test process.
class NetEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { UseTestRootAsProgramFolder(); }
    void TearDown() override { RemoveTestRoot(); }
};

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the object and deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

std::string LogPath() {
    return TestRoot() + "/log.txt";
}

// A log that does not exist yet counts as 0 bytes, so a LogWatch made before the first entry
// starts at the beginning.
long FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

std::vector<std::string> FilesWithSuffix(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    for (const std::string& name : ListFolder(folder)) {
        // The name must be longer than the suffix. This also keeps the subtraction from wrapping
        // below zero for short names.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(ReadFileBytes(folder + "/" + name));
    }
    return found;
}

} // namespace

// g_root changes once, from empty to the folder's path, so later callers get a reference to the
// same text.
const std::string& TestRoot() {
    if (g_root.empty()) {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ombrel-net-XXXXXX";
        g_root = mkdtemp(pattern);
    }
    return g_root;
}

void UseTestRootAsProgramFolder() {
    g_appDir = TestRoot().c_str();
}

void RemoveTestRoot() {
    // Any value of the variable, even an empty one, keeps the files for inspection. The empty
    // check stops the command from being built without a path.
    if (!g_root.empty() && !getenv("OMBREL_KEEP_TEST_FILES"))
        std::system(("rm -rf '" + g_root + "'").c_str());
}

std::string TestSubfolder(const char* name) {
    // One counter serves all names, so "mail" and then "ftp" give mail-1 and ftp-2.
    static int counter = 0;
    std::string path = TestRoot() + "/" + name + "-" + std::to_string(++counter);
    mkdir(path.c_str(), 0700);
    return path;
}

LogWatch::LogWatch() : m_start(FileSize(LogPath())) {}

std::string LogWatch::text() const {
    // A start equal to the size gives an empty string; a start beyond it would throw. Nothing may
    // shorten the log while a watch is alive.
    return ReadFileBytes(LogPath()).substr(static_cast<size_t>(m_start));
}

std::vector<std::string> LogWatch::messages() const {
    // Each entry: LF, 8 digits, blank, HH:MM:SS, LF, message, LF.
    const std::string log = text();
    std::vector<size_t> starts;
    for (size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at) {
        // Counted from the LF at 0, the digits are at 1 to 8, the blank at 9, the colons at 12 and
        // 15, the second LF at 18, and the message starts at 19. Line breaks inside a message, as
        // in logged mail replies, do not fit this pattern and so do not split it.
        if (at + 19 <= log.size() && log[at + 9] == ' ' && log[at + 18] == '\n' &&
            log[at + 12] == ':' && log[at + 15] == ':')
            starts.push_back(at);
    }
    std::vector<std::string> messages;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t begin = starts[i] + 19;
        // The last LF of the entry is dropped. With the message "ok" in an entry at 0, begin is 19
        // and the next entry starts at 22, so end is 21 and two characters are taken.
        const size_t end = (i + 1 < starts.size() ? starts[i + 1] : log.size()) - 1;
        messages.push_back(log.substr(begin, end - begin));
    }
    return messages;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still 0 here, which lets the system choose one; getsockname then tells which.
    // After the close nothing listens on it, so tests also use it as a port that refuses
    // connections.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool WaitForPort(int port, int timeout_ms, const char* host) {
    // Counts the pauses, not the time spent in connect: 10000 ms means up to 200 tries.
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        // Each try takes a new socket, as one whose connect failed cannot be relied on for
        // another. The successful try is a real connection that the peer sees, and a server that
        // counts connections counts it too.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host, &address.sin_addr);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.insert(environment.end(), env.begin(), env.end());
    // These pointers lead into argv and environment. Both must stay unchanged until posix_spawn
    // returns, which is why environment is filled completely first.
    std::vector<char*> args, envp;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = TestRoot() + "/peer-output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // The actions run in the order they were added: descriptor 1 is opened first, then 2 becomes a
    // copy of it. Append mode lets several peers share the file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // No search along PATH takes place, so argv[0] has to be a full path. On an error m_pid stays
    // -1, running() is false and stop() does nothing.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    stop();
}

void ChildProcess::stop() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // Gives the process 100 looks of 20 ms, about two seconds, to end by itself before SIGKILL.
    // Once it is reaped, m_pid is -1, so a second stop() cannot signal a process that has since
    // got the same number.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(20 * 1000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

namespace {

std::vector<std::string> MailServerArgs(int security, const std::string& user,
                                        const std::string& password, int port,
                                        const std::string& folder, const std::string& host,
                                        bool otherName) {
    const std::string listen = host + ":" + std::to_string(port);
    // With a user set, security, host and otherName play no part: the script gets just folder,
    // port, user and password.
    if (!user.empty())
        return {"/usr/bin/python3",
                NET_TEST_SCRIPTS "/smtp_auth_server.py",
                folder,
                std::to_string(port),
                user,
                password};
    std::vector<std::string> args = {
        "/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", listen, "-c", "ombrel_mail_store.Store"};
    // The prefix picks the pair of files: "/" gives cert.pem and key.pem, "/other" gives
    // othercert.pem and otherkey.pem.
    const std::string certs = MakeCertificate() + (otherName ? "/other" : "/");
    const std::string cert = certs + "cert.pem", key = certs + "key.pem";
    if (security == 1)
        args.insert(args.end(), {"--tlscert", cert, "--tlskey", key});
    if (security == 2)
        args.insert(args.end(), {"--smtpscert", cert, "--smtpskey", key});
    // Comes after the options because aiosmtpd hands the remaining arguments to the handler class.
    args.push_back(folder);
    return args;
}

} // namespace

MailServer::MailServer(int security, const std::string& user, const std::string& password,
                       int fixedPort, const std::string& host, bool otherName)
    : port(fixedPort ? fixedPort : FreePort()), folder(TestSubfolder("mail")),
      process(MailServerArgs(security, user, password, port, folder, host, otherName),
              {"PYTHONPATH=" NET_TEST_SCRIPTS}) {
    // Members are set up in the order of their declaration, so port and folder are ready when
    // process uses them. On destruction the process ends first.
    WaitForPort(port, 10000, host.c_str());
}

SilentTlsServer::SilentTlsServer()
    : port(FreePort()), process({"/usr/bin/python3", NET_TEST_SCRIPTS "/silent_tls_server.py",
                                 std::to_string(port), MakeCertificate()}) {
    WaitForPort(port, 10000);
}

std::vector<std::string> MailServer::mails() const {
    return FilesWithSuffix(folder, ".eml");
}

std::vector<std::string> MailServer::envelopes() const {
    return FilesWithSuffix(folder, ".env");
}

std::string MakeCertificate() {
    static std::string folder;
    if (!folder.empty())
        return folder;
    // Set before the files are made, so the work is done once per process and a failure of openssl
    // is reported in the test that asked first.
    folder = TestSubfolder("certs");
    const auto make = [](const std::string& prefix, const char* name, const char* address) {
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=" +
            std::string(name) + " -addext subjectAltName=DNS:" + name + ",IP:" + address +
            " -keyout '" + prefix + "key.pem' -out '" + prefix + "cert.pem' >/dev/null 2>&1";
        EXPECT_EQ(0, std::system(command.c_str()));
    };
    make(folder + "/", "localhost", "127.0.0.1");
    make(folder + "/other", "camera-mail.example", "192.0.2.25");
    // Holds both certificates, so the one for the other name passes the trust check and can fail
    // only on its name.
    WriteFileBytes(folder + "/trusted.pem",
                   ReadFileBytes(folder + "/cert.pem") + ReadFileBytes(folder + "/othercert.pem"));
    WriteFileBytes(folder + "/empty.pem", "");
    return folder;
}

void TrustTestCertificate(bool trusted) {
    const std::string folder = MakeCertificate();
    setenv("SSL_CERT_FILE", (folder + (trusted ? "/trusted.pem" : "/empty.pem")).c_str(), 1);
    // OpenSSL looks up certificates here by hashed file names, which this folder does not have.
    // That keeps the system's own store out of the result.
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
}

// The record lies in a folder of its own, so a listing of the server's folder shows uploads and
// nothing else.
FtpServer::FtpServer(const std::string& user, const std::string& password, int fixedPort)
    : port(fixedPort ? fixedPort : FreePort()), folder(TestSubfolder("ftp")),
      record(TestSubfolder("ftp-record") + "/logins"),
      process({"/usr/bin/python3", NET_TEST_SCRIPTS "/ftp_login_server.py", std::to_string(port),
               folder, user, password, record}) {
    WaitForPort(port, 10000);
}

namespace {

// The server's notes, "connected" lines kept or left out.
std::vector<std::string> RecordLines(const std::string& record, bool connections) {
    std::vector<std::string> lines;
    std::string text = ReadFileBytes(record);
    // Takes lines that already have their LF; one the server is still writing is left for the next
    // call. From "connected\nok camera\n" the logins are {"ok camera"} and the connections number
    // one.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if ((line == "connected") == connections)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

std::vector<std::string> FtpServer::logins() const {
    return RecordLines(record, false);
}

int FtpServer::connections() const {
    return static_cast<int>(RecordLines(record, true).size());
}

ScriptedServer::ScriptedServer(std::vector<Step> steps) : m_steps(std::move(steps)) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listen, 4);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    // Started after listen, so a client may connect as soon as the constructor returns. No
    // WaitForPort is needed, and its trial would use up the single connection the script is played
    // on.
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "scripted-srv");
        run();
    });
}

ScriptedServer::~ScriptedServer() {
    // The order matters: the flag ends the loops of run(), the join waits for that, and then the
    // listening socket can be closed because the thread no longer uses it.
    m_stop = true;
    m_thread.join();
    close(m_listen);
}

std::vector<std::string> ScriptedServer::lines() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

void ScriptedServer::run() {
    pollfd incoming{m_listen, POLLIN, 0};
    // poll returns 0 after 50 ms without a client, so m_stop is looked at regularly and a test
    // that never connects can still end.
    while (!m_stop && poll(&incoming, 1, 50) == 0) {
    }
    if (m_stop)
        return;
    const int fd = accept(m_listen, nullptr, nullptr);
    std::string pending;
    for (const Step& step : m_steps) {
        if (m_stop)
            break;
        if (step.kind == Step::SEND) {
            // MSG_NOSIGNAL turns a send to a client that has hung up into an error; otherwise
            // SIGPIPE would end the test process.
            send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL);
        } else if (step.kind == Step::PAUSE) {
            usleep(static_cast<useconds_t>(step.pause_ms) * 1000);
        } else if (step.kind == Step::CLOSE) {
            break;
        } else if (step.kind == Step::HANG) {
            // Keeps the connection open without reading. A client that goes on sending fills the
            // socket buffers and then stalls.
            while (!m_stop)
                usleep(20 * 1000);
        } else if (step.kind == Step::READ_LINE) {
            std::string line;
            if (!readLine(fd, pending, line))
                break;
            std::lock_guard<std::mutex> hold(m_lock);
            m_lines.push_back(line);
        } else {
            std::string line;
            while (readLine(fd, pending, line) && line != ".") {
            }
        }
    }
    close(fd);
}

// Bytes past the line's end stay in pending for the next call, so lines that arrive in one packet
// are not lost. "HELO x\r\n" has its LF at 7; seven characters are taken and the CR is removed.
// Returns false when stopped or when the client has closed, and an unfinished line is then not
// reported.
bool ScriptedServer::readLine(int fd, std::string& pending, std::string& line) {
    size_t end;
    while ((end = pending.find('\n')) == std::string::npos) {
        if (m_stop)
            return false;
        pollfd readable{fd, POLLIN, 0};
        char chunk[4096];
        if (poll(&readable, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        pending.append(chunk, static_cast<size_t>(n));
    }
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The flag is held by reference and has to outlive this object; the delay is copied.
StopLater::StopLater(std::atomic<int>& flag, uint32_t after_ms)
    : m_thread([&flag, after_ms] {
          SleepMs(after_ms);
          flag = 1;
      }) {}

StopLater::~StopLater() {
    // Waits for the full delay even if the guarded call came back early, so the flag is 1 once the
    // object is gone.
    m_thread.join();
}
