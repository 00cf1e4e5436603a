// dravelin join: clips and stills end to end, each wiped off over the next.
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "host/Fixed.h"
#include "minihost/Host.h"
#include "params/Params.h"
#include "pixel/Scales.h"
#include "tool/base/Failure.h"
#include "tool/base/InputFile.h"
#include "tool/base/MemoryLimit.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Process.h"
#include "tool/base/Progress.h"
#include "tool/base/Text.h"
#include "tool/commands/Commands.h"
#include "tool/commands/EditFile.h"
#include "tool/commands/JoinColour.h"
#include "tool/commands/JoinCopy.h"
#include "tool/commands/JoinEdit.h"
#include "tool/commands/JoinPlan.h"
#include "tool/commands/TransitionFrames.h"
#include "tool/composite/OverWorld.h"
#include "tool/frames/Frames.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/imageio/ImageCodec.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/media/ClipDecoder.h"
#include "tool/media/Codecs.h"
#include "tool/media/CopyPlan.h"
#include "tool/media/Packets.h"
#include "tool/media/Probe.h"
#include "tool/media/RawFrames.h"
#include "tool/media/Video.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"
#include "tool/session/Parameters.h"
#include "tool/session/RenderSettings.h"

namespace dravelin::tool {

namespace {

// One frame in flight: the encoder's bytes of what it shows, which are also
// the outgoing clip's frame in a transition; the incoming clip's frame there;
// and as worlds both frames and the render of the first laid over the
// second.
struct JoinSlot {
    // The render stage writes its result back over these bytes, so that the write stage finds
    // every frame in the same place, in a transition or not.
    minihost::ZeroedBytes bytes;
    minihost::ZeroedBytes raw_b;
    minihost::World a, b, out;
    // Set by the read stage for the render stage, which cannot go by the clips open at the time:
    // reading may have moved on to later frames by then.
    int transition = -1;  // the transition this frame is in, if any
};

// Where one item's frames come from while it shows: its decoder, or a
// still's one frame. `skip` frames of the item are passed over first.
class Source {
public:
    explicit Source(minihost::ZeroedBytes still) : still_(std::move(still)) {}
    Source(const EditItem& item, const PlannedItem& planned, const ClipInfo& frame,
           FrameFormat format, uint64_t memory_limit, int64_t skip) {
        if (item.still) {
            still_ = StillFrame(item, frame, format, memory_limit);
            return;
        }
        // A quarter frame before the picture of the frame to start at, so
        // that it comes first whichever way its time rounds; a picture that
        // starts a little late lies off the output's grid by as much.
        const double late = item.info.picture_start * frame.rate.value();
        const double off_grid = late - std::round(late);
        const double in = skip == 0
                              ? item.in
                              : (static_cast<double>(planned.first + skip) + off_grid - 0.25) /
                                    frame.rate.value();
        clip_ = std::make_unique<ClipDecoder>(item.path, item.info, frame, format,
                                              planned.frames - skip, in);
    }
    void Read(uint8_t* into) {
        if (clip_) {
            clip_->Read(into);
        } else {
            std::copy_n(still_.data(), still_.size(), into);
        }
    }

private:
    // Null for a still, which is how Read tells the two kinds apart.
    std::unique_ptr<ClipDecoder> clip_;
    minihost::ZeroedBytes still_;
};

// An item that is open now. Its index leads back to its place in the plan, which says when it
// closes.
struct Active {
    size_t item;
    std::unique_ptr<Source> source;
};

// Renders output frames of the plan into an encoder: each item's frames as
// decoded, each transition's as the effect renders them.
struct FrameRenderer {
    // The references borrow RunJoin's locals, so a renderer must not outlive them.
    Effect& effect;
    std::vector<std::unique_ptr<TransitionRender>>& renders;
    // For transition t, the index in renders of the instance that draws it.
    const std::vector<size_t>& render_of;
    const std::vector<EditItem>& items;
    const JoinPlan& plan;
    const ClipInfo& frame;
    FrameFormat format;
    minihost::Depth depth;
    uint64_t memory_limit;
    unsigned frame_threads;  // as the effect's set-up allows

    // Output frames [from, to).
    void Run(int64_t from, int64_t to, VideoEncoder& encoder, Progress& progress) {
        const bool deep = depth == minihost::Depth::k16;
        minihost::Host& host = effect.host();
        const size_t raw = FrameBytes(format, frame.width, frame.height);
        const minihost::World sample(frame.width, frame.height, depth);
        const size_t world_bytes = static_cast<size_t>(sample.rowbytes()) * sample.height();
        const FramePlan frames = PlanFrames(static_cast<size_t>(to - from), frame_threads,
                                            2 * raw + 3 * world_bytes, true);
        std::vector<JoinSlot> slots;
        slots.reserve(frames.slots);
        for (size_t s = 0; s < frames.slots; ++s) {
            slots.push_back({minihost::ZeroedBytes(raw), minihost::ZeroedBytes(raw),
                             minihost::World(frame.width, frame.height, depth),
                             minihost::World(frame.width, frame.height, depth),
                             minihost::World(frame.width, frame.height, depth)});
        }
        const Background none;
        const FrameOutput finish{FileDepthOf(depth), &none, false};
        auto finish_into = [&](minihost::World& world, JoinSlot& slot) {
            (deep ? WorldToBytes16 : WorldToBytes)(host.pool(), world, finish,
                                                   encoder.keeps_alpha(), slot.bytes.data());
        };

        // At most the two clips of one transition are open at once: each
        // opens at its first frame (or at `from`) and closes after its last.
        std::deque<Active> active;
        size_t next = 0;
        // The next still is read and fitted while the frames before it are
        // made: done when it is needed, it held the pipeline up for as long.
        std::future<minihost::ZeroedBytes> next_still;
        size_t next_still_item = items.size();
        auto open = [&](size_t k, int64_t skip) {
            if (k == next_still_item) {
                active.push_back({k, std::make_unique<Source>(next_still.get())});
            } else {
                active.push_back({k, std::make_unique<Source>(items[k], plan.items[k], frame,
                                                              format, memory_limit, skip)});
            }
            next_still_item = items.size();
            if (k + 1 < items.size() && items[k + 1].still && plan.items[k + 1].start < to) {
                next_still_item = k + 1;
                next_still = std::async(std::launch::async, [&, k] {
                    return StillFrame(items[k + 1], frame, format, memory_limit);
                });
            }
        };
        while (next < items.size() && plan.items[next].start < from) {
            const PlannedItem& p = plan.items[next];
            if (p.start + p.frames > from) open(next, from - p.start);
            ++next;
        }
        FrameStages stages;
        stages.read = [&](size_t i, size_t s) {
            const int64_t at = from + static_cast<int64_t>(i);
            while (next < items.size() && plan.items[next].start == at) open(next++, 0);
            JoinSlot& slot = slots[s];
            slot.transition = -1;
            if (active.size() == 2) {
                slot.transition = static_cast<int>(active[0].item);
                active[0].source->Read(slot.bytes.data());
                active[1].source->Read(slot.raw_b.data());
            } else {
                active.front().source->Read(slot.bytes.data());
            }
            while (!active.empty()) {
                const PlannedItem& p = plan.items[active.front().item];
                if (p.start + p.frames != at + 1) break;
                active.pop_front();
            }
        };
        stages.render = [&](size_t i, size_t s) {
            const int64_t at = from + static_cast<int64_t>(i);
            JoinSlot& slot = slots[s];
            if (slot.transition < 0) {
                if (encoder.keeps_alpha() || Opaque(slot.bytes.data(), format, slot.bytes.size())) {
                    return;
                }
                RawToWorld(slot.bytes.data(), format, slot.a, host.pool());
                finish_into(slot.a, slot);
                return;
            }
            const auto t = static_cast<size_t>(slot.transition);
            RawToWorld(slot.bytes.data(), format, slot.a, host.pool());
            RawToWorld(slot.raw_b.data(), format, slot.b, host.pool());
            RenderTransitionFrame(host, *renders[render_of[t]], at - plan.transitions[t].start, at,
                                  frame.rate, slot.a, slot.b, slot.out);
            finish_into(slot.out, slot);
        };
        stages.write = [&](size_t, size_t s) { encoder.Write(slots[s].bytes.data()); };
        RunFrames(frames, stages, progress);
    }
};

}  // namespace

int RunJoin(const Options& options) {
    const EncoderSettings settings{options.crf, options.preset, options.bitrate};
    // A dry run with an output is checked as the run will be.
    const bool writes = !options.output.empty();
    if (writes && !IsVideoPath(options.output)) {
        throw UsageError("join writes a video (" + ContainerNames() + "), not " + options.output);
    }
    const Edit edit = EditOf(options);
    if (writes) {
        std::vector<std::string> inputs;
        for (const EditEntry& e : edit.clips) inputs.push_back(e.path);
        if (!options.edit.empty()) inputs.push_back(options.edit);
        CheckNotAnInput(options.output, inputs);
        CheckOutputFolder(options.output);
        FindProgram("ffmpeg");
    }
    const JoinEdit joined = PlanEdit(edit, options);
    const std::vector<EditItem>& items = joined.items;
    const std::vector<TransitionSettings>& transitions = joined.transitions;
    const ClipInfo& frame = joined.frame;
    const JoinPlan& plan = joined.plan;
    const OutputColour& colour = joined.colours.output;
    if (writes) CheckEncoderSettings(options.output, settings, joined.codec->codec);
    const bool has_sound =
        !options.output.empty() && HoldsSound(options.output) && SoundFormatOf(items).has_value();
    std::optional<CopyJob> copy;
    if (!options.output.empty()) {
        copy = PlanCopy(options.copy, items, plan, frame, options.output, *joined.codec, has_sound);
    }
    if (options.dry_run) {
        std::fputs(PlanTable(plan, items, transitions).c_str(), stdout);
        std::fputs(ColourReport(colour, items).c_str(), stdout);
        if (copy) std::fputs(CopyReport(*copy, plan).c_str(), stdout);
        return 0;
    }
    if (copy && options.progress) std::fputs(CopyReport(*copy, plan).c_str(), stderr);
    const minihost::Depth depth = joined.colours.render;

    Effect effect(options);
    // The render sees each frame as the host would: its pixels' shape included.
    Options render = options;
    render.pixel_aspect = frame.pixel_aspect.value();
    const Layer layer{minihost::World(0, 0, depth), frame.width, frame.height, FileDepthOf(depth)};
    std::vector<std::unique_ptr<TransitionRender>> renders;
    std::vector<size_t> render_of(transitions.size());
    PF_OutData setup{};  // the last set-up's answer
    for (size_t t = 0; t < transitions.size(); ++t) {
        const TransitionSettings& wanted = transitions[t];
        size_t r = 0;
        while (r < renders.size() && !(renders[r]->wanted == wanted)) ++r;
        render_of[t] = r;
        if (r < renders.size()) continue;
        renders.push_back(MakeTransitionRender(effect, wanted, render, layer, frame.rate,
                                               plan.transitions[t].frames, &setup));
    }

    const bool deep = depth == minihost::Depth::k16;
    const FrameFormat format = deep ? FrameFormat::kRgba16 : FrameFormat::kRgba8;
    const AudioCurve curve = options.linear_audio ? AudioCurve::kLinear : AudioCurve::kEqualPower;
    VideoStream stream;
    stream.codec = joined.codec->codec;
    stream.width = frame.width;
    stream.height = frame.height;
    stream.rate = frame.rate.Text();
    stream.aspect_num = frame.pixel_aspect.num;
    stream.aspect_den = frame.pixel_aspect.den;
    // Every clip is decoded by its own description into the output's.
    stream.colour = colour;
    stream.settings = settings;
    stream.deep = deep;
    if (has_sound) stream.sound = MixSound(plan, items, curve);

    FrameRenderer renderer{effect,
                           renders,
                           render_of,
                           items,
                           plan,
                           frame,
                           format,
                           depth,
                           options.memory_limit,
                           effect.FrameThreads(setup)};
    const bool tell = options.progress || Progress::OnTerminal();
    if (copy && copy->any) {
        OutputFile file(options.output);
        WriteCopyJoin(
            *copy,
            [&](int64_t from, int64_t to, VideoEncoder& encoder, Progress& progress) {
                renderer.Run(from, to, encoder, progress);
            },
            stream, curve, items, file.temp_path(), options.output, plan, tell);
        file.Commit();
        return 0;
    }
    OutputFile file(options.output);
    VideoEncoder encoder(file.temp_path(), stream);
    Progress progress(static_cast<int>(plan.total), tell);
    renderer.Run(0, plan.total, encoder, progress);
    encoder.Close();
    file.Commit();
    return 0;
}

}  // namespace dravelin::tool
