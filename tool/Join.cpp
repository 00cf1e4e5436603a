// dravelin join: clip A, the transition onto clip B, then the rest of B.
#include <vector>

#include "host/Fixed.h"
#include "minihost/Host.h"
#include "params/Params.h"
#include "tool/ClipDecoder.h"
#include "tool/Commands.h"
#include "tool/Failure.h"
#include "tool/Finish.h"
#include "tool/Frames.h"
#include "tool/JoinPlan.h"
#include "tool/OutputFile.h"
#include "tool/Probe.h"
#include "tool/Process.h"
#include "tool/Progress.h"
#include "tool/Session.h"
#include "tool/Video.h"
#include "tool/WorldOver.h"

namespace dravelin::tool {

namespace {

// One frame in flight: the encoder's bytes of what it shows, which are also
// the decoder's frame of A, or of B after the transition; B's frame in the
// transition; and as worlds A's and B's frames and the render of A's laid
// over B's.
struct JoinSlot {
    minihost::ZeroedBytes bytes;
    minihost::ZeroedBytes raw_b;
    minihost::World a, b, out;
};

}  // namespace

int RunJoin(const Options& options) {
    if (!IsVideoPath(options.output)) {
        throw UsageError("join writes a video (.mp4, .mov, .webm or .gif), not " + options.output);
    }
    RefuseOutputAmong(options.output, options.clips);
    CheckOutputFolder(options.output);
    FindProgram("ffmpeg");
    const std::string& a_path = options.clips.at(0);
    const std::string& b_path = options.clips.at(1);
    const ClipInfo a = ProbeClip(a_path);
    const ClipInfo b = ProbeClip(b_path);
    const JoinTiming timing = PlanTiming(a, b, options.offset, options.duration);
    const minihost::Depth depth = options.depth.value_or(minihost::Depth::k8);

    Effect effect(options);
    minihost::Instance instance = effect.NewInstance();
    // The render sees A's frame as the host would: its pixels' shape included.
    Options render = options;
    render.pixel_aspect = a.pixel_aspect.value();
    const Layer layer{minihost::World(0, 0, depth), a.width, a.height, SamplesOf(depth)};
    SetParameters(instance, render, layer, 0.0, options.reverse || DefaultReverse(instance));
    // The host's time line counts the transition's frames: its frame k at
    // k * den / num s. It starts with the transition so that its 32 bits hold
    // any clip's length (the probe keeps a rate's parts within 32 bits).
    minihost::RenderSettings settings = SettingsFor(render);
    settings.time_step = static_cast<int32_t>(a.rate.den);
    settings.time_scale = static_cast<uint32_t>(a.rate.num);
    instance.params.SetKey(kParamCompletion, 0.0, {0, 0});
    if (timing.duration > 1) {
        instance.params.SetKey(kParamCompletion, timing.Seconds(timing.duration - 1),
                               {ToFixed(1.0), 0});
    }

    OutputFile file(options.output);
    VideoStream stream;
    stream.width = a.width;
    stream.height = a.height;
    stream.rate = a.rate.Text();
    stream.aspect_num = a.pixel_aspect.num;
    stream.aspect_den = a.pixel_aspect.den;
    if (HoldsSound(options.output)) {
        stream.sound_inputs = {MediaUrl(a_path), MediaUrl(b_path)};
        stream.sound_graph = SoundGraph(timing, a, b, 1, 2);
    }
    const bool deep = depth == minihost::Depth::k16;
    stream.deep = deep;
    VideoEncoder encoder(file.temp_path(), stream);
    // The decoders give frames as the encoder takes them: outside the
    // transition they go to it unchanged.
    const FrameFormat format = deep ? FrameFormat::kRgba16 : FrameFormat::kRgba8;
    ClipDecoder decode_a(a_path, a, a, format, timing.offset + timing.duration);
    ClipDecoder decode_b(b_path, b, a, format, timing.b_frames);

    minihost::Host& host = effect.host();
    const size_t raw = decode_a.frame_bytes();
    const minihost::World sample(a.width, a.height, depth);
    const size_t world_bytes = static_cast<size_t>(sample.rowbytes()) * sample.height();
    const FramePlan plan = PlanFrames(static_cast<size_t>(timing.total()), effect.frame_threads(),
                                      2 * raw + 3 * world_bytes, true);
    std::vector<JoinSlot> slots;
    slots.reserve(plan.slots);
    for (size_t s = 0; s < plan.slots; ++s) {
        slots.push_back({minihost::ZeroedBytes(raw), minihost::ZeroedBytes(raw),
                         minihost::World(a.width, a.height, depth),
                         minihost::World(a.width, a.height, depth),
                         minihost::World(a.width, a.height, depth)});
    }
    const Background none;
    const FrameFinish finish{SamplesOf(depth), &none, false};
    auto finish_into = [&](minihost::World& world, JoinSlot& slot) {
        (deep ? FinishBytes16 : FinishBytes)(host.pool(), world, finish, encoder.keeps_alpha(),
                                             slot.bytes.data());
    };
    const auto first_b = static_cast<size_t>(timing.offset);
    const auto after = static_cast<size_t>(timing.offset + timing.duration);
    auto in_transition = [&](size_t i) { return i >= first_b && i < after; };

    FrameStages stages;
    stages.read = [&](size_t i, size_t s) {
        JoinSlot& slot = slots[s];
        if (in_transition(i)) {
            decode_a.Read(slot.bytes.data());
            decode_b.Read(slot.raw_b.data());
            return;
        }
        (i < first_b ? decode_a : decode_b).Read(slot.bytes.data());
    };
    stages.render = [&](size_t i, size_t s) {
        JoinSlot& slot = slots[s];
        if (!in_transition(i)) {
            if (encoder.keeps_alpha() || Opaque(slot.bytes.data(), format, slot.bytes.size())) {
                return;
            }
            RawToWorld(slot.bytes.data(), format, slot.a, host.pool());
            finish_into(slot.a, slot);
            return;
        }
        RawToWorld(slot.bytes.data(), format, slot.a, host.pool());
        RawToWorld(slot.raw_b.data(), format, slot.b, host.pool());
        minihost::RenderSettings at = settings;
        at.current_time = static_cast<int32_t>((i - first_b) * a.rate.den);
        if (PF_Err err = host.Render(instance, at, slot.a, slot.out)) {
            throw Failure(EffectError(err, "while rendering frame " + std::to_string(i)));
        }
        OverWorld(slot.out, slot.b, host.pool());
        finish_into(slot.out, slot);
    };
    stages.write = [&](size_t, size_t s) { encoder.Write(slots[s].bytes.data()); };

    Progress progress(static_cast<int>(timing.total()), options.progress || Progress::OnTerminal());
    RunFrames(plan, stages, progress);
    encoder.Close();
    file.Commit();
    return 0;
}

}  // namespace dravelin::tool
