/*
 * Times the page, count, camera list and day mark queries of CEventPages against one large event
 * record on disk. The record is built once, on first use, and shared by all the benchmarks, while
 * each run opens its own CEventPages on it. The page benchmarks go through one helper, which finds
 * its anchor row before the timed loop starts.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "EventFixture.h"
#include "events/CEventPages.h"

// What the events window reads on its own thread for each page, with
// 100,000 events in the record (four cameras, one every 90 s: 104 days).
namespace {

// The record, in a folder of its own that goes at exit.
struct BenchRecord {
    std::string folder;
    std::string file;
    BenchRecord() {
        char pattern[] = "/tmp/events-bench-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        if (!mkdtemp(pattern))
            abort();
        folder = pattern;
        file = folder + "/events.db";
        if (!FillEventRecord(file, 100000, {"Front door", "Yard", "Garage", "Drive"},
                             "2026-09-01 00:00:00", 90, "/pics"))
            abort();
    }
    ~BenchRecord() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

const std::string& RecordPath() {
    // Built at the first call, which comes from a CEventPages set up ahead of a timed loop, so
    // filling the record is in no figure.
    static const BenchRecord record;
    return record.file;
}

const EventPageQuery kAll{"", ""};
const EventPageQuery kCamera{"Yard", ""};
// Day 45 of the 104, so it is filled from end to end: 86,400 s / 90 s = 960 events.
const EventPageQuery kDay{"", "2026-10-15"};
const EventPageQuery kCameraDay{"Garage", "2026-10-15"};

// The oldest page's anchor: the deepest keyset step there is.
EventRow DeepAnchor(CEventPages& pages, const EventPageQuery& query) {
    // The query must match at least one event, since back() needs a row.
    EventPage page;
    pages.page(query, CEventPages::From::Newest, nullptr, page);
    EventRow anchor = page.rows.back();
    // Stops one page short of the end: with ten full pages the loop runs eight times, the anchor
    // ends page nine, and the timed step reads page ten.
    for (int64_t left = pages.count(query); left > 2 * CEventPages::kPageRows;
         left -= CEventPages::kPageRows) {
        pages.page(query, CEventPages::From::OlderThan, &anchor, page);
        anchor = page.rows.back();
    }
    return anchor;
}

void Page(benchmark::State& state, const EventPageQuery& query, bool deep) {
    CEventPages pages(RecordPath());
    const EventRow anchor = DeepAnchor(pages, query);
    EventPage page;
    for (auto _ : state) {
        pages.page(query, deep ? CEventPages::From::OlderThan : CEventPages::From::Newest, &anchor,
                   page);
        benchmark::DoNotOptimize(page.rows.data());
    }
    // Rows of the last page read, to show whether the time is for a full page or a short
    // remainder.
    state.counters["rows"] = static_cast<double>(page.rows.size());
}

void BM_NewestPage(benchmark::State& state) {
    Page(state, kAll, false);
}
void BM_OldestPage(benchmark::State& state) {
    Page(state, kAll, true);
}
void BM_CameraOldestPage(benchmark::State& state) {
    Page(state, kCamera, true);
}
void BM_DayPage(benchmark::State& state) {
    Page(state, kDay, false);
}
void BM_CameraDayPage(benchmark::State& state) {
    Page(state, kCameraDay, false);
}
BENCHMARK(BM_NewestPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldestPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraOldestPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraDayPage)->Unit(benchmark::kMillisecond);

void BM_Count(benchmark::State& state) {
    CEventPages pages(RecordPath());
    const EventPageQuery& query = state.range(0) ? kCamera : kAll;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages.count(query));
}
BENCHMARK(BM_Count)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Cameras(benchmark::State& state) {
    CEventPages pages(RecordPath());
    for (auto _ : state)
        benchmark::DoNotOptimize(pages.cameras());
}
BENCHMARK(BM_Cameras)->Unit(benchmark::kMillisecond);

void BM_DayMarks(benchmark::State& state) {
    CEventPages pages(RecordPath());
    for (auto _ : state)
        benchmark::DoNotOptimize(pages.dayMarks("2026-10-15"));
}
BENCHMARK(BM_DayMarks)->Unit(benchmark::kMillisecond);

} // namespace
