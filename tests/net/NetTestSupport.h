#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestFolders.h"
#include "WaitUntil.h"

// The process's temporary folder, made at the first call; tests use it as
// the program folder (log and outbox).
const std::string& TestRoot();
void UseTestRootAsProgramFolder();
void RemoveTestRoot();

// A fresh folder under the test's temporary root, removed at exit.
std::string TestSubfolder(const char* name);

// The log entries written since construction (the log is shared by all
// tests of the process and only grows).
class LogWatch {
  public:
    LogWatch();
    std::string text() const;
    // The messages of the entries, in order.
    std::vector<std::string> messages() const;

  private:
    long m_start;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
// Raises a client's stop flag after a while from a thread of its own, as
// the program's quit does; joined when it goes out of scope.
class StopLater {
  public:
    StopLater(std::atomic<int>& flag, uint32_t after_ms);
    ~StopLater();
    StopLater(const StopLater&) = delete;
    StopLater& operator=(const StopLater&) = delete;

  private:
    std::thread m_thread;
};

int FreePort();
// Blocks until something listens on host:port or timeout_ms passed.
bool WaitForPort(int port, int timeout_ms, const char* host = "127.0.0.1");

// A peer program started by a test and ended (SIGTERM, then SIGKILL) when
// the object goes. Output goes to a file in the test folder.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~ChildProcess();
    bool running() const { return m_pid > 0; }
    void stop();

  private:
    pid_t m_pid = -1;
};

// Local mail server on aiosmtpd storing each mail as mailNNN.eml and its
// envelope as mailNNN.env in folder. security: 0 plain, 1 STARTTLS (and
// required), 2 TLS from the first byte. With user set, it runs our script
// that asks for AUTH LOGIN with that user and password. It listens on host,
// a loopback address.
struct MailServer {
    // otherName: TLS with the certificate made out for another name and address.
    MailServer(int security, const std::string& user = "", const std::string& password = "",
               int port = 0, const std::string& host = "127.0.0.1", bool otherName = false);
    std::vector<std::string> mails() const; // the stored message bytes, oldest first
    std::vector<std::string> envelopes() const;
    int port;
    std::string folder;
    ChildProcess process;
};

// A self-signed certificate for localhost and 127.0.0.1 (cert.pem, key.pem)
// and one for camera-mail.example and 192.0.2.25 (othercert.pem, otherkey.pem).
std::string MakeCertificate();
// Points SSL_CERT_FILE at both certificates (trusted) or at an empty bundle.
void TrustTestCertificate(bool trusted);

// A TLS server with our certificate that completes the handshake and then
// says nothing.
struct SilentTlsServer {
    SilentTlsServer();
    int port;
    ChildProcess process;
};

// Local FTP server on pyftpdlib, writable, one user.
struct FtpServer {
    FtpServer(const std::string& user, const std::string& password, int port = 0);
    // Every login try so far, oldest first: "ok <user>" or "failed <user>".
    std::vector<std::string> logins() const;
    // Connections the server accepted so far.
    int connections() const;
    int port;
    std::string folder;
    std::string record;
    ChildProcess process;
};

// A hand-written server for what real servers will not do: it accepts one
// connection and plays a script of steps.
class ScriptedServer {
  public:
    struct Step {
        enum Kind { SEND, READ_LINE, READ_DATA, PAUSE, CLOSE, HANG } kind;
        std::string text;
        int pause_ms = 0;
    };
    static Step Send(const std::string& text) { return {Step::SEND, text, 0}; }
    static Step ReadLine() { return {Step::READ_LINE, "", 0}; }
    // Reads lines up to the full stop that ends the message data.
    static Step ReadData() { return {Step::READ_DATA, "", 0}; }
    static Step Pause(int ms) { return {Step::PAUSE, "", ms}; }
    static Step Close() { return {Step::CLOSE, "", 0}; }
    static Step Hang() { return {Step::HANG, "", 0}; }

    explicit ScriptedServer(std::vector<Step> steps);
    ~ScriptedServer();
    int port() const { return m_port; }
    // The lines the client sent, CR LF removed; message data not included.
    std::vector<std::string> lines();

  private:
    void run();
    bool readLine(int fd, std::string& pending, std::string& line);

    int m_listen = -1;
    int m_port = 0;
    std::vector<Step> m_steps;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_lines; // guarded by m_lock
    std::thread m_thread;             // named "scripted-srv"
};
