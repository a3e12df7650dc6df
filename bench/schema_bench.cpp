#include <benchmark/benchmark.h>

#include "settings/CIniFile.h"
#include "settings/CPanelValues.h"

namespace {

// A panel filled as an operator would have it: every text set.
void Fill(CIniFile& store, CPanelValues& values) {
    values.loadFrom(store);
    for (const TextSetting* text :
         {&Schema::SOUND, &Schema::PRGM, &Schema::RAS_ENTRY, &Schema::MAIL_SVR, &Schema::MAIL_TO,
          &Schema::MAIL_FROM, &Schema::FTP_SVR, &Schema::FTP_USR, &Schema::FTP_DIR})
        values.store(store, *text, "a typical value of some thirty chars");
    values.storeFtpPassword(store, "password");
}

// What an alarm thread pays per motion frame for its copy.
void BM_Snapshot(benchmark::State& state) {
    CIniFile store;
    CPanelValues values;
    Fill(store, values);
    for (auto _ : state)
        benchmark::DoNotOptimize(values.snapshot());
}
BENCHMARK(BM_Snapshot)->ThreadRange(1, 2);

// What a detector pays per sample for the hold time.
void BM_HoldTime(benchmark::State& state) {
    CPanelValues values;
    for (auto _ : state)
        benchmark::DoNotOptimize(values.holdTime_s());
}
BENCHMARK(BM_HoldTime);

} // namespace
