/*
 * Renders single preview frames to PNG from one loaded input and describes that input and its
 * parameters as JSON. A render counts itself in, gets the scaled layer and tables for its
 * downsample ratio, borrows an effect instance, renders, gives the instance back and encodes.
 * Layers, tables, idle instances and the count of running renders are shared under one mutex,
 * while scaling, rendering and encoding run outside it. The free functions turn settings into JSON
 * and query pairs into settings.
 */
#include "tool/preview/PreviewFrames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tool/base/BackgroundName.h"
#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/composite/Background.h"
#include "tool/frames/RenderPicture.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/session/About.h"
#include "tool/session/Parameters.h"

namespace dravelin::tool {

namespace {

// Scaled layers kept for other downsample ratios; a drag uses one or two.
constexpr size_t kKeptLayers = 4;
// Fast zlib level: a frame is encoded to be looked at once, not stored.
constexpr int kPngCompression = 1;

std::string Json(const std::string& text) {
    std::string s = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            s += escaped;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

std::string Json(double v) {
    char text[32];
    // 17 significant digits bring a double back exactly: 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string Json(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) s += ',';
        s += Json(items[i]);
    }
    return s + "]";
}

// What a render command line needs to read the same input.
std::vector<std::string> InputArguments(const Options& o) {
    const Options defaults;
    // An input file wins over a size. Its path is made absolute because the command may be run
    // from another directory.
    if (!o.input.empty()) {
        return {"--input", std::filesystem::absolute(o.input).string()};
    }
    if (o.width != defaults.width || o.height != defaults.height) {
        return {"--size", std::to_string(o.width) + "x" + std::to_string(o.height)};
    }
    return {};
}

// A setting the effect lists: its label and default as the effect defined
// them; another, the row's.
std::string LabelOf(const SettingRow& row, const minihost::Instance* instance) {
    return instance != nullptr && HostIndex(kSettingRows, row.id) >= 0 ? NameOf(*instance, row)
                                                                       : row.label;
}

SettingInput DefaultFor(const SettingRow& row, const minihost::Instance* instance) {
    if (instance != nullptr && HostIndex(kSettingRows, row.id) >= 0) {
        return DefaultOf(*instance, row);
    }
    // The type returned here, double, Point or bool, picks the branch SettingJson writes, so it
    // must fit the row's kind.
    switch (row.kind) {
        case SettingKind::kFraction:
            return row.initial;
        case SettingKind::kPoint:
            return Point{{row.initial * 100, true}, {row.initial * 100, true}};
        case SettingKind::kFlag:
            break;
    }
    return row.initial >= 0.5;
}

}  // namespace

std::string SettingJson(const SettingRow& row, const minihost::Instance* instance,
                        const GivenSettings& given, int32_t width, int32_t height) {
    const auto it = given.find(row.id);
    const SettingInput value = it != given.end() ? it->second : DefaultFor(row, instance);
    std::string s = "{\"name\":" + Json(row.name) + ",\"label\":" + Json(LabelOf(row, instance));
    // A point goes out in pixels of the input, x against width and y against height; unlike a
    // fraction it gets no min or max.
    if (const Point* p = std::get_if<Point>(&value)) {
        s += ",\"unit\":\"full-resolution layer pixels\",\"default\":[" + Json(p->x.Pixels(width)) +
             "," + Json(p->y.Pixels(height)) + "],\"kind\":\"point\"";
    } else if (const double* v = std::get_if<double>(&value)) {
        s += ",\"min\":" + Json(row.min) + ",\"max\":" + Json(row.max) +
             ",\"default\":" + Json(*v) + ",\"kind\":\"fraction\"";
    } else {
        s += std::string(",\"values\":[0,1],\"default\":") + (std::get<bool>(value) ? "1" : "0") +
             ",\"kind\":\"flag\"";
    }
    s += std::string(",\"option\":") + ((row.places & kInTool) != 0 ? "true" : "false");
    return s + ",\"help\":" + Json(row.help) + "}";
}

const SettingRow* SettingOfKey(SettingRows rows, std::string_view key, unsigned places) {
    for (const SettingRow& row : rows) {
        // Every bit of places must be set in the row, not just one of them: asked for 3, a row
        // with 1 is passed over.
        if ((row.places & places) == places && key == row.name) return &row;
    }
    return nullptr;
}

GivenSettings QuerySettings(const std::vector<std::pair<std::string, std::string>>& params,
                            SettingRows rows, unsigned places) {
    GivenSettings settings;
    for (const auto& [key, value] : params) {
        const SettingRow* row = SettingOfKey(rows, key, places);
        // Keys of no such row are left to the caller, as quality is to FrameOptions. Of a repeated
        // key the last would win, so FrameOptions refuses repeats first.
        if (row == nullptr) continue;
        // A flag's error names the key, as the query spells it; a value's the
        // option, as the command line does.
        settings[row->id] =
            ParseSetting(*row, value, row->kind == SettingKind::kFlag ? key : "--" + key);
    }
    return settings;
}

std::string ProgramName() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "dravelin";
    try {
        // The dravelin on PATH may be another file; the short name is used only if both are one.
        // If none is found, the Failure leads to the full path below.
        if (std::filesystem::equivalent(FindProgram("dravelin"), self, ec)) return "dravelin";
    } catch (const Failure&) {
    }
    return self.string();
}

std::vector<std::string> EffectArguments(const Options& o) {
    std::vector<std::string> args;
    const Options defaults;
    if (!o.lib.empty()) {
        args.insert(args.end(), {"--lib", std::filesystem::absolute(o.lib).string()});
    }
    return args;
}

PreviewFrames::PreviewFrames(const Options& options, LayerMaker make_layer)
    : options_(options),
      make_layer_(std::move(make_layer)),
      effect_(options),
      input_(ReadInput(options, effect_.host().pool())) {
    // MakeInfo reads effect_ and input_, so it runs once both are built. The text stays unchanged
    // from here on, which lets InfoJson return a reference without the lock.
    info_ = MakeInfo();
}

// The first caller for a ratio puts a future in layers_ under the lock and then makes the layer
// without it; later callers find that future and wait in get().
std::shared_ptr<PreviewFrames::LayerTables> PreviewFrames::LayerFor(const Options& frame) {
    const LayerKey key{frame.downsample_x, frame.downsample_y};
    std::shared_future<std::shared_ptr<Layer>> pending;
    std::promise<std::shared_ptr<Layer>> made;
    bool make = false;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(layers_.begin(), layers_.end(),
                                  [&](const auto& entry) { return entry.first == key; });
        if (found != layers_.end()) {
            pending = found->second;
            // Taken out here and added at the end below, which keeps the order of use. With ratios
            // 1, 2, 3, 4 kept, asking for 2 gives 1, 3, 4, 2, and a new ratio then drops 1.
            layers_.erase(found);
        } else {
            pending = made.get_future().share();
            make = true;
            if (layers_.size() >= kKeptLayers) layers_.erase(layers_.begin());
        }
        layers_.emplace_back(key, pending);
    }
    if (make) {
        try {
            made.set_value(
                std::make_shared<Layer>(make_layer_(input_, frame, effect_.host().pool())));
        } catch (...) {
            // Wakes those who wait on this future; get() below throws the same error in them and
            // in this caller.
            made.set_exception(std::current_exception());
            // The next request for this ratio tries again.
            std::lock_guard lock(mutex_);
            std::erase_if(layers_, [&](const auto& entry) { return entry.first == key; });
        }
    }
    const std::shared_ptr<Layer> layer = pending.get();
    std::lock_guard lock(mutex_);
    // Compared by layer and not by ratio, so a layer made anew gets new tables. Renders still
    // using the old tables hold them through their own pointer.
    if (tables_ == nullptr || tables_->layer != layer) {
        tables_ = std::make_shared<LayerTables>(effect_.host(), layer);
    }
    return tables_;
}

minihost::Instance PreviewFrames::TakeInstance() {
    std::lock_guard lock(mutex_);
    // Instances are made on demand, so there are never more idle ones than renders have run at
    // once.
    if (idle_.empty()) return effect_.NewInstance();
    minihost::Instance instance = std::move(idle_.back());
    idle_.pop_back();
    return instance;
}

void PreviewFrames::GiveBack(minihost::Instance instance) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(instance));
}

std::optional<PreviewFrame> PreviewFrames::Render(const Options& frame,
                                                  const std::function<bool()>& give_up) {
    const auto wanted = [&] { return !give_up || !give_up(); };
    {
        std::lock_guard lock(mutex_);
        // Counted before the first step that can fail, right ahead of rest, whose destructor
        // counts it out on each way out.
        ++rendering_;
    }
    // Once no render runs, the table store gives back what it kept for
    // tables to come: between frames the tables in use are all the preview
    // needs. Destroyed after this render's tables, which may be the last
    // of a ratio given up.
    struct Rest {
        PreviewFrames* frames;
        ~Rest() {
            bool idle = false;
            {
                std::lock_guard lock(frames->mutex_);
                idle = --frames->rendering_ == 0;
            }
            if (idle) frames->effect_.host().table_store().Release();
        }
    } rest{this};
    const std::shared_ptr<LayerTables> input = LayerFor(frame);
    if (!wanted()) return std::nullopt;
    // FrameOptions lets only words through, but a query without a background keeps the preview's
    // own, which may be a file.
    if (frame.background.kind == Background::Kind::kFile) {
        throw UsageError("background '" + frame.background.text + "' is not " + BackgroundWords());
    }
    const Background background = BackgroundOf(frame.background);
    minihost::Instance instance = TakeInstance();
    PreviewFrame result;
    const auto start = std::chrono::steady_clock::now();
    const Picture picture =
        RenderPicture(effect_, instance, *input->layer, frame, background, &input->tables);
    result.render_time = std::chrono::steady_clock::now() - start;
    // Only after a render that succeeded: a failed one's instance is dropped.
    GiveBack(std::move(instance));
    // Asked after GiveBack, so a frame given up here still leaves its instance for the next.
    if (!wanted()) return std::nullopt;
    result.width = picture.width;
    result.height = picture.height;
    result.png = EncodePng(picture, kPngCompression);
    return result;
}

std::string PreviewFrames::MakeInfo() {
    minihost::Instance instance = effect_.NewInstance();
    const Options defaults;
    std::string s = "{";
    s += "\"input\":{\"name\":" + Json(options_.input.empty() ? kTestcardName : options_.input) +
         ",\"width\":" + std::to_string(input_.width) +
         ",\"height\":" + std::to_string(input_.height) + ",\"fps\":" + Json(defaults.fps) + "},";
    s += "\"parameters\":[";
    for (const SettingRow& row : kSettingRows) {
        if ((row.places & kInPreview) != 0) {
            // Each setting can end in a comma since quality, downsample and background always
            // follow it in the array.
            s += SettingJson(row, &instance, options_.settings, input_.width, input_.height) + ",";
        }
    }
    s += "{\"name\":\"quality\",\"values\":" + Json(NamesOf(kQualities)) +
         ",\"default\":" + Json(NameOf(kQualities, defaults.low_quality)) + "},";
    s += "{\"name\":\"downsample\",\"min\":1,\"default\":1},";
    s += "{\"name\":\"background\",\"values\":" + Json(BackgroundChoices()) +
         ",\"default\":" + Json(options_.background.text) + "}],";
    s += "\"about\":" + Json(AboutLines(effect_, instance)) + ",";
    s += "\"program\":" + Json(ProgramName()) + ",";
    s += "\"input_arguments\":" + Json(InputArguments(options_)) + ",";
    s += "\"effect_arguments\":" + Json(EffectArguments(options_));
    return s + "}\n";
}

}  // namespace dravelin::tool
