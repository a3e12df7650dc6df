#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "RecordTestSupport.h"
#include "TestFolders.h"
#include "display/FrameImage.h"

namespace {

constexpr int kLateStart = 2900;
constexpr int kMeasured = 100;

// The frames of one event, made once per size: a few distinct ones cycled.
const std::vector<std::unique_ptr<CVideoFrame>>& EventFrames(int32_t width, int32_t height) {
    static std::vector<std::unique_ptr<CVideoFrame>> frames[2];
    auto& set = frames[width > 640];
    if (set.empty())
        for (int n = 0; n < 8; ++n)
            set.push_back(SceneFrame(width, height, n, 0));
    return set;
}

void ThreadCpu_ms(double& user_ms, double& system_ms) {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    user_ms = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0;
    system_ms = usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
}

void Feed(AlarmProbe& alarm, int32_t width, int32_t height, int n) {
    const auto& frames = EventFrames(width, height);
    CVideoFrame& frame = *frames[n % frames.size()];
    // A distinct time per frame, so every picture gets its own name.
    frame.time.wMinute = static_cast<uint16_t>((n / 60000) % 60);
    frame.time.wSecond = static_cast<uint16_t>((n / 1000) % 60);
    frame.time.wMilliseconds = static_cast<uint16_t>(n % 1000);
    alarm.frame(frame);
}

// Alarm actions per motion frame with pictures, clip and archive ticked:
// frames 0-99 of an event (phase 0) against frames 2900-2999 (phase 1).
// The end of the event, which writes the archive, is reported apart.
void BM_AlarmFrame(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const bool late = state.range(2) != 0;
    ProgramFolder home;
    TempDir pictures, clips;
    FormatOnlyCamera camera(width, height, 15);
    CPanelValues values;
    values.set(Schema::PIC, pictures.path().c_str());
    values.set(Schema::AVI, clips.path().c_str());
    values.set(Schema::PLAY_SOUND, 0);
    values.set(Schema::MAIL_PIC, 1);
    values.set(Schema::MAIL_AVI, 1);
    AlarmLinks links;
    links.deliveryThread = [] { return 0u; }; // the archive stays; no worker
    links.cameraName = "Bench   NO.1";
    AlarmProbe alarm(&camera.device, &values, links);
    int n = 0;
    if (late)
        for (; n < kLateStart; ++n)
            Feed(alarm, width, height, n);
    double user_ms = 0, system_ms = 0;
    ThreadCpu_ms(user_ms, system_ms);
    for (auto _ : state)
        Feed(alarm, width, height, n++);
    double userAfter_ms = 0, systemAfter_ms = 0;
    ThreadCpu_ms(userAfter_ms, systemAfter_ms);
    // User time is the alarm's own work; system time is mostly the page
    // cache taking the files, which grows with memory pressure.
    state.counters["user_ms"] = (userAfter_ms - user_ms) / kMeasured;
    state.counters["sys_ms"] = (systemAfter_ms - system_ms) / kMeasured;
    const auto start = std::chrono::steady_clock::now();
    alarm.end();
    state.counters["event_frames"] = n;
    state.counters["end_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_AlarmFrame)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Iterations(kMeasured)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The picture alone: conversion and JPEG at quality 100.
void BM_AlarmPicture(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    TempDir dir;
    const CVideoFrame& frame = *EventFrames(width, height)[0];
    const std::string path = dir.file("picture.jpg");
    FramePicture picture;
    for (auto _ : state) {
        ConvertFrame(frame, picture);
        SavePicture(picture, PictureType::Jpeg, path.c_str());
    }
}
BENCHMARK(BM_AlarmPicture)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double ChildrenCpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The frame as a PPM file (top row first, red-green-blue).
std::string WritePpm(const TempDir& dir, const CVideoFrame& frame, const char* name) {
    FramePicture picture;
    ConvertFrame(frame, picture);
    std::string ppm =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    for (FX::FXColor pixel : picture.pixels) {
        ppm.push_back(static_cast<char>(FXREDVAL(pixel)));
        ppm.push_back(static_cast<char>(FXGREENVAL(pixel)));
        ppm.push_back(static_cast<char>(FXBLUEVAL(pixel)));
    }
    const std::string path = dir.file(name);
    WriteFileBytes(path, ppm);
    return path;
}

// cjpeg -quality 100 on the same frame. The start of the process is in
// the figure; the 1x1 case shows how much of it that is.
void BM_Cjpeg(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    TempDir dir;
    const std::string ppm = WritePpm(
        dir, *EventFrames(width > 1 ? width : 640, height > 1 ? height : 480)[0], "in.ppm");
    const std::string input = width > 1 ? ppm : dir.file("tiny.ppm");
    if (width <= 1)
        WriteFileBytes(input, std::string("P6\n1 1\n255\n") + std::string(3, '\x40'));
    const std::string command =
        "cjpeg -quality 100 -outfile '" + dir.file("out.jpg") + "' '" + input + "'";
    const double before_ms = ChildrenCpu_ms();
    for (auto _ : state) {
        int status = -1;
        RunCommand(command, &status);
        if (status != 0) {
            state.SkipWithError("cjpeg is not installed (package libjpeg-turbo-progs)");
            break;
        }
    }
    // The CPU time of the shell and cjpeg, per run, beside the wall time.
    state.counters["child_cpu_ms"] =
        benchmark::Counter(ChildrenCpu_ms() - before_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Cjpeg)
    ->Args({1, 1})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

namespace {

// The conversion alone, part of the picture's cost.
void BM_ConvertFrame(benchmark::State& state) {
    const CVideoFrame& frame =
        *EventFrames(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)))[0];
    FramePicture picture;
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertFrame(frame, picture));
}
BENCHMARK(BM_ConvertFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

} // namespace
