// The desktop notification centre with many requests: scheduling from the page's options,
// querying them back, and the start-up cost of re-arming a full store.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/gtk/DesktopUserNotificationCenter.h"
#include "Platform/memory/MemoryPlatform.h"
#include "ZNTLocalNotificationCenter.h"
#include "ZNTNotificationContent.h"

namespace {
namespace json = boost::json;
using namespace brv;
using platform::gtk::DesktopUserNotificationCenter;

// Each benchmark is registered with this count as state.range(0); BM_QueryOptionsById asks for id
// 5000, which lies inside the ids 1 to 10000 that fill() makes from it.
constexpr int kRequests = 10000;

// Each benchmark builds one Fixture. The process id in the directory name keeps runs in separate
// processes apart, and the destructor removes the directory with an error_code, so a failed
// removal does not throw.
struct Fixture {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("brivane-bench-notify-" + std::to_string(getpid()));
    platform::memory::MemoryApplication application;
    platform::memory::ManualClock clock;
    // The location service is built from the clock, which works only because clock is declared,
    // and so constructed, before location.
    platform::memory::ScriptedLocationService location{clock};
    Fixture() { platform::markMainThread(); }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Every center made by one Fixture uses this same pending.json, which BM_RearmStore relies on
    // to reopen what an earlier center flushed.
    std::filesystem::path store() const { return root / "pending.json"; }
    std::unique_ptr<DesktopUserNotificationCenter> center() {
        return std::make_unique<DesktopUserNotificationCenter>(application, location, store(), root,
                                                               "bench");
    }
};

// The id goes into both the "id" field and the text, so every request differs; each one uses a
// calendar trigger one day ahead.
platform::NotificationRequest request(int id) {
    return ZNTNotificationContent(
               json::object{{"id", id},
                            {"title", "Reminder"},
                            {"text", "Notification number " + std::to_string(id)},
                            {"trigger", {{"type", "calendar"}, {"in", 1}, {"unit", "day"}}}})
        .request();
}

// Ids run from 1 to count inclusive, so count 10000 gives ids 1 to 10000.
void fill(DesktopUserNotificationCenter& center, int count) {
    for (int i = 1; i <= count; ++i) center.addNotificationRequest(request(i));
}

void BM_Schedule(benchmark::State& state) {
    Fixture f;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto center = f.center();
        fill(*center, count);
        // Destroying the center and draining the work it left queued happen with timing paused, so
        // that work is not charged to the next iteration.
        state.PauseTiming();
        center.reset();
        platform::MainQueue::runUntilIdle();
        state.ResumeTiming();
    }
    // Each iteration adds count requests, so the report shows a rate per request, not per
    // iteration.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_QueryIds(benchmark::State& state) {
    Fixture f;
    auto center = f.center();
    fill(*center, static_cast<int>(state.range(0)));
    // The query object holds the center by reference; locals are destroyed in reverse order, so
    // queries goes before center does.
    ZNTLocalNotificationCenter queries(*center);
    for (auto _ : state) benchmark::DoNotOptimize(queries.getNotificationIds());
}

void BM_QueryOptionsById(benchmark::State& state) {
    Fixture f;
    auto center = f.center();
    fill(*center, static_cast<int>(state.range(0)));
    ZNTLocalNotificationCenter queries(*center);
    const std::vector<json::value> ids{json::value(5000)};
    for (auto _ : state) benchmark::DoNotOptimize(queries.getNotificationOptionsById(ids));
}

// Start-up: read the store and arm the timer for the earliest request.
void BM_RearmStore(benchmark::State& state) {
    // The store is filled and flushed inside an inner scope, so the writing center is gone and its
    // queued work drained before any timed center reads the file.
    Fixture f;
    {
        auto center = f.center();
        fill(*center, static_cast<int>(state.range(0)));
        center->flush();
    }
    platform::MainQueue::runUntilIdle();
    for (auto _ : state) {
        auto center = f.center();
        platform::MainQueue::runUntilIdle();  // the first arming runs on the main loop
        state.PauseTiming();
        // Teardown is paused, so only reading the store and the first arming are timed.
        center.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Schedule)->Arg(kRequests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryIds)->Arg(kRequests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryOptionsById)->Arg(kRequests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RearmStore)->Arg(kRequests)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::LogCapture quiet;  // no session bus in a benchmark run is not news
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not know end the run with status 1 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
