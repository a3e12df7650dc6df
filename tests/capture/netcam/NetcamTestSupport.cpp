/*
 * Gives the camera tests a recording sink, local servers to connect to and a few process helpers.
 * The sink's callbacks append one letter per event under a mutex, and its getters return copies,
 * so a test can poll while the camera's threads deliver. Each server is a child process whose
 * constructor waits for its port before the test goes on. The members holding the port and marks
 * path are declared before the process, because its arguments are built from them.
 */
#include "NetcamTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

// The writer fills the buffer before the lock is taken, so a slow copy doesn't hold up a polling
// test. A short or failed write is noted as 'E' instead of 'S', yet its time, pixels and header
// are still stored.
void CEventSink::onSample(const BITMAPINFOHEADER& header, ISampleWriter& writer) {
    std::vector<uint8_t> pixels(header.biSizeImage);
    const int32_t written = writer.writeSample(pixels.data(), static_cast<int32_t>(pixels.size()));
    std::lock_guard<std::mutex> hold(m_lock);
    m_times.push_back(std::chrono::steady_clock::now());
    m_events += written == static_cast<int32_t>(header.biSizeImage) ? 'S' : 'E';
    m_pixels = std::move(pixels);
    m_header = header;
}

void CEventSink::onConnectionChange(bool connected) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events += connected ? 'B' : 'L';
}

void CEventSink::onPacket(const EncodedPacket& packet) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events += 'P';
    // The bytes belong to the caller, so the kept copy drops its pointer and leaves only the
    // packet's other fields to look at.
    EncodedPacket kept = packet;
    kept.data = nullptr;
    m_packets.push_back(kept);
}

std::string CEventSink::events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
}

// Counts on the copy from events(), which takes the lock itself; locking here as well would
// deadlock, since std::mutex is not recursive.
size_t CEventSink::count(char event) {
    const std::string all = events();
    return static_cast<size_t>(std::count(all.begin(), all.end(), event));
}

size_t CEventSink::samples() {
    return count('S');
}

// Header and pixels are read under one lock so that they describe the same sample. Before the
// first one, the header is zeroed and the vector empty.
std::vector<uint8_t> CEventSink::lastSample(BITMAPINFOHEADER& header) {
    std::lock_guard<std::mutex> hold(m_lock);
    header = m_header;
    return m_pixels;
}

// An index past the end gives 0, which also keeps back() off an empty list. From index 0, 26
// samples at 25 a second span 25 gaps, about one second.
double CEventSink::sampleSpan_s(size_t from) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (from >= m_times.size())
        return 0;
    return std::chrono::duration<double>(m_times.back() - m_times[from]).count();
}

std::vector<EncodedPacket> CEventSink::packets() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_packets;
}

bool WaitForListener(int port) {
    char local[32];
    // The kernel's table shows ports as four upper-case hex digits: 8554 becomes ":216A ".
    snprintf(local, sizeof local, ":%04X ", port);
    return WaitUntil(
        [&] {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            while (std::getline(table, line)) {
                // In a table line the local port's colon is at offset 14 and the remote one's at
                // 28, so the limit of 25 rejects a connection that merely goes to this port.
                const size_t at = line.find(local);
                // the local address comes first; state 0A is LISTEN
                if (at != std::string::npos && at < 25 && line.find(" 0A ") != std::string::npos)
                    return true;
            }
            return false;
        },
        10000, 20);
}

namespace {

// -re holds ffmpeg to the frame rate; otherwise it would produce pictures as fast as they could be
// sent. -listen makes it the HTTP server rather than a client.
std::vector<std::string> MjpegServerArgs(int port, const char* size, int fps) {
    const std::string source = std::string("color=c=blue:size=") + size +
                               ":rate=" + std::to_string(fps) +
                               ",drawbox=x=0:y=0:w=iw:h=ih/2:color=red:t=fill";
    return {"/usr/bin/ffmpeg",
            "-nostdin",
            "-v",
            "error",
            "-re",
            "-f",
            "lavfi",
            "-i",
            source,
            "-c:v",
            "mjpeg",
            "-q:v",
            "5",
            "-f",
            "mpjpeg",
            "-listen",
            "1",
            "http://127.0.0.1:" + std::to_string(port) + "/"};
}

} // namespace

MjpegServer::MjpegServer(int p, const char* size, int fps)
    : port(p), process(MjpegServerArgs(p, size, fps)) {
    WaitForListener(port);
}

std::string MjpegServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

namespace {

// The script takes its arguments by position. With a user given, the password is passed too, even
// if empty.
std::vector<std::string> RtspServerArgs(int port, int width, int height, int fps,
                                        const std::string& user, const std::string& password) {
    std::vector<std::string> args = {"/usr/bin/python3",     NETCAM_TEST_SCRIPTS "/rtsp_server.py",
                                     std::to_string(port),   std::to_string(width),
                                     std::to_string(height), std::to_string(fps)};
    if (!user.empty())
        args.insert(args.end(), {user, password});
    return args;
}

} // namespace

RtspServer::RtspServer(int p, int width, int height, int fps, const std::string& user,
                       const std::string& password)
    : port(p), process(RtspServerArgs(p, width, height, fps, user, password)) {
    WaitForListener(port);
}

RtspServer::RtspServer(int p, const std::string& file)
    : port(p), process({"/usr/bin/python3", NETCAM_TEST_SCRIPTS "/rtsp_server.py",
                        std::to_string(p), "--file", file}) {
    WaitForListener(port);
}

std::string RtspServer::url(const std::string& user, const std::string& password) const {
    const std::string login = user.empty() ? "" : user + ":" + password + "@";
    return "rtsp://" + login + "127.0.0.1:" + std::to_string(port) + "/cam";
}

namespace {

// Keeping the accepted sockets in a list stops Python from closing them, which the client would
// see as a hang-up rather than silence. Each accept appends one 'x' to the marks file.
std::vector<std::string> SilentServerArgs(int port, const std::string& marks) {
    const std::string script = "import socket,sys\n"
                               "s=socket.socket()\n"
                               "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                               "s.bind(('127.0.0.1'," +
                               std::to_string(port) +
                               "))\n"
                               "s.listen(8)\n"
                               "kept=[]\n"
                               "while True:\n"
                               "    kept.append(s.accept())\n"
                               "    open(sys.argv[1],'a').write('x')\n";
    return {"/usr/bin/python3", "-c", script, marks};
}

} // namespace

SilentServer::SilentServer(int p)
    : port(p), marks(TestSubfolder("silent") + "/accepted"), process(SilentServerArgs(p, marks)) {
    WaitForPort(port, 10000); // counts as one accepted connection
}

// The length of the single line is the count: "xxx" means three, the constructor's own probe
// included. A file not yet there reads as 0.
int SilentServer::accepted() const {
    std::ifstream in(marks);
    std::string text;
    std::getline(in, text);
    return static_cast<int>(text.size());
}

// Returns the path, or an empty string when ffmpeg fails. -y replaces a file left from an earlier
// call, as -nostdin rules out a prompt.
std::string MakeVideoFile(const char* name, const char* codec, int frames, int fps,
                          int keyInterval) {
    const std::string path = TestSubfolder("video") + "/" + name;
    const std::string keys = keyInterval > 0 ? " -g " + std::to_string(keyInterval) : "";
    const std::string command =
        "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=" +
        std::to_string(fps) + " -frames:v " + std::to_string(frames) + " -c:v " + codec + keys +
        " '" + path + "'";
    return system(command.c_str()) == 0 ? path : std::string();
}

// Linux lists one numbered folder per thread here; the test for a dot leaves out "." and "..". The
// result is 0 if the folder can't be opened.
int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}
