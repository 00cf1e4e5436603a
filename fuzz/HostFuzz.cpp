// libFuzzer target: one command through MainEntry (linked in) and the
// stand-in host, with every piece of host data taken from the input. After
// each input it checks what a host relies on: nothing outside the output's
// extent rectangle changed, the input layer is untouched, every suite acquired
// was released, every check-out was checked in, and the result is 0, 4, 516 or
// an error the input made a host callback return; a zero ratio ends the render
// with 516 before anything is written, and a frame rendered again on one
// thread comes out the same.
//
// Input layout (little-endian; an exhausted input reads as zeros), mirrored
// by seeds.py:
//   u8   command: %8 = 0 about, 1 global set-up, 2 parameter set-up,
//        3 any other (i32 follows), 4-7 render
//   u32 my_version, i32 out_flags, i32 out_flags2, i32 num_params
//   u8   return_msg length, u8 bit 0: unterminated (rest filled), then the text
//   u16  faults, one bit each (see Fault); a World format (u8 choice, raw u32
//        for choice >= 4) and every failing callback's i32 code follow
//   u8   depth %3, u8 world flags (bit 0 no input, bit 1 no output),
//        u8 input w, h, output w, h (%13), u8 output and input row padding (%9 channels),
//        u32 pixel seed, u8 output fill byte
//   u8   extent mode %6 and its values (see ReadExtent)
//   u8   quality mode, i32 current_time, i32 time_step, u32 time_scale
//   3 x  ratio (pixel aspect, downsample x, y): u8 mode and its values
//   u8   bit 0: parameters never set up; completion, centre, reverse,
//        u8 key count %4 and the keys (see ReadParams)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "entry/Identity.h"
#include "entry/MainEntry.h"
#include "host/HostInterface.h"
#include "minihost/Host.h"
#include "minihost/testing/Probe.h"
#include "params/Params.h"

namespace {

using minihost::Depth;
using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;
using minihost::testing::CallStats;

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{U8()} << (8 * i);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int8_t I8() { return static_cast<int8_t>(U8()); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

enum Fault : uint16_t {
    kNoBasicSuite = 1 << 0,
    kNoWorldSuite = 1 << 1,
    kNoIterate8 = 1 << 2,
    kNoIterate16 = 1 << 3,
    kNoIterateFloat = 1 << 4,
    kWorldFormat = 1 << 5,
    kEmptyWorldSuite = 1 << 6,
    kEmptyIterateSuites = 1 << 7,
    kCopyFails = 1 << 8,
    kFillFails = 1 << 9,
    kSamplerFails = 1 << 10,
    kIterateFails = 1 << 11,
    kCheckoutFails = 1 << 12,
    kAddParamRefused = 1 << 13,
    kAddParamThrows = 1 << 14,
};

[[noreturn]] void Fail(const char* what, PF_Cmd cmd, PF_Err err) {
    std::fprintf(stderr, "dravelin_fuzz: %s (command %d, result %d)\n", what, cmd, err);
    std::abort();
}

uint64_t SplitMix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Every byte of the world's rows, padding included.
std::vector<unsigned char> RawBytes(const World& w) {
    const size_t n = static_cast<size_t>(w.rowbytes()) * static_cast<size_t>(w.height());
    const unsigned char* p = w.height() > 0 ? w.row(0) : nullptr;
    return p != nullptr ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
}

void FillRandom(World& w, uint64_t seed) {
    for (int32_t y = 0; y < w.height(); ++y) {
        unsigned char* row = w.row(y);
        for (int32_t b = 0; b < w.rowbytes(); ++b) {
            row[b] = static_cast<unsigned char>(SplitMix(seed));
        }
    }
}

PF_Err ReadCode(Input& in, int bit) {
    const int32_t v = in.I32();
    return v != 0 ? v : 1000 + bit;
}

PF_RationalScale ReadRatio(Input& in) {
    static const PF_RationalScale kCommon[] = {{1, 2}, {1, 4}, {9, 10}, {10, 11}, {2, 1}, {48, 33}};
    switch (in.U8() % 4) {
        case 0:
            return {1, 1};
        case 1: {
            const int32_t num = in.I8();
            return {num, in.U8()};
        }
        case 2: {
            const int32_t num = in.I32();
            return {num, in.U32()};
        }
        default:
            return kCommon[in.U8() % 6];
    }
}

// Edges near the world's edges (inside, partly outside, empty or inverted by
// a few pixels), or any 32-bit values.
PF_LRect ReadExtent(Input& in, int32_t w, int32_t h) {
    switch (in.U8() % 6) {
        case 0:
            return {0, 0, w, h};
        case 1: {
            const int32_t l = in.U8() % (w + 1), t = in.U8() % (h + 1);
            const int32_t r = l + in.U8() % (w - l + 1), b = t + in.U8() % (h - t + 1);
            return {l, t, r, b};
        }
        case 2: {
            const int32_t l = in.I8() % 8, t = in.I8() % 8;
            const int32_t r = w + in.I8() % 8, b = h + in.I8() % 8;
            return {l, t, r, b};
        }
        case 3: {
            const int32_t l = in.U8() % (w + 1);
            return {l, 0, l, h};
        }
        case 4: {
            const int32_t l = in.U8() % (w + 1), t = in.U8() % (h + 1);
            return {l + 1 + in.U8() % 4, t, l, t + 1 + in.U8() % 4};
        }
        default: {
            const int32_t l = in.I32(), t = in.I32(), r = in.I32();
            return {l, t, r, in.I32()};
        }
    }
}

// The kind of the setting the host lists at `index`.
dravelin::SettingKind KindAt(int32_t index) {
    for (const dravelin::SettingRow& row : dravelin::kSettingRows) {
        if (dravelin::HostIndex(dravelin::kSettingRows, row.id) == index) return row.kind;
    }
    return dravelin::SettingKind::kFlag;
}

// Raw 16.16 values, not SetEffectSettings: the fuzzer plays a host that may
// hand the effect anything.
minihost::ParamValue ReadValue(Input& in, int32_t index, int32_t layer_w, int32_t layer_h) {
    switch (KindAt(index)) {
        case dravelin::SettingKind::kFraction:
            switch (in.U8() % 4) {
                case 0:
                    return {in.U16(), 0};
                case 1:
                    return {in.I32(), 0};
                case 2:
                    return {0, 0};
                default:
                    return {PF_FIXED_ONE, 0};
            }
        case dravelin::SettingKind::kPoint:
            switch (in.U8() % 3) {
                case 0: {  // -50 % to 150 % of the layer
                    const int32_t px = in.U8() % 201 - 50, py = in.U8() % 201 - 50;
                    return {layer_w * PF_FIXED_ONE / 100 * px, layer_h * PF_FIXED_ONE / 100 * py};
                }
                case 1: {
                    const int32_t x = in.I32();
                    return {x, in.I32()};
                }
                default: {
                    const int32_t x = static_cast<int16_t>(in.U16()) * 65536 + in.U16();
                    return {x, static_cast<int16_t>(in.U16()) * 65536 + in.U16()};
                }
            }
        case dravelin::SettingKind::kFlag:
            break;
    }
    return {in.I32(), 0};
}

void ReadParams(Input& in, Instance& inst, int32_t layer_w, int32_t layer_h) {
    constexpr int32_t kLast = dravelin::kParamCount - 1;
    if (inst.params.count() < kLast) {
        return;
    }
    for (int32_t i = dravelin::kParamCompletion; i <= kLast; ++i) {
        inst.params.SetValue(i, ReadValue(in, i, layer_w, layer_h));
    }
    for (int k = in.U8() % 4; k > 0; --k) {
        const int32_t index = dravelin::kParamCompletion + in.U8() % kLast;
        const double seconds = static_cast<int16_t>(in.U16()) / 8.0;
        inst.params.SetKey(index, seconds, ReadValue(in, index, layer_w, layer_h));
    }
}

minihost::Host& FuzzHost() {
    static minihost::Host* host = new minihost::Host(MainEntry, 3);
    return *host;
}

// The same effect on one thread: a frame must not depend on how the host
// shares its rows out.
minihost::Host& SerialHost() {
    static minihost::Host* host = new minihost::Host(MainEntry, 1);
    return *host;
}

const Instance& SetUpTemplate() {
    static const Instance* inst = [] {
        auto* i = new Instance;
        if (FuzzHost().Setup(*i) != PF_Err_NONE || i->params.count() != 3) {
            Fail("parameter set-up of the template instance failed", PF_Cmd_PARAMS_SETUP, -1);
        }
        return i;
    }();
    return *inst;
}

bool IsZeroRatio(const PF_RationalScale& r) { return r.num == 0 || r.den == 0; }

const char* const kSuiteNames[] = {PF_WORLD_SUITE_NAME, PF_ITERATE8_SUITE_NAME,
                                   PF_ITERATE16_SUITE_NAME, PF_ITERATEFLOAT_SUITE_NAME};

// Never read by the effect; a read would fault.
void* const kUnreadExtra = reinterpret_cast<void*>(uintptr_t{16});

PF_Cmd ReadCommand(Input& in) {
    const uint8_t sel = in.U8() % 8;
    static const PF_Cmd kCommands[] = {PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP};
    return sel < 3 ? kCommands[sel] : sel == 3 ? in.I32() : PF_Cmd_RENDER;
}

// What the effect is handed to fill in, return_msg left as the input says.
PF_OutData ReadOutData(Input& in) {
    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    out.my_version = in.U32();
    out.out_flags = in.I32();
    out.out_flags2 = in.I32();
    out.num_params = in.I32();
    const size_t msg_len = in.U8();
    const bool unterminated = (in.U8() & 1) != 0;
    for (size_t i = 0; i < msg_len; ++i) {
        const uint8_t c = in.U8();
        out.return_msg[i] = static_cast<char>(c != 0 ? c : ' ');
    }
    if (unterminated) {
        std::memset(out.return_msg + msg_len, 'm', sizeof out.return_msg - msg_len);
    }
    return out;
}

// The host's faults; a failing callback's code joins the results allowed
// when the effect is to pass it back.
void ReadFaults(Input& in, minihost::testing::FaultPlan& fp, std::set<PF_Err>& allowed) {
    const uint16_t faults = in.U16();
    fp.no_basic_suite = (faults & kNoBasicSuite) != 0;
    for (int i = 0; i < 4; ++i) {
        if (faults & (kNoWorldSuite << i)) fp.missing_suites.insert(kSuiteNames[i]);
    }
    if (faults & kWorldFormat) {
        static const PF_PixelFormat kFormats[] = {PF_PixelFormat_argb, PF_PixelFormat_ae16,
                                                  PF_PixelFormat_ae32, PF_PixelFormat_badf};
        const uint8_t choice = in.U8();
        fp.world_format_override = true;
        fp.world_format = choice < 4 ? kFormats[choice] : in.U32();
    }
    if (faults & kEmptyWorldSuite) fp.empty_suites.insert(PF_WORLD_SUITE_NAME);
    if (faults & kEmptyIterateSuites) {
        for (int i = 1; i < 4; ++i) fp.empty_suites.insert(kSuiteNames[i]);
    }
    struct {
        Fault bit;
        PF_Err* code;
        bool passed_back;
    } const callbacks[] = {{kCopyFails, &fp.copy_error, true},
                           {kFillFails, &fp.fill_error, true},
                           {kSamplerFails, &fp.sample_error, true},
                           {kIterateFails, &fp.iterate_error, true},
                           {kCheckoutFails, &fp.checkout_error, false}};
    for (const auto& c : callbacks) {
        if (faults & c.bit) {
            *c.code = ReadCode(in, __builtin_ctz(c.bit));
            if (c.passed_back) allowed.insert(*c.code);
        }
    }
    if (faults & kAddParamRefused) {
        fp.refuse_add_param = 1 + in.U8() % 3;
        fp.refuse_error = ReadCode(in, 13);
        allowed.insert(fp.refuse_error);
    }
    if (faults & kAddParamThrows) {
        fp.add_param_throws = static_cast<minihost::testing::FaultPlan::Throw>(1 + in.U8() % 3);
        fp.thrown_code = ReadCode(in, 14);
        allowed.insert(fp.thrown_code);
    }
}

// The two layers, and which of them the call is given (flags bit 0: no
// input, bit 1: no output).
struct Layers {
    Depth depth;
    uint8_t flags;
    World input, output;
    PF_LRect extent;
};

Layers ReadLayers(Input& in) {
    const Depth depth = static_cast<Depth>(in.U8() % 3);
    const uint8_t world_flags = in.U8();
    const int32_t in_w = in.U8() % 13, in_h = in.U8() % 13;
    const int32_t out_w = in.U8() % 13, out_h = in.U8() % 13;
    // Rows stay aligned for the pixel record: padding in whole channels.
    const int32_t channel = static_cast<int32_t>(minihost::PixelBytes(depth) / 4);
    const int32_t out_padding = in.U8() % 9 * channel, in_padding = in.U8() % 9 * channel;
    Layers layers{depth,
                  world_flags,
                  World(in_w, in_h, depth, in_padding),
                  World(out_w, out_h, depth, out_padding),
                  {}};
    const uint64_t seed = in.U32();
    FillRandom(layers.input, seed);
    layers.output.FillBytes(in.U8());
    layers.extent = ReadExtent(in, out_w, out_h);
    layers.output.set_extent(layers.extent);
    return layers;
}

RenderSettings ReadSettings(Input& in) {
    RenderSettings settings;
    switch (in.U8() % 3) {
        case 0:
            settings.quality = PF_Quality_LOW;
            break;
        case 1:
            settings.quality = PF_Quality_HI;
            break;
        default:
            settings.quality = in.I32();
            break;
    }
    settings.current_time = in.I32();
    settings.time_step = in.I32();
    settings.time_scale = in.U32();
    settings.pixel_aspect_ratio = ReadRatio(in);
    settings.downsample_x = ReadRatio(in);
    settings.downsample_y = ReadRatio(in);
    return settings;
}

// One command as the input makes it, and what it started from.
struct Call {
    PF_Cmd cmd;
    PF_OutData out_before;
    RenderSettings settings;
    World* in_world;
    World* out_world;
    std::vector<unsigned char> before;  // the output's bytes
};

// A known result, every check-out checked in, every suite released once.
void CheckBookkeeping(const Call& call, PF_Err err, const std::set<PF_Err>& allowed,
                      const CallStats& stats) {
    const PF_Cmd cmd = call.cmd;
    if (allowed.count(err) == 0) Fail("result is not a documented code", cmd, err);
    if (stats.checkouts != stats.checkins) Fail("check-outs and check-ins differ", cmd, err);
    for (const char* name : kSuiteNames) {
        const auto a = stats.acquired.find(name);
        const auto r = stats.released.find(name);
        const int acquired = a != stats.acquired.end() ? a->second : 0;
        const int released = r != stats.released.end() ? r->second : 0;
        if (acquired != released) Fail("a suite was not released exactly once", cmd, err);
    }
}

// Whether the output is as it was, failing on a changed byte that the
// command may not write: render, output extent within the world, pixel bytes
// only (no row padding).
bool CheckUntouched(const Call& call, PF_Err err, const Layers& layers,
                    const std::vector<unsigned char>& after) {
    const World& output = layers.output;
    const PF_LRect& extent = layers.extent;
    const size_t px = minihost::PixelBytes(layers.depth);
    bool untouched = true;
    for (int32_t y = 0; y < output.height(); ++y) {
        for (int32_t b = 0; b < output.rowbytes(); ++b) {
            const size_t i = static_cast<size_t>(y) * output.rowbytes() + b;
            if (after[i] == call.before[i]) continue;
            untouched = false;
            const int32_t x = static_cast<int32_t>(b / px);
            const bool writable = call.cmd == PF_Cmd_RENDER && call.out_world != nullptr &&
                                  x < output.width() && x >= extent.left && x < extent.right &&
                                  y >= extent.top && y < extent.bottom;
            if (!writable) Fail("a byte outside the output's extent changed", call.cmd, err);
        }
    }
    return untouched;
}

// A frame rendered again on one thread comes out the same, and a zero ratio
// ends the render with 516 before anything is written.
void CheckRender(const Call& call, PF_Err err, Instance& inst,
                 const std::vector<unsigned char>& after, bool untouched) {
    const PF_Cmd cmd = call.cmd;
    if (err == PF_Err_NONE && call.out_world != nullptr) {
        World& output = *call.out_world;
        if (!call.before.empty())
            std::memcpy(output.row(0), call.before.data(), call.before.size());
        PF_OutData serial_out = call.out_before;
        if (SerialHost().Call(cmd, inst, call.settings, &serial_out, call.in_world, &output,
                              nullptr, kUnreadExtra) != PF_Err_NONE ||
            RawBytes(output) != after)
            Fail("the frame differs when rendered on one thread", cmd, err);
    }
    const RenderSettings& settings = call.settings;
    if ((IsZeroRatio(settings.pixel_aspect_ratio) || IsZeroRatio(settings.downsample_x) ||
         IsZeroRatio(settings.downsample_y)) &&
        (err != PF_Err_BAD_CALLBACK_PARAM || !untouched))
        Fail("a zero ratio must end the render with 516, output untouched", cmd, err);
}

// What each other command hands back.
void CheckOutData(const Call& call, PF_Err err, const PF_OutData& out, const CallStats& stats) {
    const PF_Cmd cmd = call.cmd;
    const PF_OutData& out_before = call.out_before;
    switch (cmd) {
        case PF_Cmd_ABOUT:
            if (std::memchr(out.return_msg, 0, sizeof out.return_msg) == nullptr)
                Fail("the about text is not terminated", cmd, err);
            break;
        case PF_Cmd_GLOBAL_SETUP:
            if (out.my_version != dravelin::identity::kVersion) Fail("wrong version", cmd, err);
            if ((out.out_flags & out_before.out_flags) != out_before.out_flags ||
                (out.out_flags2 & out_before.out_flags2) != out_before.out_flags2)
                Fail("global set-up cleared a host flag", cmd, err);
            break;
        case PF_Cmd_PARAMS_SETUP:
            if (err == PF_Err_NONE && out.num_params != 4) Fail("num_params is not 4", cmd, err);
            break;
        case PF_Cmd_RENDER:
            break;
        default:
            if (err != PF_Err_NONE || std::memcmp(&out, &out_before, sizeof out) != 0 ||
                stats.checkouts != 0 || stats.TotalAcquired() != 0 || stats.sprintfs != 0)
                Fail("an unknown command did something", cmd, err);
            break;
    }
}

void RunOne(Input& in) {
    const PF_Cmd cmd = ReadCommand(in);
    PF_OutData out = ReadOutData(in);

    Instance inst;
    std::set<PF_Err> allowed = {PF_Err_NONE, PF_Err_OUT_OF_MEMORY, PF_Err_BAD_CALLBACK_PARAM};
    minihost::testing::FaultPlan fp;
    inst.faults = &fp;
    ReadFaults(in, fp, allowed);
    Layers layers = ReadLayers(in);
    Call call{cmd, out, ReadSettings(in), nullptr, nullptr, {}};
    if ((in.U8() & 1) == 0) {
        inst = SetUpTemplate();
        inst.faults = &fp;
    }
    ReadParams(in, inst, layers.input.width(), layers.input.height());

    call.in_world = (layers.flags & 1) ? nullptr : &layers.input;
    call.out_world = (layers.flags & 2) ? nullptr : &layers.output;
    const std::vector<unsigned char> in_before = RawBytes(layers.input);
    call.before = RawBytes(layers.output);

    CallStats stats;
    const PF_Err err = FuzzHost().Call(cmd, inst, call.settings, &out, call.in_world,
                                       call.out_world, &stats, kUnreadExtra);

    CheckBookkeeping(call, err, allowed, stats);
    if (RawBytes(layers.input) != in_before) Fail("the input layer changed", cmd, err);
    const std::vector<unsigned char> after = RawBytes(layers.output);
    const bool untouched = CheckUntouched(call, err, layers, after);
    CheckOutData(call, err, out, stats);
    if (cmd == PF_Cmd_RENDER) CheckRender(call, err, inst, after, untouched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    RunOne(in);
    return 0;
}
