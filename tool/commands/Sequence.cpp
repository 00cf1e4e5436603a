// dravelin sequence: the transition over time, as numbered images or a video.
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/commands/Commands.h"
#include "tool/composite/Background.h"
#include "tool/frames/Frames.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/imageio/ImageFiles.h"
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
                if (width > 12) Bad(pattern);
            }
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
        if (static_cast<int>(n.size()) < *number_) n.insert(0, *number_ - n.size(), '0');
        return prefix_ + n + suffix_;
    }

    // The frame whose name ends as `name` does (its last component), if any:
    // the one frame that could be that file.
    std::optional<int32_t> FrameNamed(const std::string& name) const {
        const std::string prefix = std::filesystem::path(prefix_ + "0").filename().string();
        const std::string head = prefix.substr(0, prefix.size() - 1);
        if (name.size() <= head.size() + suffix_.size() || name.rfind(head, 0) != 0 ||
            name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
            return std::nullopt;
        }
        const std::string digits =
            name.substr(head.size(), name.size() - head.size() - suffix_.size());
        int32_t frame = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), frame);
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

}  // namespace

int RunSequence(const Options& options) {
    const bool video = IsVideoPath(options.output);
    std::optional<FramePattern> pattern;
    const EncoderSettings encoding{options.crf, options.preset, options.bitrate};
    if (video) {
        CheckEncoderSettings(options.output, encoding);
        CheckOutputFolder(options.output);
        FindProgram("ffmpeg");
    } else {
        if (options.crf || !options.preset.empty() || !options.bitrate.empty()) {
            throw UsageError("--crf, --preset and --bitrate are for a video output");
        }
        pattern.emplace(options.output);
        CheckImageFormat(pattern->Path(0));
    }
    const int32_t first = options.range_first.value_or(0);
    const int32_t last = options.range_last.value_or(options.frames - 1);
    if (last >= options.frames) {
        throw UsageError("--range " + std::to_string(first) + "-" + std::to_string(last) +
                         " goes beyond the last frame, " + std::to_string(options.frames - 1));
    }
    if (video) {
        CheckOutputIsNoInput(options.output, options);
    } else {
        for (const std::string& input : {options.input, options.background}) {
            const std::optional<int32_t> frame =
                pattern->FrameNamed(std::filesystem::path(input).filename().string());
            if (frame && *frame >= first && *frame <= last) {
                CheckOutputIsNoInput(pattern->Path(*frame), options);
            }
        }
    }

    // ffmpeg first: it takes a while to start, which then overlaps loading
    // the effect and rendering the first frames.
    std::optional<OutputFile> file;
    std::optional<VideoEncoder> encoder;
    if (video) {
        const auto [width, height] = LayerSize(options);
        CheckFfmpegFrame("the video's frames", width, height);
        file.emplace(options.output);
        encoder.emplace(file->temp_path(), width, height, options.fps,
                        MayLeaveClearPixels(options.background), encoding);
    }

    Effect effect(options);
    PF_OutData setup{};
    minihost::Instance instance = effect.NewInstance(&setup);
    Layer layer = LoadLayer(options, effect.host().pool());
    const Background background = LoadBackground(options.background, layer.world.width(),
                                                 layer.world.height(), options.memory_limit);
    SetParameters(instance, options, layer, {{kIdCompletion, options.from}});

    minihost::RenderSettings settings = SettingsFor(options);
    settings.time_step = kTimeStep;
    settings.time_scale = static_cast<uint32_t>(std::lround(options.fps * kTimeStep));
    // Keys at the first and the last frame's time, as the host would place them.
    KeyCompletion(instance, settings, options.frames, options.from, options.to);
    const size_t count = static_cast<size_t>(last - first + 1);
    Progress progress(static_cast<int>(count), options.progress || Progress::OnTerminal());
    minihost::Host& host = effect.host();
    const minihost::World& input = layer.world;
    // Every frame renders the same layer, so one frame's tables serve the rest.
    const minihost::InputTables tables(host, layer.world);
    const unsigned threads = effect.FrameThreads(setup);
    const FrameOutput finish{layer.render_samples, &background, true};

    struct Slot {
        minihost::World world;
        minihost::ZeroedBytes bytes;  // the encoder's frame
        Picture picture;              // a file's
    };
    std::vector<Slot> slots;
    auto make_slots = [&](const FramePlan& plan, size_t bytes) {
        slots.reserve(plan.slots);
        for (size_t s = 0; s < plan.slots; ++s) {
            slots.push_back({minihost::World(input.width(), input.height(), input.depth()),
                             minihost::ZeroedBytes(bytes), Picture{}});
        }
    };
    // Frame i of the job is frame first + i of the whole sequence.
    auto render = [&](size_t i, minihost::World& output) {
        minihost::RenderSettings at = settings;
        at.current_time = (first + static_cast<int32_t>(i)) * kTimeStep;
        if (PF_Err err = host.Render(instance, at, layer.world, output, nullptr, &tables)) {
            throw Failure(EffectError(err, "while rendering frame " + std::to_string(first + i)));
        }
    };

    const size_t world_bytes = static_cast<size_t>(input.rowbytes()) * input.height();
    if (video) {
        const FramePlan plan =
            PlanFrames(count, threads, world_bytes + encoder->frame_bytes(), true);
        make_slots(plan, encoder->frame_bytes());
        FrameStages stages;
        stages.render = [&](size_t i, size_t s) {
            render(i, slots[s].world);
            WorldToBytes(host.pool(), slots[s].world, finish, encoder->keeps_alpha(),
                         slots[s].bytes.data());
        };
        stages.write = [&](size_t, size_t s) { encoder->Write(slots[s].bytes.data()); };
        RunFrames(plan, stages, progress);
        encoder->Close();
        file->Commit();
        return 0;
    }

    const size_t picture_bytes = static_cast<size_t>(input.width()) * input.height() * 4 * 4;
    const FramePlan plan = PlanFrames(count, threads, world_bytes + picture_bytes, false);
    make_slots(plan, 0);
    std::mutex mutex;
    std::vector<std::string> written;
    FrameStages stages;
    stages.render = [&](size_t i, size_t s) {
        render(i, slots[s].world);
        WorldToPicture(host.pool(), slots[s].world, finish, slots[s].picture);
    };
    stages.write = [&](size_t i, size_t s) {
        const std::string path = pattern->Path(first + static_cast<int32_t>(i));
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
    return 0;
}

}  // namespace dravelin::tool
