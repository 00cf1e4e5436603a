/*
 * Plans a join once from its options, then answers three kinds of request: the plan as JSON, a
 * change to one transition, and one output frame as PNG. The plan is an immutable snapshot behind
 * a shared pointer; a change builds a new one and swaps it in, so a render under way keeps the
 * plan it began with. A frame is made by finding the items that show at that time, fetching their
 * pixels from the clip and still caches, and running the effect when two of them overlap. The
 * session's mutex guards the plan and the bookkeeping of both caches, while each clip and each
 * effect instance has a mutex of its own, held during the slow work.
 */
#include "tool/preview/EditSession.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "tool/base/Failure.h"
#include "tool/base/MemoryLimit.h"
#include "tool/base/Text.h"
#include "tool/cli/Ease.h"
#include "tool/commands/JoinColour.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/imageio/Resize.h"
#include "tool/media/ClipDecoder.h"
#include "tool/session/Parameters.h"

namespace dravelin::tool {

namespace {

// Clips open at once: those of the transition under the playhead and of
// the one last seen.
constexpr size_t kOpenClips = 4;
// Instances kept for settings and sizes seen; a drag of one control makes
// a new one for each value.
constexpr size_t kKeptRenders = 4;
// Of the memory limit, what the clips' decoders and the pictures they keep
// may take: one part in this many.
constexpr uint64_t kDecodingShare = 2;
// At least this many pictures of a clip are kept, whatever the limit; at most
// this many bytes, enough for a few seconds of 1080p around the playhead.
constexpr size_t kLeastPictures = 8;
constexpr uint64_t kMostCacheBytes = uint64_t{256} << 20;
constexpr int kPngCompression = 1;

// A setting as an edit file's key holds it: a flag as true or false, a
// fraction as a number, a point as its text.
nlohmann::json EditValue(const SettingInput& value) {
    // The types JSON has values for are tried first; whatever is neither a flag nor a number is
    // written as text.
    if (const bool* flag = std::get_if<bool>(&value)) return *flag;
    if (const double* v = std::get_if<double>(&value)) return *v;
    return SettingText(value);
}

// Lets the shown command work from another directory. The path is tidied as text only,
// "/v/a/../b.mp4" to "/v/b.mp4", without resolving symbolic links.
std::string Absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

// Straight 8-bit RGBA as a picture of the same samples.
Picture BytesToPicture(const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
    Picture picture(width, height, FileDepth::k8);
    std::copy(bytes.begin(), bytes.end(), picture.rgba.begin());
    return picture;
}

}  // namespace

// Where an item's frames come from: its clip, opened when first shown, or a
// still's one frame at each size asked for.
struct EditSession::Source {
    // Held by ItemFrame for a whole decode, so requests for the same item take turns. It guards
    // the still's frames below as well as the clip.
    std::mutex mutex;
    std::unique_ptr<ClipFrames> clip;  // under mutex
    // Under the session's mutex: whether the clip counts as open, and when
    // it was last shown, for closing the least recent one.
    bool open = false;
    // The session's clock at the last request; the smallest value marks the clip to close first.
    uint64_t used = 0;
    std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<uint8_t>>> still;
};

// A transition's instance at one downsample ratio.
struct EditSession::Wipe {
    // Held while a frame is rendered. The three fields after it are set before the instance is
    // shared and not changed later, so RenderFor compares them without this lock.
    std::mutex mutex;
    TransitionSettings wanted;
    int64_t frames = 0;
    int32_t downsample = 1;
    std::unique_ptr<TransitionRender> render;
};

// The members are initialised in the order they are declared: the options, the effect, then the
// edit. The body then sizes the clip caches, collects the effect's defaults and the page's
// controls, and publishes the first plan.
EditSession::EditSession(const Options& options)
    : options_(options), effect_(options), edit_(PlanEdit(EditOf(options), options)) {
    // The clips open at once, their decoders and what they keep, take at
    // most a share of the memory limit.
    size_t clips = 0, held = 0, picture = 0;
    for (const EditItem& item : edit_.items) {
        if (item.still) continue;
        ++clips;
        // The largest clip sets the figures for all of them, since any of the clips may be among
        // those open together.
        held = std::max(held, ClipFrames::HeldBytes(item.info));
        picture =
            std::max(picture, static_cast<size_t>(item.info.width) * item.info.height * 3 / 2);
    }
    // At least 1, so that an edit of stills alone does not divide by zero on the next line.
    const uint64_t open = std::max<size_t>(1, std::min(clips, kOpenClips));
    // With three clips and a limit of 6 GiB, half the limit is 3 GiB and each clip gets 1 GiB.
    const uint64_t each = options.memory_limit / kDecodingShare / open;
    const uint64_t least = held + kLeastPictures * picture;
    // Also keeps the subtraction `each - held` below from wrapping around, as both are unsigned.
    // Without clips `held` is 0, so the check can be skipped.
    if (clips > 0 && each < least) {
        throw UsageError("--memory-limit " + FormatBytes(options.memory_limit) +
                         " is too little to preview these clips: their decoders need about " +
                         FormatBytes(least * open * kDecodingShare));
    }
    cache_bytes_ = static_cast<size_t>(std::min(kMostCacheBytes, each - held));
    // One for each item, at the same index. They are held by pointer because a mutex cannot be
    // moved, and they stay in place for the session's life, so the references SourceOf returns
    // remain valid.
    for (size_t k = 0; k < edit_.items.size(); ++k) sources_.push_back(std::make_unique<Source>());
    const minihost::Instance instance = effect_.NewInstance();
    std::string controls;
    for (const SettingRow& row : kSettingRows) {
        // The two tests differ: a default is kept for a setting that an edit file can hold, but a
        // control is made only for one with both kInEdit and kInPreview.
        if ((row.places & kInEdit) != 0) defaults_[row.id] = DefaultOf(instance, row);
        if ((row.places & kTransitionPlaces) == kTransitionPlaces) {
            if (!controls.empty()) controls += ',';
            controls += SettingJson(row, &instance, {}, edit_.frame.width, edit_.frame.height);
        }
    }
    // Built once as the text of a JSON array, which PlanJson puts into each answer.
    controls_ = "[" + controls + "]";
    plan_ = std::make_shared<Plan>(Plan{edit_.transitions, edit_.plan});
}

// Defined here, where Source is complete: the unique pointers to it cannot be destroyed where it
// is only declared.
EditSession::~EditSession() = default;

// The lock covers only the copy of the pointer. The caller can then read the plan without it, as a
// published plan is not altered.
std::shared_ptr<const EditSession::Plan> EditSession::Current() {
    std::lock_guard lock(mutex_);
    return plan_;
}

// The count stays the same for the session's life, since SetTransition replaces an entry and
// neither adds nor removes one.
size_t EditSession::transitions() { return Current()->transitions.size(); }

void EditSession::SetTransition(size_t k, const TransitionSettings& settings) {
    // Held through the planning too, so that of two changes at once the second builds on the first
    // instead of overwriting it.
    std::lock_guard lock(mutex_);
    if (k >= plan_->transitions.size()) {
        throw UsageError("transition: " + std::to_string(k) + " is not one of 0.." +
                         std::to_string(plan_->transitions.size() - 1));
    }
    // Work goes on in a copy. If PlanJoin throws, plan_ has not been touched and the old plan
    // stays in force.
    Plan changed = *plan_;
    changed.transitions[k] = settings;
    // Named as join names the transition in its messages.
    changed.transitions[k].name = (options_.edit.empty() && edit_.items.size() == 2
                                       ? "--duration "
                                       : "transition " + std::to_string(k + 1) + "'s duration ") +
                                  FormatNumber(settings.duration);
    changed.plan = PlanJoin(edit_.items, changed.transitions, edit_.frame.rate, options_.offset);
    plan_ = std::make_shared<const Plan>(std::move(changed));
}

// Marks the item's clip as just used and, if it is not open yet, makes room for it. The clip
// itself is opened later by ItemFrame, under the source's own mutex.
EditSession::Source& EditSession::SourceOf(size_t item) {
    Source& source = *sources_[item];
    // Stills have no decoder, so they do not count towards kOpenClips.
    if (edit_.items[item].still) return source;
    std::lock_guard lock(mutex_);
    source.used = ++clock_;
    if (source.open) return source;
    Source* oldest = nullptr;
    size_t open = 0;
    for (const auto& s : sources_) {
        if (!s->open) continue;
        ++open;
        if (oldest == nullptr || s->used < oldest->used) oldest = s.get();
    }
    // The least recently shown clip closes, unless a frame of it is on its way.
    if (open >= kOpenClips) {
        // Only tried, because waiting here would hold the session's mutex, and with it all other
        // requests, until that clip's decode is done.
        std::unique_lock closing(oldest->mutex, std::try_to_lock);
        if (closing) {
            // Frees the decoder and its kept pictures. The Source stays, and ItemFrame opens the
            // clip anew when it is next shown.
            oldest->clip.reset();
            oldest->open = false;
        }
    }
    source.open = true;
    return source;
}

// `n` counts from the item's own first frame, not from the start of the edit. The result is
// tightly packed RGBA, 8 bits a sample: 240 by 135 pixels make 129600 bytes.
std::vector<uint8_t> EditSession::ItemFrame(size_t item, int64_t n, int32_t width, int32_t height) {
    const EditItem& it = edit_.items[item];
    Source& source = SourceOf(item);
    // Taken after SourceOf has let go of the session's mutex, so a long decode does not hold up
    // requests for other items or for the plan.
    std::lock_guard lock(source.mutex);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    if (!it.still) {
        // Empty the first time a clip is shown and again after SourceOf has closed it.
        if (!source.clip) {
            source.clip =
                std::make_unique<ClipFrames>(it.path, it.info, edit_.frame, it.in, cache_bytes_);
        }
        source.clip->Read(n, bytes.data(), width, height);
        return bytes;
    }
    // A still looks the same at every `n`, so its frames are kept by size alone.
    for (const auto& [size, frame] : source.still) {
        if (size == std::make_pair(width, height)) return frame;
    }
    // Made at the edit's full frame size first; a smaller preview is scaled down from that.
    const minihost::ZeroedBytes full =
        StillFrame(it, edit_.frame, FrameFormat::kRgba8, options_.memory_limit);
    bytes.assign(full.data(), full.data() + full.size());
    if (width != edit_.frame.width || height != edit_.frame.height) {
        const Picture smaller =
            Resize(BytesToPicture(bytes, edit_.frame.width, edit_.frame.height), width, height);
        bytes.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Rounded to the nearest whole number and held to the range of a byte, so that 127.6
            // becomes 128 and a value above 255 does not wrap round to a dark one.
            bytes[i] = static_cast<uint8_t>(std::clamp(std::lround(smaller.rgba[i]), 0L, 255L));
        }
    }
    source.still.emplace_back(std::make_pair(width, height), bytes);
    return bytes;
}

// Finds the instance made for the same settings, length and ratio, or makes one. The lock is held
// throughout, so two requests for the same new settings share one instance instead of making two.
std::shared_ptr<EditSession::Wipe> EditSession::RenderFor(const TransitionSettings& wanted,
                                                          int64_t frames, int32_t downsample) {
    std::lock_guard lock(mutex_);
    for (auto it = renders_.begin(); it != renders_.end(); ++it) {
        if ((*it)->wanted == wanted && (*it)->frames == frames && (*it)->downsample == downsample) {
            // Copied before the erase, which would otherwise drop the list's reference, then put
            // at the back, as the front is the first to go.
            std::shared_ptr<Wipe> found = *it;
            renders_.erase(it);
            renders_.push_back(found);
            return found;
        }
    }
    auto made = std::make_shared<Wipe>();
    made->wanted = wanted;
    made->frames = frames;
    made->downsample = downsample;
    // As join sets its transitions up, at the ratio of the frame asked for.
    Options render = options_;
    render.pixel_aspect = edit_.frame.pixel_aspect.value();
    render.downsample_x = render.downsample_y = downsample;
    // An empty world: the layer gives the setup the full frame's size and depth, and no pixels.
    const Layer layer{minihost::World(0, 0, minihost::Depth::k8), edit_.frame.width,
                      edit_.frame.height, FileDepth::k8};
    PF_OutData setup{};
    made->render =
        MakeTransitionRender(effect_, wanted, render, layer, edit_.frame.rate, frames, &setup);
    // Done only after the new instance was made, so a failed setup costs no kept one. A request
    // still rendering with the dropped instance holds its own shared pointer to it.
    if (renders_.size() >= kKeptRenders) renders_.erase(renders_.begin());
    renders_.push_back(made);
    return made;
}

PreviewFrame EditSession::Render(int64_t at, int32_t downsample) {
    // Kept to the end of the render, so the items and transitions used below belong to one plan
    // even if SetTransition swaps in another meanwhile.
    const std::shared_ptr<const Plan> current = Current();
    const JoinPlan& plan = current->plan;
    if (at < 0 || at >= plan.total) {
        throw UsageError("frame: " + std::to_string(at) + " is outside the edit's 0.." +
                         std::to_string(plan.total - 1));
    }
    Options ratio;
    ratio.downsample_x = ratio.downsample_y = downsample;
    // The same ratio that RenderFor gives the effect, so the worlds below match its instance.
    const std::pair<int32_t, int32_t> size =
        Downsampled(edit_.frame.width, edit_.frame.height, ratio);
    const int32_t width = size.first, height = size.second;
    std::vector<size_t> showing;
    for (size_t k = 0; k < plan.items.size(); ++k) {
        const PlannedItem& p = plan.items[k];
        // Start included, end not. With item 0 on frames 0 to 99 and item 1 starting at 75, frames
        // 75 to 99 show both and frame 100 only item 1.
        if (p.start <= at && at < p.start + p.frames) showing.push_back(k);
    }
    minihost::Host& host = effect_.host();
    const Background none;
    const FrameOutput finish{FileDepth::k8, &none, false};
    const auto start = std::chrono::steady_clock::now();
    // The incoming clip is decoded while the outgoing one is.
    std::future<std::vector<uint8_t>> next;
    if (showing.size() == 2) {
        // The task refers to this function's variables. Should the decode below throw, the future
        // from std::async waits in its destructor for the task to end, so those references do not
        // dangle.
        next = std::async(std::launch::async, [&, k = showing[1]] {
            return ItemFrame(k, at - plan.items[k].start, width, height);
        });
    }
    std::vector<uint8_t> bytes =
        ItemFrame(showing[0], at - plan.items[showing[0]].start, width, height);
    minihost::World a(width, height, minihost::Depth::k8);
    if (showing.size() == 2) {
        // Transition k lies between items k and k + 1, so the outgoing item's index is the
        // transition's too.
        const size_t t = showing[0];
        // An exception from the other thread's decode is thrown again here.
        const std::vector<uint8_t> incoming = next.get();
        minihost::World b(width, height, minihost::Depth::k8);
        minihost::World out(width, height, minihost::Depth::k8);
        RawToWorld(bytes.data(), FrameFormat::kRgba8, a, host.pool());
        RawToWorld(incoming.data(), FrameFormat::kRgba8, b, host.pool());
        const std::shared_ptr<Wipe> r =
            RenderFor(current->transitions[t], plan.transitions[t].frames, downsample);
        // Instances are shared between requests, so frames of the same one are rendered one after
        // another.
        std::lock_guard lock(r->mutex);
        // The effect gets both its place within the transition and the place in the whole output:
        // with a start of 75, output frame 80 is the transition's frame 5.
        RenderTransitionFrame(host, *r->render, at - plan.transitions[t].start, at,
                              edit_.frame.rate, a, b, out);
        // The outgoing clip's buffer is reused for the result; its pixels are already in `a`.
        WorldToBytes(out, finish, false, bytes.data(), host.pool());
    } else if (!Opaque(bytes.data(), FrameFormat::kRgba8, bytes.size())) {
        // A still's clear pixels, over black as the encoder takes them.
        RawToWorld(bytes.data(), FrameFormat::kRgba8, a, host.pool());
        WorldToBytes(a, finish, false, bytes.data(), host.pool());
    }
    PreviewFrame result;
    // Taken before the PNG is encoded, so the time covers decoding and the effect but not
    // compression.
    result.render_time = std::chrono::steady_clock::now() - start;
    result.width = width;
    result.height = height;
    result.png = EncodePng(BytesToPicture(bytes, width, height), kPngCompression);
    return result;
}

// Writes the join command for the given plan and, where options cannot express it, the text of an
// edit file to go with it.
std::string EditSession::CommandJson(const Plan& plan) const {
    nlohmann::json out;
    const std::vector<TransitionSettings>& ts = plan.transitions;
    // Without transitions the test is not run at all, so ts[0] is not touched and the result is
    // true.
    const bool same = std::all_of(ts.begin(), ts.end(), [&](const auto& t) { return t == ts[0]; });
    // The command line has one set of transition options for the whole join, so differing
    // transitions need an edit file, as does an edit that came from one.
    const bool file = !options_.edit.empty() || !same;
    std::vector<std::string> args = {ProgramName(), "join"};
    if (file) {
        nlohmann::json edit;
        for (const EditItem& item : edit_.items) {
            nlohmann::json clip = {{"file", Absolute(item.path)}};
            if (item.still) {
                // A still is given by its length; a clip by its in and out points, each left out
                // when it is at the start or unset.
                clip["length"] = item.still_seconds;
            } else {
                if (item.in != 0) clip["in"] = item.in;
                if (item.out) clip["out"] = *item.out;
            }
            edit["clips"].push_back(clip);
        }
        for (const TransitionSettings& t : ts) {
            nlohmann::json j = {{"duration", t.duration}};
            // An ease or quality is written only when it is not the usual one, and an effect
            // setting only when given, which keeps the file short.
            if (!t.ease.linear) j["ease"] = EaseText(t.ease);
            for (const auto& [id, value] : t.settings) {
                const SettingRow* row = FindSetting(kSettingRows, id);
                if (row != nullptr && (row->places & kInEdit) != 0) j[row->name] = EditValue(value);
            }
            if (t.low_quality) j["quality"] = NameOf(kQualities, true);
            edit["transitions"].push_back(j);
        }
        // Indented by two spaces. The command names it edit.json, the name under which it has to
        // be saved.
        out["edit_file"] = edit.dump(2) + "\n";
        args.insert(args.end(), {"--edit", "edit.json"});
    } else {
        for (const EditItem& item : edit_.items) args.push_back(Absolute(item.path));
    }
    args.insert(args.end(), {"--output", "joined.mp4"});
    // With an edit file the transitions are already in it, so these options are only for the
    // command without one.
    if (!file && !ts.empty()) {
        const TransitionSettings& t = ts[0];
        args.insert(args.end(), {"--duration", FormatNumber(t.duration)});
        if (!t.ease.linear) args.insert(args.end(), {"--ease", EaseText(t.ease)});
        for (const auto& [id, value] : t.settings) {
            const SettingRow* row = FindSetting(kSettingRows, id);
            if (row == nullptr || (row->places & kInTool) == 0) continue;
            const std::string option = "--" + std::string(row->name);
            if (const bool* flag = std::get_if<bool>(&value)) {
                // A flag takes no value: true is the bare option, and false is left out.
                if (*flag) args.push_back(option);
            } else {
                args.insert(args.end(), {option, SettingText(value)});
            }
        }
        if (t.low_quality) args.insert(args.end(), {"--quality", NameOf(kQualities, true)});
    }
    // From here on, options of the whole join are repeated only if they were given or differ from
    // the default, so the command stays close to the one typed.
    if (options_.size_set) {
        args.insert(args.end(), {"--size", std::to_string(options_.width) + "x" +
                                               std::to_string(options_.height)});
    }
    if (options_.rate) args.insert(args.end(), {"--fps", edit_.frame.rate.Text()});
    if (options_.offset) args.insert(args.end(), {"--offset", FormatNumber(*options_.offset)});
    if (options_.still != Options{}.still) {
        args.insert(args.end(), {"--still", FormatNumber(options_.still)});
    }
    for (const std::string& a : EffectArguments(options_)) args.push_back(a);
    // An array of arguments, so paths with spaces need no quoting at this point.
    out["command"] = args;
    return out.dump();
}

// Reads a single snapshot, so the timings, the table and the command in one answer agree with each
// other even while a transition is being changed.
std::string EditSession::PlanJson() {
    const std::shared_ptr<const Plan> current = Current();
    const JoinPlan& plan = current->plan;
    nlohmann::json j;
    // The rate is sent as numerator and denominator, such as [30000, 1001], which loses nothing to
    // rounding.
    j["frame"] = {{"width", edit_.frame.width},
                  {"height", edit_.frame.height},
                  {"rate", {plan.rate.num, plan.rate.den}}};
    j["total"] = plan.total;
    j["eases"] = NamesOf(kEases);
    j["qualities"] = NamesOf(kQualities);
    for (size_t k = 0; k < edit_.items.size(); ++k) {
        const EditItem& item = edit_.items[k];
        j["items"].push_back({{"name", item.name},
                              {"file", std::filesystem::path(item.path).filename().string()},
                              {"still", item.still},
                              {"start", plan.items[k].start},
                              {"frames", plan.items[k].frames}});
    }
    // Parsed again so that it goes in as an array and not as one quoted string.
    j["settings"] = nlohmann::json::parse(controls_);
    // Set explicitly, since an edit without transitions would otherwise leave null where the page
    // gets a list.
    j["transitions"] = nlohmann::json::array();
    for (size_t k = 0; k < current->transitions.size(); ++k) {
        const TransitionSettings& t = current->transitions[k];
        nlohmann::json shown = {{"start", plan.transitions[k].start},
                                {"frames", plan.transitions[k].frames},
                                {"duration", t.duration},
                                {"ease", EaseText(t.ease)},
                                {"quality", NameOf(kQualities, t.low_quality)}};
        // A flag as set or by default; another setting as given, else "".
        for (const auto& [id, initial] : defaults_) {
            // The ids in defaults_ were taken from kSettingRows by the constructor, so the row is
            // found.
            const SettingRow* row = FindSetting(kSettingRows, id);
            const auto given = t.settings.find(id);
            if (std::holds_alternative<bool>(initial)) {
                shown[row->name] = EditValue(given != t.settings.end() ? given->second : initial);
            } else {
                // Empty text tells a setting left alone from one given the same value as its
                // default.
                shown[row->name] = given != t.settings.end() ? SettingText(given->second) : "";
            }
        }
        j["transitions"].push_back(shown);
    }
    j["table"] = PlanTable(plan, edit_.items, current->transitions) +
                 ColourReport(edit_.colours.output, edit_.items);
    const nlohmann::json command = nlohmann::json::parse(CommandJson(*current));
    j["command"] = command["command"];
    // Null when the command needs no edit file, so the key is present in either case.
    j["edit_file"] = command.contains("edit_file") ? command["edit_file"] : nlohmann::json();
    return j.dump() + "\n";
}

}  // namespace dravelin::tool
