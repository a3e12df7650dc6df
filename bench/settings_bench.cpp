#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "settings/CIniFile.h"
#include "settings/PasswordProtection.h"

namespace {

// A settings file of the size a four-camera installation writes: five
// sections of 60 entries.
void fill(CIniFile& ini) {
    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 60; ++k)
            ini.setInt(("Camera   NO." + std::to_string(s)).c_str(),
                       ("SETTING_" + std::to_string(k)).c_str(), k * 1000 + s);
}

std::string tempFolder() {
    char pattern[] = "/tmp/ombrel-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

} // namespace

// The 10-second save: render, write beside, fsync, rename. The store's lock
// is held all along, so a reader on another thread waits this long at most.
static void BM_SaveSettings(benchmark::State& state) {
    const std::string dir = tempFolder();
    const std::string path = dir + "/ombrel.ini";
    CIniFile ini;
    fill(ini);
    int i = 0;
    for (auto _ : state) {
        ini.setInt("Camera   NO.0", "SETTING_0", ++i);
        benchmark::DoNotOptimize(ini.save(path.c_str()));
    }
    unlink(path.c_str());
    unlink((path + ".bak").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

static void BM_LoadSettings(benchmark::State& state) {
    const std::string dir = tempFolder();
    const std::string path = dir + "/ombrel.ini";
    CIniFile writer;
    fill(writer);
    writer.save(path.c_str());
    for (auto _ : state) {
        CIniFile ini;
        benchmark::DoNotOptimize(ini.load(path.c_str()));
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

namespace {

// A large store: keys spread evenly over some sections.
void fillLarge(CIniFile& ini, int keys, int sections) {
    for (int k = 0; k < keys; ++k)
        ini.setInt(("Section " + std::to_string(k % sections)).c_str(),
                   ("KEY_" + std::to_string(k)).c_str(), k);
}

} // namespace

// Load and save grow linearly with the number of keys, in one section or in
// many: the 10-second save must not freeze the window on a large file.
static void BM_SaveLargeSettings(benchmark::State& state) {
    const std::string dir = tempFolder();
    const std::string path = dir + "/ombrel.ini";
    CIniFile ini;
    fillLarge(ini, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int i = 0;
    for (auto _ : state) {
        ini.setInt("Section 0", "KEY_0", ++i);
        benchmark::DoNotOptimize(ini.save(path.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
    unlink((path + ".bak").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_SaveLargeSettings)
    ->Args({100000, 1})
    ->Args({100000, 1000})
    ->Args({200000, 1})
    ->Args({400000, 1})
    ->Unit(benchmark::kMillisecond);

static void BM_LoadLargeSettings(benchmark::State& state) {
    const std::string dir = tempFolder();
    const std::string path = dir + "/ombrel.ini";
    {
        CIniFile writer;
        fillLarge(writer, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        writer.save(path.c_str());
    }
    for (auto _ : state) {
        CIniFile ini;
        benchmark::DoNotOptimize(ini.load(path.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    unlink(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_LoadLargeSettings)
    ->Args({100000, 1})
    ->Args({100000, 1000})
    ->Args({200000, 1})
    ->Args({400000, 1})
    ->Unit(benchmark::kMillisecond);

static void BM_GetInt(benchmark::State& state) {
    CIniFile ini;
    fill(ini);
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.getInt("Camera   NO.3", "SETTING_45", 0, value));
}
BENCHMARK(BM_GetInt);

static void BM_PasswordRoundTrip(benchmark::State& state) {
    const CKeySettings keys;
    CStr stored, plain;
    for (auto _ : state) {
        encodePassword("a-16-char-passwd", stored, keys);
        benchmark::DoNotOptimize(decodePassword(stored, plain, keys));
    }
}
BENCHMARK(BM_PasswordRoundTrip);
