// dravelin sheet: the transition at 0, 10, ... 100 %, forward and reverse, on
// one labelled picture.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pixel/Over.h"
#include "tool/base/Failure.h"
#include "tool/base/MemoryLimit.h"
#include "tool/commands/Commands.h"
#include "tool/composite/Background.h"
#include "tool/frames/Frames.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/image/Font.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/imageio/Resize.h"
#include "tool/session/BackgroundFile.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"
#include "tool/session/Parameters.h"
#include "tool/session/RenderSettings.h"

namespace dravelin::tool {

namespace {

constexpr int kSteps = 11;  // 0 % to 100 % in tens
constexpr float kPaper[4] = {0.13f, 0.13f, 0.13f, 1.0f};
constexpr float kInk[4] = {0.9f, 0.9f, 0.9f, 1.0f};

// Pixel geometry of the sheet: a label column on the left, a header strip on top, then two rows of
// kSteps tiles. TileX puts a margin before the first column too, which width() allows for. With
// tile_w 160 and margin 10, the last tile spans label_w + 1710 to label_w + 1870, 10 short of
// width().
struct Layout {
    int tile_w, tile_h, margin, scale, label_w, header_h;
    int width() const { return label_w + kSteps * (tile_w + margin) + margin; }
    int height() const { return header_h + 2 * (tile_h + margin); }
    int TileX(int column) const { return label_w + margin + column * (tile_w + margin); }
    int TileY(int row) const { return header_h + row * (tile_h + margin); }
};

Layout MakeLayout(const Options& options, int32_t layer_w, int32_t layer_h) {
    Layout l{};
    l.tile_w = options.tile;
    // Shown as it would look: non-square pixels are stretched.
    l.tile_h =
        std::max(1, static_cast<int>(std::lround(options.tile * static_cast<double>(layer_h) /
                                                 (layer_w * options.pixel_aspect))));
    // Integer division keeps the font scale whole: tiles under 200 pixels wide get 1, a 250-pixel
    // tile gets 2.
    l.scale = std::max(1, options.tile / 100);
    l.margin = std::max(4, options.tile / 16);
    // Sized from REVERSE alone, so FORWARD must be no wider to keep its margins.
    l.label_w = TextWidth("REVERSE", l.scale) + 2 * l.margin;
    l.header_h = kGlyphHeight * l.scale + 2 * l.margin;
    return l;
}

// Blends the tile over what the sheet already holds, so the paper shows through clear pixels.
// Nothing is clipped: the tile must fit at x0, y0.
void Paste(Picture& sheet, const Picture& tile, int x0, int y0) {
    for (int32_t y = 0; y < tile.height; ++y) {
        for (int32_t x = 0; x < tile.width; ++x) {
            float* d = sheet.pixel(x0 + x, y0 + y);
            pixel::OverFloat(tile.pixel(x, y), d, d);
        }
    }
}

// The options a tile renders with: at the host's largest downsample ratio
// that keeps the layer at least as large as a tile, as a host's preview
// renders a small view, unless the command line asks for a larger one. A
// tile is then a small resize of that render, not a filter over a whole
// frame.
Options TileOptions(const Options& options, const Layout& l) {
    Options full = options;
    // Measured at ratio 1, so that a ratio from the command line does not shrink the size the
    // division starts from.
    full.downsample_x = full.downsample_y = 1;
    const auto [w, h] = LayerSize(full);
    // A 1920x1080 layer with 160x90 tiles gives min(12, 12) = 12. A layer smaller than a tile
    // gives 0, which is raised to 1.
    const int32_t ratio = std::max(1, std::min(w / l.tile_w, h / l.tile_h));
    Options tile = options;
    tile.downsample_x = std::max(options.downsample_x, ratio);
    tile.downsample_y = std::max(options.downsample_y, ratio);
    return tile;
}

// A sheet as one value, every check of its input done: its layout, the
// options its tiles render with and the background they are laid over.
struct SheetJob {
    Options options;  // the tiles'
    Layout layout;
    Background background;
};

SheetJob PlanSheet(const Options& user_options) {
    CheckImageFormat(user_options.output);
    CheckOutputIsNoInput(user_options.output, user_options);
    const auto [layer_w, layer_h] = LayerSize(user_options);
    const Layout l = MakeLayout(user_options, layer_w, layer_h);
    CheckPictureMemory("sheet " + user_options.output, l.width(), l.height(),
                       user_options.memory_limit);
    SheetJob job{TileOptions(user_options, l), l, {}};
    job.background =
        LoadBackground(job.options.background, l.tile_w, l.tile_h, job.options.memory_limit);
    return job;
}

// The sheet's paper with its labels: the completion over each column, the
// direction beside each row.
Picture BlankSheet(const Layout& l) {
    Picture sheet(l.width(), l.height(), FileDepth::kFloat);
    for (size_t i = 0; i < sheet.rgba.size(); ++i) sheet.rgba[i] = kPaper[i % 4];
    for (int step = 0; step < kSteps; ++step) {
        const std::string label = std::to_string(step * 10) + "%";
        DrawText(sheet, l.TileX(step) + (l.tile_w - TextWidth(label, l.scale)) / 2, l.margin, label,
                 l.scale, kInk);
    }
    const char* rows[2] = {"FORWARD", "REVERSE"};
    for (int row = 0; row < 2; ++row) {
        DrawText(sheet, l.margin, l.TileY(row) + (l.tile_h - kGlyphHeight * l.scale) / 2, rows[row],
                 l.scale, kInk);
    }
    return sheet;
}

// Renders every tile, forward and reverse at each step, onto the sheet.
void RenderTiles(const SheetJob& job, Picture& sheet) {
    const Options& options = job.options;
    const Layout& l = job.layout;
    Effect effect(options);
    Layer layer = LoadLayer(options, effect.host().pool());
    std::vector<minihost::Instance> instances;
    instances.reserve(2 * kSteps);
    const minihost::RenderSettings settings = SettingsFor(options);
    PF_OutData setup{};  // the last set-up's answer
    for (int row = 0; row < 2; ++row) {
        for (int step = 0; step < kSteps; ++step) {
            setup = PF_OutData{};
            instances.push_back(effect.NewInstance(&setup));
            SetParameters(instances.back(), options, layer,
                          {{kIdCompletion, step / 10.0}, {kIdReverse, row == 1}});
        }
    }
    Progress progress(static_cast<int>(instances.size()), Progress::OnTerminal());
    const minihost::World& input = layer.world;
    // Every tile renders the same layer, so one tile's tables serve the rest.
    const minihost::InputTables tables(effect.host(), layer.world);
    const FramePlan plan = PlanFrames(instances.size(), effect.FrameThreads(setup),
                                      static_cast<size_t>(input.rowbytes()) * input.height() +
                                          static_cast<size_t>(input.width()) * input.height() * 16,
                                      false);
    struct Slot {
        minihost::World world;
        Picture picture;
    };
    std::vector<Slot> slots;
    for (size_t s = 0; s < plan.slots; ++s) {
        slots.push_back({minihost::World(input.width(), input.height(), input.depth()), {}});
    }
    const Background none;
    const FrameOutput finish{FileDepth::kFloat, &none, true};
    FrameStages stages;
    stages.render = [&](size_t i, size_t s) {
        if (PF_Err err = effect.host().Render(instances[i], settings, layer.world, slots[s].world,
                                              nullptr, &tables)) {
            throw Failure(EffectError(err, "while rendering tile " + std::to_string(i)));
        }
        WorldToPicture(slots[s].world, finish, slots[s].picture, effect.host().pool());
    };
    // Tiles land in separate parts of the sheet, so workers paste unlocked.
    stages.write = [&](size_t i, size_t s) {
        const Picture tile =
            OverBackground(Resize(slots[s].picture, l.tile_w, l.tile_h), job.background);
        const int row = static_cast<int>(i) / kSteps;
        const int step = static_cast<int>(i) % kSteps;
        Paste(sheet, tile, l.TileX(step), l.TileY(row));
    };
    RunFrames(plan, stages, progress);
}

}  // namespace

int RunSheet(const Options& options) {
    const SheetJob job = PlanSheet(options);
    Picture sheet = BlankSheet(job.layout);
    RenderTiles(job, sheet);
    WriteImage(job.options.output, Convert(sheet, FileDepth::k8));
    return 0;
}

}  // namespace dravelin::tool
