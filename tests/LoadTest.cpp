// Load: many frames at once on several hosts, each with its own pool of
// threads, while other threads keep running the parameter set-up and about
// commands. Every frame must come out byte for byte as it does rendered alone
// on one thread, and every command as it does on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Depth;
using minihost::Host;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;

constexpr int32_t kW = 96, kH = 72;
constexpr int kFrames = 24;
// Each render thread takes 4 of the 24 frames in each of the 4 rounds, so 16 renders per thread
// and 96 in all.
constexpr int kRounds = 4;
constexpr int kHosts = 3;
constexpr int kRenderThreads = 6;
constexpr int kCommandThreads = 2;

// The pixels depend only on position and depth, so the lone render and the loaded ones get equal
// input. Every seventh diagonal is half transparent, the rest opaque.
World Pattern(Depth depth) {
    World w(kW, kH, depth);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const double a = (x + y) % 7 == 0 ? 0.5 : 1.0;
            const double r = double(x) / (kW - 1), g = double(y) / (kH - 1), b = (x * y % 5) / 4.0;
            SetPixel(w, x, y, a, r, g, b);
        }
    }
    return w;
}

struct Frame {
    Depth depth;
    Instance inst;
    RenderSettings settings;
    PF_LRect extent;
};

// The settings cycle with different periods, so the frames mix them. Frame 13, for instance, has
// completion 0.52, high quality, half resolution and a partial extent, while its direction stays
// forward and its aspect square.
std::vector<Frame> Frames() {
    std::vector<Frame> frames;
    for (int i = 0; i < kFrames; ++i) {
        Frame f{static_cast<Depth>(i % 3), SetUpInstance(), {}, {0, 0, kW, kH}};
        // The first two frames take the exact ends, 0 and 1; the others run from 0.08 at frame 2
        // to 0.92 at frame 23.
        const double completion = i == 0 ? 0.0 : i == 1 ? 1.0 : 0.04 * i;
        SetParams(f.inst, completion, 6.0 + 1.7 * i, 30.0 - i, i % 4 >= 2);
        f.settings.quality = i % 5 == 0 ? PF_Quality_LOW : PF_Quality_HI;
        if (i % 3 == 1) {
            f.settings.downsample_x = f.settings.downsample_y = {1, 2};
        }
        if (i % 7 == 3) {
            f.settings.pixel_aspect_ratio = {9, 10};
        }
        if (i % 4 == 1) {
            f.extent = {3, 5, kW - 7, kH - 2};
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

struct Result {
    // Starts as an error, so a slot that no thread filled fails the check for PF_Err_NONE.
    PF_Err err = -1;
    std::vector<unsigned char> bytes;
};

// Works on its own copy of the instance and its own worlds, because several threads read the same
// const frames. The fill gives pixels outside the extent known bytes, so a stray write there shows
// in the comparison.
Result RenderOn(Host& host, const Frame& f) {
    Instance inst = f.inst;
    World in = Pattern(f.depth);
    World out(kW, kH, f.depth);
    out.FillBytes(0x77);
    out.set_extent(f.extent);
    Result r;
    r.err = host.Render(inst, f.settings, in, out);
    r.bytes = out.Bytes();
    return r;
}

std::string AboutText(Host& host) {
    Instance inst;
    PF_OutData out{};
    std::strcpy(out.return_msg, " (load)");
    return host.About(inst, &out) == PF_Err_NONE ? std::string(out.return_msg) : "error";
}

TEST(LoadTest, FramesAtOnceOnManyHostsMatchFramesAlone) {
    const std::vector<Frame> frames = Frames();

    // The reference renders finish before any thread starts, so a failed ASSERT here can return
    // without leaving a thread unjoined.
    Host alone(EffectPath(), 1);
    std::vector<Result> expected;
    for (const Frame& f : frames) {
        expected.push_back(RenderOn(alone, f));
        ASSERT_EQ(expected.back().err, PF_Err_NONE);
    }
    const std::string about = AboutText(alone);

    std::vector<std::unique_ptr<Host>> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.push_back(std::make_unique<Host>(EffectPath(), 4));
    }

    // Sized up front and never resized, so the threads write without a lock: thread t fills only
    // the slots of frames t, t + 6, t + 12 and t + 18 in each round.
    std::vector<Result> got(kFrames * kRounds);
    // Holds the full count before the first thread starts, so a command thread can't read zero too
    // early.
    std::atomic<int> renders_left{kRenderThreads};
    std::atomic<int> bad_setups{0}, bad_abouts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRenderThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = t; i < kFrames; i += kRenderThreads) {
                    // The step of 6 is a multiple of the 3 hosts, so a thread stays on one host
                    // for a round and moves to the next after it. Thread 1 uses hosts 2, 0, 1, 2,
                    // and in each round two render threads share each host.
                    Host& host = *hosts[(i + round + t) % kHosts];
                    got[round * kFrames + i] = RenderOn(host, frames[i]);
                }
            }
            --renders_left;
        });
    }
    for (int t = 0; t < kCommandThreads; ++t) {
        threads.emplace_back([&, t] {
            // At least a few commands each, however fast the renders finish.
            for (int n = 0; n < 8 || renders_left.load() > 0; ++n) {
                Host& host = *hosts[(n + t) % kHosts];
                Instance inst;
                PF_OutData out{};
                // The effect's count of 4 includes the layer; the instance's list of 3 does not.
                if (host.Setup(inst, &out) != PF_Err_NONE || out.num_params != 4 ||
                    inst.params.count() != 3) {
                    ++bad_setups;
                }
                if (AboutText(host) != about) {
                    ++bad_abouts;
                }
            }
        });
    }
    // The results are read only after every thread has ended, and the threads hold references to
    // locals of this test.
    for (auto& th : threads) th.join();

    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kFrames; ++i) {
            const Result& r = got[round * kFrames + i];
            EXPECT_EQ(r.err, PF_Err_NONE) << "frame " << i << ", round " << round;
            // Compared inside EXPECT_TRUE, so a failure names the frame and round instead of
            // printing both byte vectors.
            EXPECT_TRUE(r.bytes == expected[i].bytes) << "frame " << i << ", round " << round;
        }
    }
    EXPECT_EQ(bad_setups.load(), 0);
    EXPECT_EQ(bad_abouts.load(), 0);
}

}  // namespace
}  // namespace dravelin::test
