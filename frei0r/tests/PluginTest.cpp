// The plug-in files as a frei0r host sees them: loaded as MLT loads them and
// driven through the frei0r entry points alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frei0r/tests/Loader.h"
#include "tests/support/Fnv1a.h"

namespace {

using dravelin::frei0r::test::Plugin;

// A frame with every channel varying, so misplaced pixels show.
std::vector<uint32_t> Pattern(unsigned w, unsigned h, unsigned seed) {
    std::vector<uint32_t> frame(size_t{w} * h);
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    for (size_t i = 0; i < frame.size() * 4; ++i) {
        // The i * 7 term alone would repeat every 256 bytes; i / 97 shifts the sequence as it
        // goes. With seed 1, byte 0 is 13, byte 1 is 20 and byte 97 is (679 + 13 + 1) & 0xff =
        // 181.
        bytes[i] = static_cast<uint8_t>((i * 7 + seed * 13 + i / 97) & 0xff);
    }
    return frame;
}

std::vector<uint32_t> Uniform(unsigned pixels, std::array<uint8_t, 4> rgba) {
    std::vector<uint32_t> frame(pixels);
    for (auto& p : frame) {
        // Copied as bytes, so red comes first in memory, as RGBA8888 has it, whatever the byte
        // order of a word.
        std::memcpy(&p, rgba.data(), 4);
    }
    return frame;
}

// What MLT's frei0r module reads before it offers a plug-in: its name and
// kind, 8-bit RGBA, and each parameter's name (what melt scripts type) and
// type, in order.
TEST(Frei0rInfo, EachPluginDescribesItselfAsMltReadsIt) {
    struct Row {
        const char* file;
        const char* name;
        int type;
        std::vector<std::string> params;
    };
    const Row rows[] = {
        {"dravelin",
         "Quav Dravelin",
         F0R_PLUGIN_TYPE_FILTER,
         {"completion", "center_x", "center_y", "reverse"}},
        {"dravelin_mix",
         "Quav Dravelin Wipe Transition",
         F0R_PLUGIN_TYPE_MIXER2,
         {"completion", "center_x", "center_y", "reverse", "wipe_second"}},
    };
    for (const Row& r : rows) {
        Plugin plugin(r.file);
        f0r_plugin_info_t info{};
        plugin.plugin_info(&info);
        EXPECT_STREQ(info.name, r.name);
        EXPECT_EQ(info.plugin_type, r.type) << r.file;
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888) << r.file;
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION) << r.file;
        ASSERT_EQ(info.num_params, static_cast<int>(r.params.size())) << r.file;
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param{};
            plugin.param_info(&param, i);
            EXPECT_EQ(param.name, r.params[static_cast<size_t>(i)]) << r.file << " " << i;
            EXPECT_EQ(param.type, i < 3 ? F0R_PARAM_DOUBLE : F0R_PARAM_BOOL) << r.file << " " << i;
        }
    }
}

// Frames pinned by hashes of their bytes, the same table for the Linux and
// the Windows build: the Windows plug-ins, run under Wine, give the Linux
// plug-ins' pixels. Odd sizes, both kinds, every parameter; a failure prints
// what the frame hashes to now.
TEST(Frei0rPixels, FramesMatchThePinnedOnes) {
    struct Row {
        const char* file;
        unsigned w, h;
        double completion, cx, cy, reverse, wipe_second;
        uint64_t hash;
    };
    const Row rows[] = {
        {"dravelin", 64, 48, 0.35, 0.5, 0.5, 0, 0, 0x90F611098F193F07ull},
        {"dravelin", 65, 47, 0.6, 0.25, 0.75, 1, 0, 0x61633B8383AB318Full},
        {"dravelin", 321, 179, 0.9, 0.9, 0.1, 0, 0, 0x4BC9850F7B586A9Dull},
        {"dravelin", 33, 31, 0.05, 0.5, 0.5, 1, 0, 0x6C12B1794F1806D9ull},
        {"dravelin_mix", 64, 48, 0.35, 0.5, 0.5, 0, 0, 0xF0AE939C8B6F4A40ull},
        {"dravelin_mix", 65, 47, 0.6, 0.3, 0.6, 1, 0, 0x390FC51593AB1ED1ull},
        {"dravelin_mix", 128, 72, 0.5, 0.5, 0.5, 0, 1, 0x947609AC90E02467ull},
    };
    for (const Row& r : rows) {
        Plugin plugin(r.file);
        f0r_instance_t inst = plugin.construct(r.w, r.h);
        ASSERT_NE(inst, nullptr) << r.file;
        const double values[] = {r.completion, r.cx, r.cy, r.reverse, r.wipe_second};
        f0r_plugin_info_t info{};
        plugin.plugin_info(&info);
        for (int i = 0; i < info.num_params; ++i) {
            plugin.Set(inst, i, values[i]);
        }
        const auto a = Pattern(r.w, r.h, 1);
        const auto b = Pattern(r.w, r.h, 2);
        std::vector<uint32_t> out(a.size());
        if (info.plugin_type == F0R_PLUGIN_TYPE_MIXER2) {
            plugin.update2(inst, 0.0, a.data(), b.data(), nullptr, out.data());
        } else {
            plugin.update(inst, 0.0, a.data(), out.data());
        }
        plugin.destruct(inst);
        const uint64_t got = dravelin::test::Fnv1a(out.data(), out.size() * 4);
        std::ostringstream hex;
        hex << "0x" << std::hex << std::uppercase << std::setw(16) << std::setfill('0') << got;
        EXPECT_EQ(got, r.hash) << r.file << " " << r.w << "x" << r.h << " at " << r.completion
                               << " now hashes to " << hex.str();
    }
}

TEST(Frei0rParams, ValuesAreClampedAndNotANumberIsIgnored) {
    Plugin plugin("dravelin");
    f0r_instance_t inst = plugin.construct(16, 16);
    ASSERT_NE(inst, nullptr);
    struct Row {
        int index;
        double given;
        double read_back;
    };
    const Row rows[] = {
        {0, 0.25, 0.25}, {0, 1.5, 1.0},  {0, NAN, 1.0},  {0, -3.0, 0.0}, {1, -0.1, 0.0},
        {1, 0.75, 0.75}, {2, 42.0, 1.0}, {2, NAN, 1.0},  {3, 0.4, 0.0},  {3, 0.6, 1.0},
        {3, NAN, 1.0},   {3, 7.0, 1.0},  {3, -1.0, 0.0},
    };
    for (const Row& r : rows) {
        plugin.Set(inst, r.index, r.given);
        EXPECT_EQ(plugin.Get(inst, r.index), r.read_back)
            << "parameter " << r.index << " set to " << r.given;
    }
    plugin.destruct(inst);
}

TEST(Frei0rParams, UnknownIndexIsIgnored) {
    Plugin plugin("dravelin");
    f0r_instance_t inst = plugin.construct(16, 16);
    ASSERT_NE(inst, nullptr);
    plugin.Set(inst, 4, 0.9);
    plugin.Set(inst, -1, 0.9);
    EXPECT_EQ(plugin.Get(inst, 4), -1);
    EXPECT_EQ(plugin.Get(inst, 0), 0.0);
    plugin.destruct(inst);
}

TEST(Frei0rPlugin, FrameTooLargeForTheCentreIsRefused) {
    Plugin plugin("dravelin");
    EXPECT_EQ(plugin.construct(40000, 2), nullptr);
}

// The mixer at completion 0 passes the first input through the effect
// unchanged, so what comes out is the straight-alpha "over".
TEST(Frei0rMixer, FirstInputOverSecond) {
    Plugin plugin("dravelin_mix");
    struct Row {
        std::array<uint8_t, 4> top, bottom, expected;
    };
    const Row rows[] = {
        {{10, 20, 30, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}},
        {{10, 20, 30, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        {{200, 100, 0, 128}, {0, 0, 255, 255}, {100, 50, 127, 255}},
        {{200, 100, 0, 128}, {0, 0, 255, 0}, {200, 100, 0, 128}},
        {{255, 0, 0, 128}, {0, 0, 255, 128}, {170, 0, 85, 192}},
        {{255, 0, 0, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}},
    };
    f0r_instance_t inst = plugin.construct(16, 16);
    ASSERT_NE(inst, nullptr);
    for (const Row& r : rows) {
        const auto top = Uniform(256, r.top);
        const auto bottom = Uniform(256, r.bottom);
        std::vector<uint32_t> out(256);
        plugin.update2(inst, 0.0, top.data(), bottom.data(), nullptr, out.data());
        EXPECT_EQ(out, Uniform(256, r.expected))
            << int(r.top[3]) << " over " << int(r.bottom[3]) << ": got "
            << int(reinterpret_cast<uint8_t*>(out.data())[0]) << ","
            << int(reinterpret_cast<uint8_t*>(out.data())[1]) << ","
            << int(reinterpret_cast<uint8_t*>(out.data())[2]) << ","
            << int(reinterpret_cast<uint8_t*>(out.data())[3]);
    }
    plugin.destruct(inst);
}

TEST(Frei0rMixer, CompletedShowsTheSecondInput) {
    Plugin plugin("dravelin_mix");
    f0r_instance_t inst = plugin.construct(64, 48);
    ASSERT_NE(inst, nullptr);
    plugin.Set(inst, 0, 1.0);
    const auto a = Pattern(64, 48, 1);
    const auto b = Pattern(64, 48, 2);
    std::vector<uint32_t> out(a.size());
    plugin.update2(inst, 0.0, a.data(), b.data(), nullptr, out.data());
    EXPECT_EQ(out, b);
    plugin.destruct(inst);
}

// With the last parameter on, the mixer wipes its second input off the
// first: the frame of the inputs swapped. Editors put the outgoing clip on
// either input (Kdenlive's lower or upper track).
TEST(Frei0rMixer, SecondInputWipedIsTheInputsSwapped) {
    Plugin plugin("dravelin_mix");
    f0r_instance_t inst = plugin.construct(64, 48);
    ASSERT_NE(inst, nullptr);
    const auto a = Pattern(64, 48, 1);
    const auto b = Pattern(64, 48, 2);
    std::vector<uint32_t> swapped(a.size()), second(a.size());
    for (double completion : {0.0, 0.4, 1.0}) {
        plugin.Set(inst, 0, completion);
        plugin.Set(inst, 4, 0.0);
        plugin.update2(inst, 0.0, b.data(), a.data(), nullptr, swapped.data());
        plugin.Set(inst, 4, 1.0);
        EXPECT_EQ(plugin.Get(inst, 4), 1.0);
        plugin.update2(inst, 0.0, a.data(), b.data(), nullptr, second.data());
        EXPECT_EQ(second, swapped) << "completion " << completion;
    }
    EXPECT_EQ(second, a);
    plugin.destruct(inst);
}

TEST(Frei0rMixer, IndexPastTheTableIsIgnored) {
    Plugin plugin("dravelin_mix");
    f0r_instance_t inst = plugin.construct(16, 16);
    ASSERT_NE(inst, nullptr);
    plugin.Set(inst, 5, 0.9);
    EXPECT_EQ(plugin.Get(inst, 5), -1);
    EXPECT_EQ(plugin.Get(inst, 4), 0.0);
    plugin.destruct(inst);
}

// Hosts build an instance per thread and render on all of them at once; the
// instances share the plug-in's host, so any state leaking between them
// would show as frames that differ from those rendered one at a time.
TEST(Frei0rPlugin, ConcurrentInstancesRenderAsAlone) {
    Plugin plugin("dravelin");
    struct Case {
        unsigned w, h;
        double completion, cx, cy, reverse;
    };
    const Case cases[] = {
        {64, 48, 0.3, 0.5, 0.5, 0}, {80, 32, 0.6, 0.25, 0.75, 1}, {320, 240, 0.45, 0.7, 0.2, 0},
        {48, 48, 0.9, 0.0, 1.0, 1}, {16, 64, 0.1, 0.5, 0.1, 0},   {96, 80, 0.5, 1.0, 0.0, 1},
    };
    auto render = [&](const Case& c, int frames, std::vector<uint32_t>& out) {
        f0r_instance_t inst = plugin.construct(c.w, c.h);
        if (inst == nullptr) {
            return;
        }
        plugin.Set(inst, 0, c.completion);
        plugin.Set(inst, 1, c.cx);
        plugin.Set(inst, 2, c.cy);
        plugin.Set(inst, 3, c.reverse);
        const auto in = Pattern(c.w, c.h, c.w + c.h);
        out.assign(in.size(), 0);
        for (int i = 0; i < frames; ++i) {
            plugin.update(inst, i * 40.0, in.data(), out.data());
        }
        plugin.destruct(inst);
    };

    std::vector<std::vector<uint32_t>> alone(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        render(cases[i], 1, alone[i]);
        ASSERT_FALSE(alone[i].empty());
    }
    std::vector<std::vector<uint32_t>> together(std::size(cases));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i) {
        threads.emplace_back([&, i] { render(cases[i], 20, together[i]); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(together[i], alone[i]) << cases[i].w << "x" << cases[i].h;
    }
}

// Hosts seek and pass a frame time with every update: the picture depends on
// the parameters and the input alone.
TEST(Frei0rPlugin, EachFrameStandsAlone) {
    Plugin plugin("dravelin");
    f0r_instance_t inst = plugin.construct(64, 48);
    ASSERT_NE(inst, nullptr);
    const auto in = Pattern(64, 48, 3);
    const auto other = Pattern(64, 48, 4);
    std::vector<uint32_t> first(in.size()), between(in.size()), again(in.size());
    plugin.Set(inst, 0, 0.4);
    plugin.update(inst, 0.0, in.data(), first.data());
    plugin.Set(inst, 0, 0.8);
    plugin.Set(inst, 3, 1.0);
    plugin.update(inst, 5000.0, other.data(), between.data());
    plugin.Set(inst, 0, 0.4);
    plugin.Set(inst, 3, 0.0);
    plugin.update(inst, 123456.0, in.data(), again.data());
    EXPECT_NE(first, in);
    EXPECT_EQ(again, first);
    plugin.destruct(inst);
}

}  // namespace

// Hosts may hand the same buffer in and out: the result is the same as with
// separate ones, for the filter and for either input of the mixer.
TEST(Frei0rPlugin, OutputMayBeAnInput) {
    Plugin filter("dravelin");
    Plugin mixer("dravelin_mix");
    const unsigned w = 320, h = 240;
    const auto a = Pattern(w, h, 5);
    const auto b = Pattern(w, h, 6);
    for (const Plugin* p : {&filter, &mixer}) {
        f0r_instance_t inst = p->construct(w, h);
        ASSERT_NE(inst, nullptr);
        p->Set(inst, 0, 0.55);
        p->Set(inst, 1, 0.3);
        std::vector<uint32_t> apart(a.size());
        p->update2(inst, 0.0, a.data(), b.data(), nullptr, apart.data());
        for (int aliased : {1, 2}) {
            std::vector<uint32_t> first = a, second = b;
            std::vector<uint32_t>& out = aliased == 1 ? first : second;
            p->update2(inst, 0.0, first.data(), second.data(), nullptr, out.data());
            EXPECT_EQ(out, apart) << (p == &filter ? "filter" : "mixer") << ", out is input "
                                  << aliased;
        }
        p->destruct(inst);
    }
}
