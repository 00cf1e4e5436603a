// Full renders through the effect's entry point on the stand-in host, each
// beside its floor: the same frame size and depth copied from memory to
// memory on the same threads, timed in the same loop. Frames rotate over
// buffers larger than the cache, as a host's frames arrive cold.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "bench/BenchSupport.h"
#include "minihost/testing/Probe.h"

namespace dravelin::bench {

namespace {

using minihost::Depth;

struct Size {
    int32_t width, height;
};

// One host per thread count, reused by every benchmark: its pool lives as
// long as it does.
Session& SessionFor(int threads) {
    static std::map<int, std::unique_ptr<Session>> sessions;
    auto& s = sessions[threads];
    if (!s) s = std::make_unique<Session>(threads);
    return *s;
}

// The frames of the size and depth being measured; benchmarks are registered
// size and depth outermost, so one set at a time is enough.
FrameSet& FramesFor(Size size, Depth depth) {
    static std::unique_ptr<FrameSet> frames;
    if (!frames || frames->width != size.width || frames->height != size.height ||
        frames->depth != depth) {
        frames.reset();
        frames = std::make_unique<FrameSet>(size.width, size.height, depth);
    }
    return *frames;
}

std::string SizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

void Floor(benchmark::State& state, Size size, Depth depth, int threads) {
    Session& session = SessionFor(threads);
    FrameSet& frames = FramesFor(size, depth);
    size_t i = 0;
    double total = 0;
    for (auto _ : state) {
        i = (i + 1) % frames.count();
        const double t0 = Now();
        CopyFrame(frames.inputs[i], frames.outputs[i], session.host.pool());
        const double t = Now() - t0;
        state.SetIterationTime(t);
        total += t;
    }
    const double pixels = static_cast<double>(size.width) * size.height * state.iterations();
    state.counters["mpix_per_s"] = pixels / total / 1e6;
}

struct RenderCase {
    Size size;
    Depth depth;
    bool high;
    bool reverse;
    double completion;
    int threads;
};

void Render(benchmark::State& state, RenderCase c) {
    Session& session = SessionFor(c.threads);
    FrameSet& frames = FramesFor(c.size, c.depth);
    SetWipe(session.instance, c.completion, c.size.width, c.size.height, c.reverse);
    minihost::RenderSettings settings;
    settings.quality = c.high ? PF_Quality_HI : PF_Quality_LOW;

    // Once outside the timing, for the memory the host adds.
    minihost::testing::CallStats stats;
    if (PF_Err err = session.host.Render(session.instance, settings, frames.inputs[0],
                                         frames.outputs[0], &stats)) {
        state.SkipWithError(minihost::ErrorName(err));
        return;
    }

    size_t i = 0;
    double render = 0, floor = 0;
    for (auto _ : state) {
        i = (i + 1) % frames.count();
        const double t0 = Now();
        const PF_Err err =
            session.host.Render(session.instance, settings, frames.inputs[i], frames.outputs[i]);
        const double t1 = Now();
        if (err != PF_Err_NONE) {
            state.SkipWithError(minihost::ErrorName(err));
            return;
        }
        state.SetIterationTime(t1 - t0);
        render += t1 - t0;
        // The floor on other buffers of the rotation, so neither is warm.
        const size_t j = (i + frames.count() / 2) % frames.count();
        const double f0 = Now();
        CopyFrame(frames.inputs[j], frames.outputs[j], session.host.pool());
        floor += Now() - f0;
    }
    const double pixels = static_cast<double>(c.size.width) * c.size.height;
    state.counters["mpix_per_s"] = pixels * state.iterations() / render / 1e6;
    state.counters["floor_ratio"] = render / floor;
    state.counters["host_bytes_per_px"] = static_cast<double>(stats.table_bytes) / pixels;
}

// The frames of one job on one input, as dravelin sequence renders them
// but one at a time: completions across the transition, with tables of
// each render's own or one InputTables for the job, made and dropped inside
// the timing. The time is the whole job's; ms_per_frame its share per frame.
void Sequence(benchmark::State& state, Size size, Depth depth, bool shared, int threads) {
    constexpr int kJobFrames = 48;  // the tool's default
    Session& session = SessionFor(threads);
    FrameSet& frames = FramesFor(size, depth);
    minihost::World& input = frames.inputs[0];
    const minihost::RenderSettings settings;
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        std::optional<minihost::InputTables> tables;
        if (shared) tables.emplace(session.host, input);
        for (int f = 0; f < kJobFrames; ++f) {
            SetWipe(session.instance, static_cast<double>(f) / (kJobFrames - 1), size.width,
                    size.height, false);
            if (PF_Err err = session.host.Render(session.instance, settings, input,
                                                 frames.outputs[f % frames.count()], nullptr,
                                                 tables ? &*tables : nullptr)) {
                state.SkipWithError(minihost::ErrorName(err));
                return;
            }
        }
        tables.reset();
        const double t = Now() - t0;
        state.SetIterationTime(t);
        total += t;
    }
    state.counters["ms_per_frame"] =
        total * 1000 / (static_cast<double>(state.iterations()) * kJobFrames);
}

std::string CompletionName(double t) {
    std::string s = std::to_string(t);
    s.erase(s.find_last_not_of('0') + 1);
    return s;
}

void RegisterAll() {
    const unsigned hw = std::thread::hardware_concurrency();
    const int all = hw > 0 ? static_cast<int>(hw) : 1;
    const std::vector<int> thread_counts = all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
    for (Size size : {Size{1920, 1080}, Size{3840, 2160}}) {
        for (Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
            const std::string frame = SizeName(size) + "/" + minihost::DepthName(depth);
            for (int threads : thread_counts) {
                const std::string suffix = "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(("Floor/" + frame + suffix).c_str(), Floor, size,
                                             depth, threads)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
                if (depth != Depth::kFloat) {
                    for (bool shared : {false, true}) {
                        const std::string name =
                            "Sequence/" + frame + "/high/" + (shared ? "shared" : "own") + suffix;
                        benchmark::RegisterBenchmark(name.c_str(), Sequence, size, depth, shared,
                                                     threads)
                            ->UseManualTime()
                            ->Unit(benchmark::kMillisecond);
                    }
                }
                for (bool high : {false, true}) {
                    for (bool reverse : {false, true}) {
                        for (double t : {0.25, 0.5, 0.75}) {
                            const std::string name = "Render/" + frame + (high ? "/high" : "/low") +
                                                     (reverse ? "/reverse/" : "/forward/") +
                                                     CompletionName(t) + suffix;
                            benchmark::RegisterBenchmark(
                                name.c_str(), Render,
                                RenderCase{size, depth, high, reverse, t, threads})
                                ->UseManualTime()
                                ->Unit(benchmark::kMillisecond);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

}  // namespace dravelin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    dravelin::bench::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
