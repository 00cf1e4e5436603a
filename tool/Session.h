// What every picture command does before and around the host's render: load
// the effect into the stand-in host, prepare the input layer at the render's
// depth and resolution, and turn options into the host's settings and
// parameter values.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "minihost/Host.h"
#include "tool/Compose.h"
#include "tool/Options.h"
#include "tool/Pixels.h"

namespace dravelin::tool {

// A file that ships with the tool: beside the running binary (a build tree),
// else where an install puts it relative to the binary.
std::string CompanionPath(const std::string& file);
// The effect library the tool loads unless told otherwise.
std::string DefaultLibraryPath();

// One line naming an effect's error code and its meaning.
std::string EffectError(PF_Err err, const std::string& during);

// The effect library loaded into the stand-in host, as the host loads it.
class Effect {
public:
    // The library beside the tool unless options name one; the host renders
    // on options.threads threads.
    explicit Effect(const Options& options);
    explicit Effect(const std::string& library_path, int threads = 0);
    minihost::Host& host() { return *host_; }
    // A fresh instance whose parameters the effect itself defined.
    minihost::Instance NewInstance(PF_OutData* out_data = nullptr);
    // Whether the last set-up declared that frames may render at once.
    bool threaded() const { return threaded_; }
    // Threads for frames at once: options.threads, or one when the effect
    // renders only one frame at a time.
    unsigned frame_threads() const { return threaded_ ? threads_ : 1; }

private:
    std::unique_ptr<minihost::Host> host_;
    bool threaded_ = false;
    unsigned threads_ = 0;
};

// The effect's about text, split at its line breaks.
std::vector<std::string> AboutLines(Effect& effect, minihost::Instance& instance);

// The input layer as the host hands it to the effect.
struct Layer {
    minihost::World world;
    int32_t full_width = 0;  // before downsampling
    int32_t full_height = 0;
    Samples render_samples = Samples::k8;  // the file kind matching the depth
};

// Fails with one line when `output` names one of the files the job reads
// (the input, a background picture).
void CheckOutputIsNoInput(const std::string& output, const Options& options);
// The input file's picture, or the testcard drawn.
Picture ReadInput(const Options& options, minihost::ThreadPool& pool);
// The input scaled down by the downsample factors and converted to the
// render's depth.
Layer MakeLayer(const Picture& input, const Options& options, minihost::ThreadPool& pool);
// MakeLayer(ReadInput(options, pool), options, pool)
Layer LoadLayer(const Options& options, minihost::ThreadPool& pool);
// The size of the layer's world, from the input file's header (or the
// testcard's size) alone, before the input is read.
std::pair<int32_t, int32_t> LayerSize(const Options& options);

minihost::RenderSettings SettingsFor(const Options& options);

// Sets completion, centre and reverse as constants; unset options take the
// defaults the effect's own definitions give.
void SetParameters(minihost::Instance& instance, const Options& options, const Layer& layer,
                   double completion, bool reverse);
double DefaultCompletion(const minihost::Instance& instance);
bool DefaultReverse(const minihost::Instance& instance);
// --reverse, else the effect's own default.
bool ReverseOf(const minihost::Instance& instance, const Options& options);
// The host's time of a frame on the time line of `settings`: frame i at
// i * time_step / time_scale seconds.
double FrameTime(const minihost::RenderSettings& settings, int64_t frame);
// Keys completion at `first` on frame 0 and, when there are more frames, at
// `last` on frame frames - 1; the host interpolates between.
void KeyCompletion(minihost::Instance& instance, const minihost::RenderSettings& settings,
                   int64_t frames, double first, double last);
// The centre in full-resolution layer pixels: the options', else the
// effect's default.
std::pair<double, double> CenterOf(const minihost::Instance& instance, const Options& options,
                                   int32_t full_width, int32_t full_height);
// The names the effect gave its three parameters.
struct ParameterNames {
    std::string completion, center, reverse;
};
ParameterNames NamesOf(const minihost::Instance& instance);

// One frame as the render command makes it: the options' parameters set on
// the instance, rendered by the host and finished over the background.
// tables, if given, were made for layer.world.
Picture RenderPicture(Effect& effect, minihost::Instance& instance, Layer& layer,
                      const Options& options, const Background& background,
                      const minihost::InputTables* tables = nullptr);

}  // namespace dravelin::tool
