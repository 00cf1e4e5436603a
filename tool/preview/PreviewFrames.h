// What the preview renders: one input, loaded once, rendered at any
// completion, centre, quality and downsample ratio into PNG bytes. Renders
// may run at once from several threads, each on an instance of its own. And
// the effect's settings as a query gives them and the page shows them.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minihost/Host.h"
#include "tool/cli/Options.h"
#include "tool/image/Picture.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

// What the page's command lines start with: `dravelin` when that name on
// PATH is this very program, else its full path.
std::string ProgramName();
// What every command line needs to render as the preview does (--lib).
std::vector<std::string> EffectArguments(const Options& o);

// One setting as the page's control of it: its name, label, range or
// values, default and kind, as JSON. Its default is `given`'s, else the
// effect's (null: the row's).
std::string SettingJson(const SettingRow& row, const minihost::Instance* instance,
                        const GivenSettings& given, int32_t width, int32_t height);
// The row of `rows` named `key` that has all of `places`; null if none.
const SettingRow* SettingOfKey(SettingRows rows, std::string_view key, unsigned places);
// The effect's settings a query gives: each pair whose key names a row with
// `places`, read as its option is ("0" or "1" for a flag).
GivenSettings QuerySettings(const std::vector<std::pair<std::string, std::string>>& params,
                            SettingRows rows, unsigned places);

struct PreviewFrame {
    std::string png;
    int32_t width = 0, height = 0;
    std::chrono::duration<double> render_time{};  // the host's render alone
};

class PreviewFrames {
public:
    // How a downsampled layer is made from the input: MakeLayer, or a
    // stand-in of a test's.
    using LayerMaker = std::function<Layer(const Picture& input, const Options& frame,
                                           minihost::ThreadPool& pool)>;

    // Loads the effect and the input of `options`; fails as the render command does.
    explicit PreviewFrames(const Options& options, LayerMaker make_layer = MakeLayer);

    const Options& options() const { return options_; }
    int32_t width() const { return input_.width; }
    int32_t height() const { return input_.height; }

    // One frame at the settings of `frame` (completion, centre, reverse,
    // quality, downsample, background); everything else is the input's.
    // nullopt when give_up, asked between the layer, the render and the
    // encoding, says the frame is no longer wanted.
    std::optional<PreviewFrame> Render(const Options& frame,
                                       const std::function<bool()>& give_up = {});

    // The input, the parameters with their ranges and defaults, and the
    // about text, as JSON.
    const std::string& InfoJson() const { return info_; }

private:
    // A scaled layer and the sampler's tables of it, which keep it alive.
    struct LayerTables {
        LayerTables(minihost::Host& host, std::shared_ptr<Layer> scaled)
            : layer(std::move(scaled)), tables(host, layer->world) {}
        std::shared_ptr<Layer> layer;
        const minihost::InputTables tables;
    };

    std::shared_ptr<LayerTables> LayerFor(const Options& frame);
    minihost::Instance TakeInstance();
    void GiveBack(minihost::Instance instance);
    std::string MakeInfo();

    Options options_;
    LayerMaker make_layer_;
    Effect effect_;
    Picture input_;
    std::string info_;

    std::mutex mutex_;
    int rendering_ = 0;
    std::vector<minihost::Instance> idle_;
    // Scaled layers by downsample ratio, the most recently used last. A
    // layer is made outside the lock: frames of other ratios go on
    // meanwhile, and those of the same ratio wait for the one being made.
    using LayerKey = std::pair<int32_t, int32_t>;
    std::vector<std::pair<LayerKey, std::shared_future<std::shared_ptr<Layer>>>> layers_;
    // Of the layer last asked for only: a drag renders many frames of one
    // ratio, and the memory stays that of one set of tables.
    std::shared_ptr<LayerTables> tables_;
};

}  // namespace dravelin::tool
