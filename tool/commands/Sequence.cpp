// dravelin sequence: the transition over time, as numbered images or a video.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Process.h"
#include "tool/base/Text.h"
#include "tool/cli/EncoderOptions.h"
#include "tool/commands/Commands.h"
#include "tool/composite/Background.h"
#include "tool/frames/Frames.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/media/Codecs.h"
#include "tool/media/RawFrames.h"
#include "tool/media/Video.h"
#include "tool/session/BackgroundFile.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"
#include "tool/session/Parameters.h"
#include "tool/session/RenderSettings.h"

namespace dravelin::tool {

namespace {

// The host's time line: frame i is at time i * kTimeStep of time_scale.
constexpr int32_t kTimeStep = 1000;

// A pattern such as wipe_%04d.png: one %d or %0Nd; %% is a literal %.
class FramePattern {
public:
    // number_ does double duty: it holds the padding width, and once set it sends further text to
    // suffix_ instead of prefix_. For wipe_%04d.png the result is "wipe_", 4 and ".png"; a plain
    // %d gives width 0, meaning no padding.
    explicit FramePattern(const std::string& pattern) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '%') {
                (number_ ? suffix_ : prefix_) += pattern[i];
                continue;
            }
            size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '%') {
                (number_ ? suffix_ : prefix_) += '%';
                i = j;
                continue;
            }
            int width = 0;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
                width = width * 10 + (pattern[j++] - '0');
                // Checked after each digit, so a long run of digits is refused before the width
                // can overflow.
                if (width > 12) Bad(pattern);
            }
            // Refuses a % at the end of the pattern, a letter other than d, and a second frame
            // number.
            if (j >= pattern.size() || pattern[j] != 'd' || number_) Bad(pattern);
            number_ = width;
            i = j;
        }
        if (!number_) {
            throw UsageError("sequence output " + pattern +
                             " needs a frame number such as %04d, or a video extension "
                             "(.mp4, .mov, .webm, .gif)");
        }
    }
    std::string Path(int32_t frame) const {
        std::string n = std::to_string(frame);
        // Width 4 turns 7 into 0007; a number already wider, such as 12345, is left whole.
        if (static_cast<int>(n.size()) < *number_) n.insert(0, *number_ - n.size(), '0');
        return prefix_ + n + suffix_;
    }

    // The frame whose name ends as `name` does (its last component), if any:
    // the one frame that could be that file.
    std::optional<int32_t> FrameNamed(const std::string& name) const {
        // The added 0 keeps the last component from being empty when the number starts the file
        // name, as in out/%d.png. It is taken off again on the next line, leaving an empty head
        // there and "wipe_" for out/wipe_%04d.png.
        const std::string prefix = std::filesystem::path(prefix_ + "0").filename().string();
        const std::string head = prefix.substr(0, prefix.size() - 1);
        // The name must be longer than both ends together, so at least one character remains for
        // the number and the two ends cannot overlap.
        if (name.size() <= head.size() + suffix_.size() || name.rfind(head, 0) != 0 ||
            name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
            return std::nullopt;
        }
        const std::string digits =
            name.substr(head.size(), name.size() - head.size() - suffix_.size());
        int32_t frame = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), frame);
        // The whole middle part must be a number that fits in 32 bits. Padding is not compared:
        // wipe_7.png gives frame 7 for %04d too, so a match is only a candidate and the caller has
        // to compare the real path.
        if (ec != std::errc() || ptr != digits.data() + digits.size() || frame < 0) {
            return std::nullopt;
        }
        return frame;
    }

private:
    [[noreturn]] static void Bad(const std::string& pattern) {
        throw UsageError("sequence output " + pattern +
                         ": use one %d or %0Nd for the frame number");
    }
    std::string prefix_, suffix_;
    std::optional<int> number_;
};

// A sequence as one value, every check of its input done: the frames it
// renders, where they go, and what it renders them over.
struct SequenceJob {
    Options options;  // the effect's settings and the input
    bool video = false;
    std::optional<FramePattern> pattern;  // numbered images, when not a video
    EncoderSettings encoding;
    int32_t first = 0, last = 0;    // of the whole sequence's frames
    int32_t width = 0, height = 0;  // the layer's, which every frame has
    Background background;
};

// Fails with a usage line where the frames to write would overwrite an
// input: the video itself, or the numbered image of the range an input's
// name could be.
void CheckNoInputOverwritten(const SequenceJob& job) {
    const Options& options = job.options;
    if (job.video) {
        CheckOutputIsNoInput(options.output, options);
        return;
    }
    for (const std::string& input : {options.input, options.background.file}) {
        const std::optional<int32_t> frame =
            job.pattern->FrameNamed(std::filesystem::path(input).filename().string());
        if (frame && *frame >= job.first && *frame <= job.last) {
            CheckOutputIsNoInput(job.pattern->Path(*frame), options);
        }
    }
}

SequenceJob PlanSequence(const Options& options) {
    SequenceJob job;
    job.options = options;
    job.video = IsVideoPath(options.output);
    job.encoding = EncoderSettings{options.crf, options.preset, options.bitrate};
    if (job.video) {
        const CodecRow& codec = *OutputCodec(options.output, std::nullopt, "");
        CheckEncoderOptions(options, codec.codec, codec.takes);
        CheckOutputFolder(options.output);
        FindProgram("ffmpeg");
    } else {
        const EncoderSettings& e = job.encoding;
        if (e.crf || e.preset || e.bitrate) {
            throw UsageError("--crf, --preset and --bitrate are for a video output");
        }
        job.pattern.emplace(options.output);
        CheckImageFormat(job.pattern->Path(0));
    }
    job.first = options.range_first.value_or(0);
    job.last = options.range_last.value_or(options.frames - 1);
    if (job.last >= options.frames) {
        throw UsageError("--range " + std::to_string(job.first) + "-" + std::to_string(job.last) +
                         " goes beyond the last frame, " + std::to_string(options.frames - 1));
    }
    CheckNoInputOverwritten(job);
    std::tie(job.width, job.height) = LayerSize(options);
    if (job.video) CheckFfmpegFrame("the video's frames", job.width, job.height);
    job.background =
        LoadBackground(options.background, job.width, job.height, options.memory_limit);
    return job;
}

// What `sequence --dry-run` prints: the frames, their times and where they go.
std::string SequenceJobText(const SequenceJob& job) {
    const Options& o = job.options;
    std::string text = "frames " + std::to_string(job.first) + "-" + std::to_string(job.last) +
                       " of " + std::to_string(o.frames) + " at " + FormatNumber(o.fps) +
                       " fps, completion " + FormatNumber(o.from) + " to " + FormatNumber(o.to) +
                       "\n";
    const std::string background = o.background.text.empty()
                                       ? NameOf(kBackgroundWords, BackgroundName::Kind::kNone)
                                       : ForTerminal(o.background.text);
    text += "input " + ForTerminal(o.input.empty() ? kTestcardName : o.input) + ", " +
            std::to_string(job.width) + "x" + std::to_string(job.height) + ", over " + background +
            "\n";
    if (!job.video) {
        return text + "output " + ForTerminal(job.pattern->Path(job.first)) + " to " +
               ForTerminal(job.pattern->Path(job.last)) + "\n";
    }
    text += "output " + ForTerminal(o.output) + ": video";
    if (job.encoding.crf) text += ", crf " + std::to_string(*job.encoding.crf);
    if (job.encoding.preset) {
        text += std::string(", preset ") + NameOf(kPresets, *job.encoding.preset);
    }
    if (job.encoding.bitrate) text += ", bitrate " + std::to_string(*job.encoding.bitrate);
    return text + "\n";
}

// The effect set up for the job's frames: one instance keyed over the
// sequence, and the layer it renders.
class SequenceRenderer {
public:
    explicit SequenceRenderer(const SequenceJob& job)
        : effect_(job.options),
          instance_(effect_.NewInstance(&setup_)),
          layer_(LoadLayer(job.options, effect_.host().pool())),
          first_(job.first) {
        const Options& options = job.options;
        SetParameters(instance_, options, layer_, {{kIdCompletion, options.from}});
        settings_ = SettingsFor(options);
        settings_.time_step = kTimeStep;
        settings_.time_scale = static_cast<uint32_t>(std::lround(options.fps * kTimeStep));
        // Keys at the first and the last frame's time, as the host would place them.
        KeyCompletion(instance_, settings_, options.frames, options.from, options.to);
        // Every frame renders the same layer, so one frame's tables serve the rest.
        tables_.emplace(effect_.host(), layer_.world);
    }

    // Frame i of the job, frame first + i of the whole sequence.
    void Render(size_t i, minihost::World& output) {
        minihost::RenderSettings at = settings_;
        at.current_time = (first_ + static_cast<int32_t>(i)) * kTimeStep;
        if (PF_Err err =
                effect_.host().Render(instance_, at, layer_.world, output, nullptr, &*tables_)) {
            throw Failure(EffectError(err, "while rendering frame " + std::to_string(first_ + i)));
        }
    }
    minihost::Host& host() { return effect_.host(); }
    const Layer& layer() const { return layer_; }
    unsigned threads() const { return effect_.FrameThreads(setup_); }
    minihost::World NewWorld() const {
        return minihost::World(layer_.world.width(), layer_.world.height(), layer_.world.depth());
    }
    size_t world_bytes() const {
        return static_cast<size_t>(layer_.world.rowbytes()) * layer_.world.height();
    }

private:
    Effect effect_;
    PF_OutData setup_{};
    minihost::Instance instance_;
    Layer layer_;
    std::optional<const minihost::InputTables> tables_;
    minihost::RenderSettings settings_;
    int32_t first_;
};

size_t FrameCount(const SequenceJob& job) { return static_cast<size_t>(job.last - job.first + 1); }

void RunToVideo(const SequenceJob& job) {
    // ffmpeg first: it takes a while to start, which then overlaps loading
    // the effect and rendering the first frames.
    OutputFile file(job.options.output);
    VideoEncoder encoder(file.temp_path(), job.width, job.height, job.options.fps,
                         MayLeaveClearPixels(job.options.background), job.encoding);
    SequenceRenderer renderer(job);
    const FrameOutput finish{renderer.layer().render_samples, &job.background, true};
    const size_t count = FrameCount(job);
    Progress progress(static_cast<int>(count), job.options.progress || Progress::OnTerminal());
    const FramePlan plan =
        PlanFrames(count, renderer.threads(), renderer.world_bytes() + encoder.frame_bytes(), true);
    struct Slot {
        minihost::World world;
        minihost::ZeroedBytes bytes;  // the encoder's frame
    };
    std::vector<Slot> slots;
    slots.reserve(plan.slots);
    for (size_t s = 0; s < plan.slots; ++s) {
        slots.push_back({renderer.NewWorld(), minihost::ZeroedBytes(encoder.frame_bytes())});
    }
    FrameStages stages;
    stages.render = [&](size_t i, size_t s) {
        renderer.Render(i, slots[s].world);
        WorldToBytes(slots[s].world, finish, encoder.keeps_alpha(), slots[s].bytes.data(),
                     renderer.host().pool());
    };
    stages.write = [&](size_t, size_t s) { encoder.Write(slots[s].bytes.data()); };
    RunFrames(plan, stages, progress);
    encoder.Close();
    file.Commit();
}

void RunToImages(const SequenceJob& job) {
    SequenceRenderer renderer(job);
    const FrameOutput finish{renderer.layer().render_samples, &job.background, true};
    const size_t count = FrameCount(job);
    Progress progress(static_cast<int>(count), job.options.progress || Progress::OnTerminal());
    const minihost::World& input = renderer.layer().world;
    const size_t picture_bytes = static_cast<size_t>(input.width()) * input.height() * 4 * 4;
    const FramePlan plan =
        PlanFrames(count, renderer.threads(), renderer.world_bytes() + picture_bytes, false);
    struct Slot {
        minihost::World world;
        Picture picture;
    };
    std::vector<Slot> slots;
    slots.reserve(plan.slots);
    for (size_t s = 0; s < plan.slots; ++s) slots.push_back({renderer.NewWorld(), Picture{}});
    std::mutex mutex;
    std::vector<std::string> written;
    FrameStages stages;
    stages.render = [&](size_t i, size_t s) {
        renderer.Render(i, slots[s].world);
        WorldToPicture(slots[s].world, finish, slots[s].picture, renderer.host().pool());
    };
    stages.write = [&](size_t i, size_t s) {
        const std::string path = job.pattern->Path(job.first + static_cast<int32_t>(i));
        WriteImage(path, slots[s].picture);
        std::lock_guard lock(mutex);
        written.push_back(path);
    };
    try {
        RunFrames(plan, stages, progress);
    } catch (...) {
        // A failed sequence leaves none of its frames behind.
        for (const std::string& path : written) std::filesystem::remove(path);
        throw;
    }
}

}  // namespace

int RunSequence(const Options& options) {
    const SequenceJob job = PlanSequence(options);
    if (options.dry_run) {
        std::fputs(SequenceJobText(job).c_str(), stdout);
        return 0;
    }
    (job.video ? RunToVideo : RunToImages)(job);
    return 0;
}

}  // namespace dravelin::tool
