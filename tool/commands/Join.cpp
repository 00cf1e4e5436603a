// dravelin join: clips and stills end to end, each wiped off over the next.
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "host/Fixed.h"
#include "minihost/Host.h"
#include "params/Params.h"
#include "pixel/Scales.h"
#include "tool/base/Failure.h"
#include "tool/base/InputFile.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Process.h"
#include "tool/base/Progress.h"
#include "tool/base/Text.h"
#include "tool/commands/Commands.h"
#include "tool/commands/EditFile.h"
#include "tool/commands/JoinCopy.h"
#include "tool/commands/JoinPlan.h"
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
    minihost::ZeroedBytes bytes;
    minihost::ZeroedBytes raw_b;
    minihost::World a, b, out;
    int transition = -1;  // the transition this frame is in, if any
};

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
    const std::string ext = ExtensionOf(path);
    for (const char* e : extensions) {
        if (ext == e) return true;
    }
    return false;
}

// Video files go to ffprobe without asking OpenImageIO first, which reads
// some of them as a movie, slowly; pictures go to OpenImageIO alone, so that
// its own words say why one cannot be read.
bool LooksLikeVideo(const std::string& path) {
    return HasExtension(
        path, {".mp4",  ".mov", ".mkv", ".webm", ".avi", ".m4v", ".mpg", ".mpeg", ".ts", ".mts",
               ".m2ts", ".flv", ".wmv", ".ogv",  ".3gp", ".mxf", ".vob", ".nut",  ".dv", ".y4m"});
}
bool LooksLikePicture(const std::string& path) {
    return HasExtension(
        path, {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".exr", ".bmp", ".webp", ".tga", ".dpx",
               ".hdr", ".psd", ".ppm", ".pgm", ".pnm", ".jp2", ".heic", ".avif"});
}

EditItem ProbeItem(const std::string& path, double still_seconds, uint64_t memory_limit) {
    CheckInputFile(path, "a clip");
    EditItem item;
    item.path = path;
    if (LooksLikePicture(path)) ImageSize(path, memory_limit);  // fails with OpenImageIO's reason
    if (!LooksLikeVideo(path)) {
        if (const std::optional<StillHeader> still = ProbeStill(path)) {
            item.still = true;
            item.info.width = still->width;
            item.info.height = still->height;
            item.info.seconds = still_seconds;
            item.still_seconds = still_seconds;
            return item;
        }
    }
    item.info = ProbeClip(path);
    return item;
}

// The output's frame: the first video clip's, unless the options say.
ClipInfo OutputFrame(const std::vector<EditItem>& items, const Options& options) {
    ClipInfo frame;
    frame.width = 1920;
    frame.height = 1080;
    frame.rate = Ratio{30, 1};
    for (const EditItem& it : items) {
        if (!it.still) {
            frame = it.info;
            break;
        }
    }
    if (options.size_set) {
        frame.width = options.width;
        frame.height = options.height;
        frame.pixel_aspect = Ratio{1, 1};
    }
    if (options.rate) frame.rate = Ratio{options.rate->first, options.rate->second};
    return frame;
}

// A still's one frame, fitted as the decoders fit a clip's: straight RGBA
// on opaque black.
minihost::ZeroedBytes StillFrame(const EditItem& item, const ClipInfo& frame, FrameFormat format,
                                 uint64_t memory_limit) {
    const Picture upright = Convert(ReadUpright(item.path, memory_limit), FileDepth::kFloat);
    const Placement p = FitInside(frame, item.info);
    std::vector<float> premultiplied(upright.rgba.size());
    for (size_t i = 0; i < upright.rgba.size(); i += 4) {
        const float a = upright.rgba[i + 3];
        for (int c = 0; c < 3; ++c) premultiplied[i + c] = upright.rgba[i + c] * a;
        premultiplied[i + 3] = a;
    }
    std::vector<float> fitted(static_cast<size_t>(p.width) * p.height * 4);
    std::string error;
    if (!ImageModule().resize(premultiplied.data(), upright.width, upright.height, fitted.data(),
                              p.width, p.height, &error)) {
        throw Failure("cannot scale " + item.path + ": " + error);
    }
    const size_t pixel = format == FrameFormat::kRgba8 ? 4 : 8;
    const uint32_t full = format == FrameFormat::kRgba8 ? pixel::kFull8 : pixel::kFileFull16;
    minihost::ZeroedBytes bytes(FrameBytes(format, frame.width, frame.height));
    uint8_t* out = bytes.data();
    auto put = [&](uint8_t* at, int c, float v) {
        const auto q = static_cast<uint32_t>(pixel::ConvertSample(v, 0, full));
        if (pixel == 4) {
            at[c] = static_cast<uint8_t>(q);
        } else {
            at[2 * c] = static_cast<uint8_t>(q & 0xff);
            at[2 * c + 1] = static_cast<uint8_t>(q >> 8);
        }
    };
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            uint8_t* at = out + (static_cast<size_t>(y) * frame.width + x) * pixel;
            const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
            if (!inside) {
                put(at, 3, 1.0f);
                continue;
            }
            const float* s =
                &fitted[(static_cast<size_t>(y - p.y) * p.width + static_cast<size_t>(x - p.x)) *
                        4];
            const float a = s[3];
            for (int c = 0; c < 3; ++c) put(at, c, a > 0 ? s[c] / a : 0.0f);
            put(at, 3, a);
        }
    }
    return bytes;
}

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
    std::unique_ptr<ClipDecoder> clip_;
    minihost::ZeroedBytes still_;
};

struct Active {
    size_t item;
    std::unique_ptr<Source> source;
};

// One effect instance for each different transition, its completion keyed
// over the transition's frames on a time line that starts with it.
struct TransitionRender {
    TransitionSettings wanted;
    minihost::Instance instance;
    minihost::RenderSettings settings;
};

// Renders output frames of the plan into an encoder: each item's frames as
// decoded, each transition's as the effect renders them.
struct FrameRenderer {
    Effect& effect;
    std::vector<std::unique_ptr<TransitionRender>>& renders;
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
            TransitionRender& tr = *renders[render_of[t]];
            RawToWorld(slot.bytes.data(), format, slot.a, host.pool());
            RawToWorld(slot.raw_b.data(), format, slot.b, host.pool());
            minihost::RenderSettings settings = tr.settings;
            settings.current_time =
                static_cast<int32_t>((at - plan.transitions[t].start) * frame.rate.den);
            if (PF_Err err = host.Render(tr.instance, settings, slot.a, slot.out)) {
                throw Failure(EffectError(err, "while rendering frame " + std::to_string(at)));
            }
            OverWorld(slot.out, slot.b, host.pool());
            finish_into(slot.out, slot);
        };
        stages.write = [&](size_t, size_t s) { encoder.Write(slots[s].bytes.data()); };
        RunFrames(frames, stages, progress);
    }
};

}  // namespace

int RunJoin(const Options& options) {
    const EncoderSettings settings{options.crf, options.preset, options.bitrate};
    if (!options.dry_run && !IsVideoPath(options.output)) {
        throw UsageError("join writes a video (.mp4, .mov, .webm or .gif), not " + options.output);
    }
    TransitionSettings common;
    common.duration = options.duration;
    common.ease = ParseEase(options.ease, "--ease");
    if (options.reverse) common.reverse = true;
    common.center_x = options.center_x;
    common.center_y = options.center_y;
    common.low_quality = options.low_quality;
    common.name = "--duration " + FormatNumber(options.duration);

    Edit edit;
    if (!options.edit.empty()) {
        edit = ReadEdit(options.edit, common);
    } else {
        for (size_t k = 0; k < options.clips.size(); ++k) {
            EditEntry e;
            e.path = options.clips[k];
            e.name = options.clips.size() == 2
                         ? std::string(k == 0 ? "A" : "B")
                         : "clip " + std::to_string(k + 1) + " (" + options.clips[k] + ")";
            edit.clips.push_back(e);
        }
        edit.transitions.assign(options.clips.size() - 1, common);
    }
    if (!options.dry_run) {
        std::vector<std::string> inputs;
        for (const EditEntry& e : edit.clips) inputs.push_back(e.path);
        if (!options.edit.empty()) inputs.push_back(options.edit);
        CheckNotAnInput(options.output, inputs);
        CheckOutputFolder(options.output);
        FindProgram("ffmpeg");
    }
    std::vector<EditItem> items;
    for (const EditEntry& e : edit.clips) {
        EditItem item = ProbeItem(e.path, e.length.value_or(options.still), options.memory_limit);
        item.name = e.name;
        if (item.still && (e.in || e.out)) {
            throw UsageError(e.name +
                             ": \"in\" and \"out\" trim a video; a still takes \"length\"");
        }
        if (!item.still && e.length) {
            throw UsageError(e.name +
                             ": \"length\" is a still's; a video takes \"in\" and \"out\"");
        }
        item.in = e.in.value_or(0);
        item.out = e.out;
        items.push_back(std::move(item));
    }
    const std::vector<TransitionSettings>& transitions = edit.transitions;

    // The output's codec follows the first video clip's where its format
    // holds it.
    std::string first_codec;
    for (const EditItem& it : items) {
        if (!it.still) {
            first_codec = VideoCodecOf(it.path);
            break;
        }
    }
    const CodecRow* codec = options.output.empty() ? nullptr
                                                   : OutputCodec(ExtensionOf(options.output),
                                                                 options.codec, first_codec);
    if (!options.dry_run) CheckEncoderSettings(options.output, settings, codec->name);
    const ClipInfo frame = OutputFrame(items, options);
    const JoinPlan plan = PlanJoin(items, transitions, frame.rate, options.offset);
    const bool has_sound =
        !options.output.empty() && HoldsSound(options.output) && SoundFormatOf(items).has_value();
    std::optional<CopyJob> copy;
    if (!options.output.empty()) {
        copy = PlanCopy(ParseCopyMode(options.copy), items, plan, OutputFrame(items, options),
                        options.output, *codec, has_sound);
    }
    if (options.dry_run) {
        std::fputs(PlanTable(plan, items, transitions).c_str(), stdout);
        if (copy) std::fputs(CopyReport(*copy, plan).c_str(), stdout);
        return 0;
    }
    if (copy && options.progress) std::fputs(CopyReport(*copy, plan).c_str(), stderr);
    const minihost::Depth depth = options.depth.value_or(minihost::Depth::k8);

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
        setup = PF_OutData{};
        auto tr = std::make_unique<TransitionRender>(
            TransitionRender{wanted, effect.NewInstance(&setup), minihost::RenderSettings{}});
        Options o = render;
        o.center_x = wanted.center_x;
        o.center_y = wanted.center_y;
        o.low_quality = wanted.low_quality;
        SetParameters(tr->instance, o, layer, 0.0,
                      wanted.reverse.value_or(DefaultReverse(tr->instance)));
        // The host's time line counts the transition's frames: its frame k at
        // k * den / num s, within 32 bits whatever the clips' lengths (the
        // probe keeps a rate's parts within 32 bits).
        tr->settings = SettingsFor(o);
        tr->settings.time_step = static_cast<int32_t>(frame.rate.den);
        tr->settings.time_scale = static_cast<uint32_t>(frame.rate.num);
        const int64_t d = plan.transitions[t].frames;
        if (wanted.ease.linear) {
            KeyCompletion(tr->instance, tr->settings, d, 0.0, 1.0);
        } else {
            KeyCompletion(tr->instance, tr->settings, 1, 0.0, 0.0);
            for (int64_t k = 1; k < d; ++k) {
                const double c =
                    wanted.ease.At(static_cast<double>(k) / static_cast<double>(d - 1));
                tr->instance.params.SetKey(kParamCompletion, FrameTime(tr->settings, k),
                                           {ToFixed(c), 0});
            }
        }
        renders.push_back(std::move(tr));
    }

    const bool deep = depth == minihost::Depth::k16;
    const FrameFormat format = deep ? FrameFormat::kRgba16 : FrameFormat::kRgba8;
    const AudioCurve curve = options.linear_audio ? AudioCurve::kLinear : AudioCurve::kEqualPower;
    VideoStream stream;
    stream.codec = codec->name;
    stream.width = frame.width;
    stream.height = frame.height;
    stream.rate = frame.rate.Text();
    stream.aspect_num = frame.pixel_aspect.num;
    stream.aspect_den = frame.pixel_aspect.den;
    // Every clip is decoded by its own description; the output keeps the
    // first video clip's, and encodes by it.
    stream.colour = frame.colour;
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
