/*
 * Measures what it costs to turn frames into an AVI file, in three benchmarks. One sends the same
 * synthetic frames through CVideoCompressor and CAviWriter and through an ffmpeg process fed by a
 * pipe, times both with its own clock and hands the result to the library as manual time. Another
 * times only the opening of a compressor. The last drives a whole CRecorder, which is started
 * once, given a packet or a frame per iteration and then stopped. Input frames and packets are
 * prepared before the timed loops, so making them is not part of the result.
 */
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/CAviWriter.h"
#include "record/CRecorder.h"
#include "record/CVideoCompressor.h"
#include "record/RecordFrame.h"

// Recording cost per frame against the ffmpeg command line encoding the same
// raw frames with the same encoder, settings and thread count into AVI. Each
// side runs once with one frame (start-up: process, encoder and file opened
// and closed) and once with all frames; the difference over the extra frames
// is the cost per frame, so the ratio compares frames, not start-ups.

namespace {

// Must stay above 1: the cost per frame is divided by kFrames - 1, here 199.
constexpr int kFrames = 200;
constexpr int kQuality = 7500; // the control panel's 75 %
constexpr int kFps = 25;

// Ties our encoder to the ffmpeg options meant to match it. The options are fixed text, so a
// change of kQuality needs new numbers in codecFor as well, or the two sides no longer encode
// alike.
struct Codec {
    FOURCC code;
    std::string ffmpegOptions; // what kQuality means for that encoder
};

// Index 0 gives MPEG-4; every other index gives H.264.
Codec codecFor(int index) {
    if (index == 0) // quantiser 31 - (7500 * 30 + 5000) / 10000 = 8
        return {MakeFourCC('D', 'I', 'V', 'X'), "-c:v mpeg4 -vtag DIVX -q:v 8"};
    // rate factor 51 - 7500 * 51 / 10000 = 12.75
    return {MakeFourCC('H', '2', '6', '4'),
            "-c:v libx264 -preset veryfast -tune zerolatency -crf 12.75 -bf 0"};
}

// Holds 25 frames whatever the count recorded, and callers wrap round with n % frames.size(). That
// bounds the memory: at 1280 x 720 and 3 bytes per pixel a frame is 2,764,800 bytes, about 69 MB
// for the set, where 200 would need about 553 MB.
std::vector<std::vector<uint8_t>> makeFrames(int width, int height) {
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 25; ++n)
        frames.push_back(SyntheticFrame(width, height, n));
    return frames;
}

// The steady clock never jumps back, so a difference cannot be spoiled by a change of the system
// time.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the wall time in seconds from before the compressor is opened until the file is closed,
// or -1 if anything fails to open. Real times are not negative, so the caller tests for < 0.
double recordOurs(const Codec& codec, const std::vector<std::vector<uint8_t>>& frames, int width,
                  int height, int count, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    CVideoCompressor compressor;
    CAviWriter writer;
    // The order matters: the writer's streams are described by the compressor's output format, so
    // the compressor is opened and its sequence begun first. The || chain stops at the first
    // failure.
    if (!compressor.open(codec.code, FrameHeader(width, height), kQuality, 0) ||
        !compressor.beginSequence() || !writer.openFile(path.c_str()) ||
        !writer.createStreams(compressor.outputFormat(), compressor.outputFormatSize(), codec.code,
                              kFps, kQuality))
        return -1;
    for (int n = 0; n < count; ++n)
        RecordFrame(compressor, writer, frames[n % frames.size()].data(), "12-14 05:00:00");
    // Closing comes before the clock is read, so finishing the file counts as start-up cost, as it
    // does for ffmpeg.
    writer.close();
    compressor.endSequence();
    return seconds(start);
}

// Same contract as recordOurs: seconds, or -1 on failure. The time covers starting the process,
// feeding it and waiting for it to end.
double recordFfmpeg(const Codec& codec, const std::vector<std::vector<uint8_t>>& frames, int width,
                    int height, int count, const std::string& path) {
    // Raw video has no header, so size, pixel format and rate must be given before -i, and each
    // frame must be exactly width * height * 3 bytes or the picture boundaries shift. The path
    // stands in single quotes and so must not contain one itself.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt bgr24 -s " +
        std::to_string(width) + "x" + std::to_string(height) + " -r " + std::to_string(kFps) +
        " -i pipe:0 -threads 1 -filter_threads 1 -pix_fmt yuv420p " + codec.ffmpegOptions +
        " -y '" + path + "'";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    for (int n = 0; n < count; ++n) {
        const std::vector<uint8_t>& frame = frames[n % frames.size()];
        // Blocks while the pipe is full, so the loop runs at the pace of ffmpeg's reading.
        fwrite(frame.data(), 1, frame.size(), pipe);
    }
    // pclose waits for ffmpeg to exit, and only then is the clock read, so frames still being
    // encoded after the last write are counted. A non-zero exit status gives -1.
    return pclose(pipe) == 0 ? seconds(start) : -1;
}

// Arguments: codec (0 MPEG-4, 1 H.264), width, height.
void BM_RecordVersusFfmpeg(benchmark::State& state) {
    const Codec codec = codecFor(static_cast<int>(state.range(0)));
    const int width = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2));
    std::vector<CCompressorInfo> list;
    CVideoCompressor::listCompressors(list);
    // Checked up front so that a machine without the encoder reports that reason and not a failed
    // recording.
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
    double oursStartup = 0, oursFrames = 0;
    double ffmpegStartup = 0, ffmpegFrames = 0;
    for (auto _ : state) {
        // The four recordings run one after the other, never at once, so they do not compete for
        // the processor. Each side reuses its own path.
        const double oursOne = recordOurs(codec, frames, width, height, 1, ours);
        const double oursAll = recordOurs(codec, frames, width, height, kFrames, ours);
        const double ffmpegOne = recordFfmpeg(codec, frames, width, height, 1, theirs);
        const double ffmpegAll = recordFfmpeg(codec, frames, width, height, kFrames, theirs);
        if (oursOne < 0 || oursAll < 0 || ffmpegOne < 0 || ffmpegAll < 0) {
            state.SkipWithError("recording failed");
            return;
        }
        // With 0.41 s for 200 frames and 0.01 s for one, this reports 0.40 / 199, about 2.01 ms
        // per frame.
        state.SetIterationTime((oursAll - oursOne) / (kFrames - 1));
        oursStartup += oursOne;
        oursFrames += oursAll - oursOne;
        ffmpegStartup += ffmpegOne;
        ffmpegFrames += ffmpegAll - ffmpegOne;
    }
    // The sums cover all iterations, so the times are averaged by this count. The ratio needs no
    // such division, as it cancels out; below 1 means our side is cheaper per frame.
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_startup_ms"] = 1000 * oursStartup / runs;
    state.counters["ffmpeg_startup_ms"] = 1000 * ffmpegStartup / runs;
    state.counters["ours_ms_per_frame"] = 1000 * oursFrames / (kFrames - 1) / runs;
    state.counters["ffmpeg_ms_per_frame"] = 1000 * ffmpegFrames / (kFrames - 1) / runs;
    state.counters["ratio_per_frame"] = oursFrames / ffmpegFrames;
}

// What starting a recording costs in the compressor: opening it, with the
// trial frame that proves the size decodes. Arguments: codec, width, height.
void BM_CompressorOpen(benchmark::State& state) {
    const Codec codec = codecFor(static_cast<int>(state.range(0)));
    const BITMAPINFOHEADER input =
        FrameHeader(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    // The compressor is made inside the loop, so each iteration starts from a fresh one and its
    // destruction is timed too.
    for (auto _ : state) {
        CVideoCompressor compressor;
        if (!compressor.open(codec.code, input, kQuality, 0)) {
            state.SkipWithError(compressor.lastError());
            return;
        }
    }
}

// CPU per frame of a recording at 1280 x 720: the camera's own H.264 packets
// written as they come against the same frames compressed again. Argument:
// 0 camera stream, 1 MPEG-4, 2 H.264. The packets are made before the run.
void BM_CameraStreamVersusReencoding(benchmark::State& state) {
    constexpr int kWidth = 1280, kHeight = 720, kKeyInterval = 25;
    const int mode = static_cast<int>(state.range(0));
    const FOURCC h264 = MakeFourCC('H', '2', '6', '4');
    RecordingFormat format;
    format.header = FrameHeader(kWidth, kHeight);
    format.fps = kFps;
    format.quality = kQuality;
    // Modes 0 and 2 share the H.264 code; only cameraStream tells the recorder whether packets or
    // raw frames will come.
    format.code = mode == 1 ? MakeFourCC('D', 'I', 'V', 'X') : h264;
    format.cameraStream = mode == 0;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
    const std::vector<std::vector<uint8_t>> frames = makeFrames(kWidth, kHeight);
    if (mode == 0) {
        CPacketStream stream;
        if (!stream.open(h264, h264, kWidth, kHeight)) {
            state.SkipWithError("H.264 not available");
            return;
        }
        // Makes 50 packets with key frames requested at 0 and 25. As 50 is a multiple of the
        // interval, wrapping from packet 49 back to 0 lands on a key frame again, and the stream
        // stays decodable.
        for (int n = 0; n < 2 * kKeyInterval; ++n) {
            EncodedPacket packet;
            if (!stream.next(n, n % kKeyInterval == 0, packet)) {
                state.SkipWithError("no packet");
                return;
            }
            // The bytes are copied, so the stored packet does not depend on the stream's buffer,
            // which the next call may reuse.
            packets.emplace_back(packet.data, packet.data + packet.size);
            keys.push_back(packet.keyFrame);
        }
    }
    const std::string path = TempPath("bench-camera-stream.avi");
    CRecorder recorder;
    if (recorder.start(path.c_str(), format, CRecordingNamer()) != RecordingStartError::None) {
        state.SkipWithError(recorder.startError());
        return;
    }
    size_t n = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        RecordedFrame result;
        if (mode == 0) {
            const std::vector<uint8_t>& data = packets[n % packets.size()];
            EncodedPacket packet;
            packet.data = data.data();
            packet.size = static_cast<int32_t>(data.size());
            // keys and packets are filled together, so the same index gives the flag that belongs
            // to these bytes.
            packet.keyFrame = keys[n % keys.size()];
            packet.code = h264;
            packet.width = kWidth;
            packet.height = kHeight;
            result = recorder.packet(packet, "12/14 05:00:00:000");
            bytes += packet.size;
        } else {
            const std::vector<uint8_t>& frame = frames[n % frames.size()];
            result = recorder.frame(frame.data(), static_cast<int32_t>(frame.size()), format.header,
                                    "12/14 05:00:00:000");
        }
        // Leaves the loop with break, not return, so that the recorder is still stopped and the
        // file removed.
        if (result != RecordedFrame::Written) {
            state.SkipWithError("frame not written");
            break;
        }
        ++n;
    }
    recorder.stop("benchmark ends");
    if (mode == 0)
        state.SetBytesProcessed(bytes);
    std::remove(path.c_str());
}

} // namespace

// 300 iterations go through the 50 packets 6 times, or through the 25 frames 12 times.
BENCHMARK(BM_CameraStreamVersusReencoding)
    ->ArgNames({"mode"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CompressorOpen)
    ->ArgNames({"h264", "width", "height"})
    ->Args({0, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({1, 640, 480})
    ->Args({1, 1920, 1080})
    ->Unit(benchmark::kMillisecond);

// UseManualTime makes the library report the value given to SetIterationTime; otherwise it would
// show the four whole recordings. Three iterations are enough, as each one already records 402
// frames.
BENCHMARK(BM_RecordVersusFfmpeg)
    ->ArgNames({"h264", "width", "height"})
    ->Args({0, 640, 480})
    ->Args({0, 1280, 720})
    ->Args({1, 640, 480})
    ->Args({1, 1280, 720})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
