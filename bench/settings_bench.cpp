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
