/*
 * Runs its benchmarks on files of pseudo-random bytes, made on first use and kept for later runs.
 * The two comparisons time both sides in turn within one iteration, add up the seconds and report
 * means and a ratio as counters. The memory benchmark forks instead and gets its figures back
 * through a pipe. A global object sets up the folder before main and removes it at exit, so the
 * files last for the whole run.
 */
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "NetTestSupport.h"
#include "base/CBase64.h"
#include "net/CFtpClient.h"
#include "net/CMailMessage.h"

// Mail composing against base64 alone on the same bytes, its peak memory
// against the attachment's size, and an FTP upload to a local pyftpdlib
// against the curl command line sending the same file in the same run.

namespace {

constexpr int kAttachmentBytes = 20 * 1024 * 1024;
constexpr int kArchiveBytes = 50 * 1024 * 1024;

// The log and temporary files of the run live in one folder, removed at the end.
struct BenchFolder {
    BenchFolder() { UseTestRootAsProgramFolder(); }
    ~BenchFolder() { RemoveTestRoot(); }
} g_folder;

double SecondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The size alone picks the cached path: kAttachmentBytes takes slot 0, every other size slot 1.
// The name counts only on the first call for a slot, so a third size would get the file of the
// second.
const std::string& RandomFile(const char* name, int size) {
    static std::string paths[2];
    std::string& path = paths[size == kAttachmentBytes ? 0 : 1];
    if (path.empty()) {
        path = TestSubfolder("bench") + "/" + name;
        std::string bytes(static_cast<size_t>(size), '\0');
        // A fixed seed gives the same bytes on every run, so results stay comparable.
        std::mt19937 generator(7);
        for (char& c : bytes)
            c = static_cast<char>(generator());
        WriteFileBytes(path, bytes);
    }
    return path;
}

bool ComposeOnce(const std::string& path) {
    CMailMessage mail;
    mail.from = "alarm@example.com";
    mail.subject = "Motion";
    mail.body = "Motion detected";
    mail.addRecipient("guard@example.com", nullptr);
    return mail.addAttachment(path.c_str()) && mail.compose();
}

// The field is given with its colon. atol skips the blanks after it and stops at the unit, so
// "VmRSS:    5124 kB" gives 5124; a missing field gives -1.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + strlen(field));
    }
    return -1;
}

void BM_ComposeVsBase64(benchmark::State& state) {
    const std::string& path = RandomFile("attachment.zip", kAttachmentBytes);
    // Read before the loop: the base64 side starts from bytes in memory, the compose side from a
    // path.
    const std::string bytes = ReadFileBytes(path);
    double composeSeconds = 0, base64Seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!ComposeOnce(path))
            state.SkipWithError("compose failed");
        composeSeconds += SecondsOf(start);
        start = std::chrono::steady_clock::now();
        CBase64 codec;
        codec.encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int32_t>(bytes.size()));
        benchmark::DoNotOptimize(codec.output().data());
        base64Seconds += SecondsOf(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["compose_ms"] = composeSeconds / n * 1000;
    state.counters["base64_ms"] = base64Seconds / n * 1000;
    // The iteration count cancels out, so the sums give the same ratio as the means.
    state.counters["ratio"] = composeSeconds / base64Seconds;
}
BENCHMARK(BM_ComposeVsBase64)->Unit(benchmark::kMillisecond)->Iterations(10);

// In a child process, so that its peak resident size is this compose's alone.
void BM_ComposePeakMemory(benchmark::State& state) {
    // Made before the fork, so that generating the file does not count towards the child's peak.
    const std::string& path = RandomFile("attachment.zip", kAttachmentBytes);
    long peakKb = 0, baseKb = 0;
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            state.SkipWithError("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            // The temporary stream is closed at the end of this statement, so the reset is done
            // before the baseline is read on the next line.
            std::ofstream("/proc/self/clear_refs") << "5"; // peak := now
            long result[2] = {StatusKb("VmRSS:"), 0};
            ComposeOnce(path);
            result[1] = StatusKb("VmHWM:");
            ssize_t written = write(pipeFds[1], result, sizeof result);
            // _exit skips the static destructors; a normal exit would remove the test folder while
            // the parent still uses it.
            _exit(written == sizeof result ? 0 : 1);
        }
        long result[2] = {0, 0};
        if (read(pipeFds[0], result, sizeof result) != sizeof result)
            state.SkipWithError("child gave no result");
        waitpid(child, nullptr, 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
        baseKb = result[0];
        peakKb = result[1];
    }
    state.counters["peak_extra_MB"] = (peakKb - baseKb) / 1024.0;
    // Peak growth in attachment sizes: 28672 kB extra for the 20 MiB file gives 1.4.
    state.counters["peak_per_attachment"] = (peakKb - baseKb) * 1024.0 / kAttachmentBytes;
}
BENCHMARK(BM_ComposePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FtpUploadVsCurl(benchmark::State& state) {
    const bool passive = state.range(0) != 0;
    // Started on the first call and shared by the active and passive runs. Being constructed after
    // g_folder, it is destroyed before the folder is removed.
    static FtpServer server("camera", "s3cret");
    const std::string& path = RandomFile("archive.zip", kArchiveBytes);
    // curl uses passive mode unless told otherwise; "-P -" makes it active, so both sides transfer
    // the same way.
    const std::string curl =
        std::string("curl -s -S ") + (passive ? "" : "-P - ") + "-T '" + path +
        "' --user camera:s3cret ftp://127.0.0.1:" + std::to_string(server.port) + "/by-curl.zip";
    double oursSeconds = 0, curlSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CFtpClient client;
        client.setPort(server.port);
        client.setPassive(passive);
        if (!client.connect("127.0.0.1", "camera", "s3cret") ||
            !client.upload(path.c_str(), "ours.zip"))
            state.SkipWithError("upload failed");
        oursSeconds += SecondsOf(start);
        // Only our upload becomes the benchmark's own time, as UseManualTime asks; curl's share
        // shows up in the counters alone.
        state.SetIterationTime(SecondsOf(start));
        start = std::chrono::steady_clock::now();
        if (std::system(curl.c_str()) != 0)
            state.SkipWithError("curl failed");
        curlSeconds += SecondsOf(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1000;
    state.counters["curl_ms"] = curlSeconds / n * 1000;
    state.counters["ratio"] = oursSeconds / curlSeconds;
}
BENCHMARK(BM_FtpUploadVsCurl)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("passive")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

} // namespace
