/*
 * Runs commands on an effect's entry point. Setup, About and Render go through Call, which builds
 * a CallFrame on the stack with the callbacks, the input data and the parameter array, installs it
 * for the calling thread and returns the effect's error code. Callbacks get back to that frame
 * through effect_ref, or through the thread's current frame where they have no such argument.
 * Setup has the effect fill the instance's parameter list through AddParam, and later commands
 * read their values from that list.
 */
#include "minihost/Host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "minihost/CallFrame.h"
#include "minihost/WorldAccess.h"
#include "minihost/testing/Probe.h"

namespace minihost {

namespace {

int DefaultThreads(int threads) {
    if (threads > 0) {
        return threads;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

// The index is ignored: definitions are stored in the order the effect makes its calls. The probe
// comes first, so an injected fault wins even over a null def.
PF_Err AddParam(PF_ProgPtr effect_ref, int32_t /*index*/, PF_ParamDef* def) {
    CallFrame* f = CallFrame::From(effect_ref);
    if (f->probe != nullptr) {
        if (const PF_Err err = f->probe->EnterAddParam()) {
            return err;
        }
    }
    if (def == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    f->instance->params.Add(*def);
    return PF_Err_NONE;
}

// The cast keeps the fraction: time 1 at scale 4 gives 0.25, where integer division would give 0.
// A zero scale yields time 0 instead of a division by zero.
double Seconds(int32_t time, uint32_t scale) {
    return scale == 0 ? 0.0 : static_cast<double>(time) / scale;
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, int32_t index, int32_t time, int32_t /*time_step*/,
                     uint32_t time_scale, PF_ParamDef* def) {
    CallFrame* f = CallFrame::From(effect_ref);
    if (const PF_Err err =
            f->Enter(&testing::CallStats::checkouts, &testing::FaultPlan::checkout_error, def)) {
        return err;
    }
    // Index 0 is the input layer, which is not in the instance's list, so it is answered from the
    // frame and the time plays no part. Commands run without an input get an error here.
    if (index == 0) {
        if (f->input == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        std::memset(def, 0, sizeof *def);
        def->param_type = PF_Param_LAYER;
        def->u.ld = *f->input->get();
        return PF_Err_NONE;
    }
    return f->instance->params.CheckOut(index, Seconds(time, time_scale), def)
               ? PF_Err_NONE
               : PF_Err_BAD_CALLBACK_PARAM;
}

// Checkout leaves nothing to release, so this just counts the call and returns any injected fault.
// No argument is passed as required, so a null def is accepted.
PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* /*def*/) {
    return CallFrame::From(effect_ref)->Enter(&testing::CallStats::checkins, nullptr);
}

// The host's sprintf has no buffer size, like the C function it stands for.
int HostSprintf(char* buffer, const char* format, ...) {
    // On a thread with no frame installed, the text is still formatted but the call goes
    // uncounted.
    if (CallFrame* f = CurrentFrame(); f != nullptr && f->probe != nullptr) {
        f->probe->Sprintf();
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsprintf(buffer, format, args);
    va_end(args);
    return n;
}

double HostSqrt(double x) { return std::sqrt(x); }

thread_local CallFrame* tls_frame = nullptr;

// Puts back the frame that was current before, not null, so a command started inside another on
// the same thread leaves the outer one's frame in place. The destructor does this on an exception
// too.
class FrameScope {
public:
    explicit FrameScope(CallFrame* f) : saved_(CurrentFrame()) { SetCurrentFrame(f); }
    ~FrameScope() { SetCurrentFrame(saved_); }

private:
    CallFrame* saved_;
};

}  // namespace

CallFrame* CurrentFrame() { return tls_frame; }
void SetCurrentFrame(CallFrame* frame) { tls_frame = frame; }

// Float worlds and worlds that fail UsableWorld leave source_ null; bytes() then reports 0 and
// Call passes no input tables on.
InputTables::InputTables(Host& host, const World& input) : host_(&host) {
    const Depth depth = input.depth();
    if (depth != Depth::kFloat && UsableWorld(input.get(), depth)) {
        source_ = std::make_unique<const Source>(*input.get(), depth, &host.table_store());
    }
}

InputTables::~InputTables() = default;

int64_t InputTables::bytes() const {
    return source_ != nullptr && source_->table() != nullptr ? source_->table()->bytes() : 0;
}

// main_entry_ is read from library_, so library_ must stay declared before it in the class:
// members are initialised in declaration order, whatever the order here.
Host::Host(const std::string& library_path, int threads)
    : library_(std::make_unique<EffectLibrary>(library_path)),
      main_entry_(library_->main_entry()),
      pool_(std::make_unique<ThreadPool>(DefaultThreads(threads))) {}

Host::Host(PF_MainEntryFunc entry, int threads)
    : main_entry_(entry), pool_(std::make_unique<ThreadPool>(DefaultThreads(threads))) {}

Host::~Host() = default;

int Host::threads() const { return pool_->threads(); }

PF_Err Host::Call(PF_Cmd cmd, Instance& instance, const RenderSettings& settings,
                  PF_OutData* out_data, World* input, World* output, testing::CallStats* stats,
                  void* extra, const InputTables* tables) {
    CallFrame frame(this);
    std::optional<testing::Probe> probe;
    // Without faults or stats the frame's probe stays null, and callbacks skip the counting.
    if (instance.faults != nullptr || stats != nullptr) {
        frame.probe = &probe.emplace(instance.faults, stats);
    }
    // Tables made with another host are ignored, since their memory comes from that host's store.
    if (tables != nullptr && tables->host_ == this) {
        frame.input_tables = tables->source_.get();
    }
    frame.instance = &instance;
    frame.settings = &settings;
    frame.input = input;

    frame.utils.copy = HostCopy;
    frame.utils.fill = HostFill;
    frame.utils.area_sample = HostAreaSample;
    frame.utils.area_sample16 = HostAreaSample16;
    frame.utils.ansi.sprintf = HostSprintf;
    frame.utils.ansi.sqrt = HostSqrt;
    frame.basic.AcquireSuite = AcquireSuite;
    frame.basic.ReleaseSuite = ReleaseSuite;

    PF_InData& in = frame.in_data;
    in.inter.add_param = AddParam;
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.utils = &frame.utils;
    in.effect_ref = frame.ref();
    in.quality = settings.quality;
    in.current_time = settings.current_time;
    in.time_step = settings.time_step;
    in.time_scale = settings.time_scale;
    in.downsample_x = settings.downsample_x;
    in.downsample_y = settings.downsample_y;
    in.pixel_aspect_ratio = settings.pixel_aspect_ratio;
    in.pica_basicP = probe && probe->faults().no_basic_suite ? nullptr : &frame.basic;

    // The render's parameter array: the layer, then each value at this time.
    const int32_t n = instance.params.count();
    // One more than the parameter count, because entry 0 is the layer: three parameters give four
    // entries, and none still gives one. The vector is never resized afterwards, so the pointers
    // in list stay valid through the call.
    std::vector<PF_ParamDef> defs(static_cast<size_t>(n) + 1);
    std::vector<PF_ParamDef*> list(defs.size());
    std::memset(defs.data(), 0, defs.size() * sizeof(PF_ParamDef));
    defs[0].param_type = PF_Param_LAYER;
    if (input != nullptr) {
        defs[0].u.ld = *input->get();
    }
    const double now = Seconds(settings.current_time, settings.time_scale);
    for (int32_t i = 0; i <= n; ++i) {
        if (i > 0) {
            instance.params.CheckOut(i, now, &defs[i]);
        }
        list[i] = &defs[i];
    }

    // Declared after frame, so it is destroyed first and the thread is never left pointing at a
    // dead frame.
    FrameScope scope(&frame);
    const PF_Err err = main_entry_(cmd, &in, out_data, list.data(),
                                   output != nullptr ? output->get() : nullptr, extra);
    // Read after the effect returns, because tables are built while it samples. The caller's
    // tables count in full, including bands built by earlier commands.
    if (stats != nullptr) {
        stats->table_bytes =
            frame.area_cache.bytes() + (frame.input_tables != nullptr ? tables->bytes() : 0);
    }
    return err;
}

// Both commands write to the same out data, a zeroed local one if the caller gave none. The old
// parameters are dropped between the two, so a repeated Setup does not pile up duplicates, and a
// failed global setup leaves the list as it was.
PF_Err Host::Setup(Instance& instance, PF_OutData* out_data, testing::CallStats* stats) {
    PF_OutData local{};
    PF_OutData* out = out_data != nullptr ? out_data : &local;
    const RenderSettings settings;
    if (PF_Err err = Call(PF_Cmd_GLOBAL_SETUP, instance, settings, out, nullptr, nullptr, stats)) {
        return err;
    }
    instance.params.Clear();
    return Call(PF_Cmd_PARAMS_SETUP, instance, settings, out, nullptr, nullptr, stats);
}

PF_Err Host::About(Instance& instance, PF_OutData* out_data, testing::CallStats* stats) {
    const RenderSettings settings;
    return Call(PF_Cmd_ABOUT, instance, settings, out_data, nullptr, nullptr, stats);
}

// What the effect writes to its out data is discarded; callers see just the error code.
PF_Err Host::Render(Instance& instance, const RenderSettings& settings, World& input, World& output,
                    testing::CallStats* stats, const InputTables* tables) {
    PF_OutData out{};
    return Call(PF_Cmd_RENDER, instance, settings, &out, &input, &output, stats, nullptr, tables);
}

// The results are string literals, so they stay valid for good and must not be freed. Codes
// without a case of their own share the default text.
const char* ErrorName(PF_Err err) {
    switch (err) {
        case PF_Err_NONE:
            return "no error";
        case PF_Err_OUT_OF_MEMORY:
            return "out of memory";
        case PF_Err_BAD_CALLBACK_PARAM:
            return "bad callback parameter, missing suite or unsupported pixel format";
        default:
            return "host error";
    }
}

}  // namespace minihost
