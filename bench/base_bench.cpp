/*
 * Times CBase64 encoding and decoding one mebibyte of a single repeated byte, each reported as a
 * byte rate.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "base/CBase64.h"

// Base64 of an alarm archive's size: the mail composer encodes whole files.
static void BM_Base64Encode(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5a);
    CBase64 codec;
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.encode(data.data(), static_cast<int32_t>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(1 << 20);

static void BM_Base64Decode(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5a);
    CBase64 encoder;
    // Encoded once, outside the timing; the loop reads this output in place, so encoder has to
    // outlive it.
    encoder.encode(data.data(), static_cast<int32_t>(data.size()));
    CBase64 codec;
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.decode(encoder.output().data(), encoder.output().length()));
    // Counts base64 characters read, about 4/3 of the bytes they stand for.
    state.SetBytesProcessed(state.iterations() * encoder.output().length());
}
BENCHMARK(BM_Base64Decode)->Arg(1 << 20);
