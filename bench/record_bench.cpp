#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/CAviWriter.h"
#include "record/CVideoCompressor.h"
#include "record/RecordFrame.h"

// Recording cost per frame against the ffmpeg command line encoding the same
// raw frames with the same encoder, settings and thread count into AVI, both
// timed whole (open, every frame, close; ffmpeg's start-up included).

namespace {

constexpr int kFrames = 200;
constexpr int kQuality = 7500; // the control panel's 75 %
constexpr int kFps = 25;

struct Codec {
    FOURCC code;
    std::string ffmpegOptions; // what kQuality means for that encoder
};

Codec codecFor(int index) {
    if (index == 0) // quantiser 31 - (7500 * 30 + 5000) / 10000 = 8
        return {MakeFourCC('D', 'I', 'V', 'X'), "-c:v mpeg4 -vtag DIVX -q:v 8"};
    // rate factor 51 - 7500 * 51 / 10000 = 12.75
    return {MakeFourCC('H', '2', '6', '4'),
            "-c:v libx264 -preset veryfast -tune zerolatency -crf 12.75 -bf 0"};
}

std::vector<std::vector<uint8_t>> makeFrames(int width, int height) {
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 25; ++n)
        frames.push_back(SyntheticFrame(width, height, n));
    return frames;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double recordOurs(const Codec& codec, const std::vector<std::vector<uint8_t>>& frames, int width,
                  int height, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    CVideoCompressor compressor;
    CAviWriter writer;
    if (!compressor.open(codec.code, FrameHeader(width, height), kQuality, 0) ||
        !compressor.beginSequence() || !writer.openFile(path.c_str()) ||
        !writer.createStreams(compressor.outputFormat(), compressor.outputFormatSize(), codec.code,
                              kFps, kQuality))
        return -1;
    for (int n = 0; n < kFrames; ++n)
        RecordFrame(compressor, writer, frames[n % frames.size()].data(), "12-14 05:00:00");
    writer.close();
    compressor.endSequence();
    return seconds(start);
}

double recordFfmpeg(const Codec& codec, const std::vector<std::vector<uint8_t>>& frames, int width,
                    int height, const std::string& path) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt bgr24 -s " +
        std::to_string(width) + "x" + std::to_string(height) + " -r " + std::to_string(kFps) +
        " -i pipe:0 -threads 1 -filter_threads 1 -pix_fmt yuv420p " + codec.ffmpegOptions +
        " -y '" + path + "'";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    for (int n = 0; n < kFrames; ++n) {
        const std::vector<uint8_t>& frame = frames[n % frames.size()];
        fwrite(frame.data(), 1, frame.size(), pipe);
    }
    return pclose(pipe) == 0 ? seconds(start) : -1;
}

// Arguments: codec (0 MPEG-4, 1 H.264), width, height.
void BM_RecordVersusFfmpeg(benchmark::State& state) {
    const Codec codec = codecFor(static_cast<int>(state.range(0)));
    const int width = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2));
    std::vector<CCompressorInfo> list;
    CVideoCompressor::listCompressors(list);
    bool available = false;
    for (const CCompressorInfo& info : list)
        available = available || info.handler == codec.code;
    if (!available) {
        state.SkipWithError("encoder not available");
        return;
    }
    const std::vector<std::vector<uint8_t>> frames = makeFrames(width, height);
    const std::string ours = TempPath("bench-ours.avi");
    const std::string theirs = TempPath("bench-ffmpeg.avi");
    double oursTotal = 0;
    double ffmpegTotal = 0;
    for (auto _ : state) {
        const double oursSeconds = recordOurs(codec, frames, width, height, ours);
        const double ffmpegSeconds = recordFfmpeg(codec, frames, width, height, theirs);
        if (oursSeconds < 0 || ffmpegSeconds < 0) {
            state.SkipWithError("recording failed");
            return;
        }
        state.SetIterationTime(oursSeconds / kFrames);
        oursTotal += oursSeconds;
        ffmpegTotal += ffmpegSeconds;
    }
    state.counters["ours_ms_per_frame"] = 1000 * oursTotal / kFrames / state.iterations();
    state.counters["ffmpeg_ms_per_frame"] = 1000 * ffmpegTotal / kFrames / state.iterations();
    state.counters["ratio"] = oursTotal / ffmpegTotal;
}

// What starting a recording costs in the compressor: opening it, with the
// trial frame that proves the size decodes. Arguments: codec, width, height.
void BM_CompressorOpen(benchmark::State& state) {
    const Codec codec = codecFor(static_cast<int>(state.range(0)));
    const BITMAPINFOHEADER input =
        FrameHeader(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    for (auto _ : state) {
        CVideoCompressor compressor;
        if (!compressor.open(codec.code, input, kQuality, 0)) {
            state.SkipWithError(compressor.lastError());
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_CompressorOpen)
    ->ArgNames({"h264", "width", "height"})
    ->Args({0, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({1, 640, 480})
    ->Args({1, 1920, 1080})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RecordVersusFfmpeg)
    ->ArgNames({"h264", "width", "height"})
    ->Args({0, 640, 480})
    ->Args({0, 1280, 720})
    ->Args({1, 640, 480})
    ->Args({1, 1280, 720})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
