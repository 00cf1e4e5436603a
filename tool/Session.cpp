/*
 * Turns the command's options into what one host render needs: a loaded effect, an input layer,
 * settings and parameter values. An Effect owns the host, and its NewInstance runs the set-up that
 * fills the instance's parameter definitions; the defaults, names and centre are read from those,
 * so an instance must come from there first. LoadLayer supplies the pixels along with their size
 * before downsampling, which the centre is worked out from. RenderPicture joins these: it sets the
 * parameters, renders into a new world and finishes the result over the background. Error codes
 * from the effect become Failures through EffectError.
 */
#include "tool/Session.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "host/Fixed.h"
#include "minihost/effect/EffectParams.h"
#include "tool/Compose.h"
#include "tool/Failure.h"
#include "tool/Finish.h"
#include "tool/ImageFiles.h"
#include "tool/OutputFile.h"
#include "tool/Testcard.h"

namespace dravelin::tool {

namespace {

// The three parameters the tool sets, as the effect should have defined them.
void CheckDefinitions(const minihost::Instance& instance) {
    const minihost::ParamStore& p = instance.params;
    // The count is tested first, so that with too few parameters the || stops before any
    // definition is looked up. The types matter because callers go on to read the union member
    // that belongs to each type.
    if (p.count() < kParamCount - 1 ||
        p.definition(kParamCompletion).param_type != PF_Param_FIX_SLIDER ||
        p.definition(kParamCenter).param_type != PF_Param_POINT ||
        p.definition(kParamReverse).param_type != PF_Param_CHECKBOX) {
        throw Failure("the effect did not define completion, centre and reverse parameters");
    }
}

// Rounds v to five decimals and reduces the fraction: 1.5 becomes 150000/100000, the gcd is 50000,
// and the result is 3/2. The numerator must fit 32 bits, so v has to stay below about 21474.
PF_RationalScale Rational(double v) {
    constexpr int32_t kDen = 100000;
    int32_t num = static_cast<int32_t>(std::lround(v * kDen));
    const int32_t g = std::gcd(num, kDen);
    return PF_RationalScale{num / g, static_cast<uint32_t>(kDen / g)};
}

// The centre is given at full resolution; the effect reads it in 16.16 fixed
// point at the layer's current one, which holds whole pixels -32768..32767.
double CenterAtRender(const Coordinate& c, int32_t full, int32_t downsample) {
    // The limits are scaled up to full resolution, so the message speaks in the units the user
    // typed: at a downsample of 2 they are -65536 and 65534.
    const double lo = -32768.0 * downsample;
    const double hi = 32767.0 * downsample;
    const double pixels = c.Pixels(full);
    // Written as a negated "inside" test so that a NaN, which fails both comparisons, is refused
    // too.
    if (!(pixels >= lo && pixels <= hi)) {
        std::string given = FormatNumber(c.value);
        if (c.percent) given += "% (" + FormatNumber(pixels) + " pixels)";
        throw UsageError("--center: " + given + " is outside " + FormatNumber(lo) + ".." +
                         FormatNumber(hi) + " pixels, the range the host holds" +
                         (downsample > 1 ? " at --downsample " + std::to_string(downsample) : ""));
    }
    // Divides as a double, so a centre at 1001 pixels with a downsample of 2 keeps its half:
    // 500.5.
    return pixels / downsample;
}

// The options' centre, else the effect's default: a point's defaults are
// percentages of the layer's size.
std::pair<Coordinate, Coordinate> CenterCoordinates(const minihost::Instance& instance,
                                                    const Options& options) {
    // Must come before the read of u.td, which holds a point only if the definition is one. Each
    // coordinate then falls back on its own, so x may come from the options and y from the effect.
    CheckDefinitions(instance);
    const PF_PointDef& point = instance.params.definition(kParamCenter).u.td;
    return {options.center_x.value_or(Coordinate{FromFixed(point.x_dephault), true}),
            options.center_y.value_or(Coordinate{FromFixed(point.y_dephault), true})};
}

}  // namespace

std::string CompanionPath(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without the binary's own location there is nothing to build on, so the bare name is returned
    // as a relative path.
    if (ec) {
        return file;
    }
    const std::filesystem::path beside = self.parent_path() / file;
    if (std::filesystem::exists(beside, ec)) {
        return beside.string();
    }
    // This path is returned without checking that it exists; a missing file shows up when the
    // caller opens it. lexically_normal folds ".." in the text alone, so "/a/bin/../lib" reads
    // "/a/lib" in messages.
    return (self.parent_path() / DRAVELIN_EFFECT_FROM_TOOL / file).lexically_normal().string();
}

std::string DefaultLibraryPath() { return CompanionPath("Dravelin.so"); }

std::string EffectError(PF_Err err, const std::string& during) {
    return "the effect returned error " + std::to_string(err) + " (" + minihost::ErrorName(err) +
           ") " + during;
}

Effect::Effect(const Options& options)
    : Effect(options.lib.empty() ? DefaultLibraryPath() : options.lib, options.threads) {}

Effect::Effect(const std::string& library_path, int threads)
    : threads_(static_cast<unsigned>(threads)) {
    // A runtime_error from loading is passed on as a Failure with the same text; other exception
    // types go through unchanged.
    try {
        host_ = std::make_unique<minihost::Host>(library_path, threads);
    } catch (const std::runtime_error& e) {
        throw Failure(e.what());
    }
}

minihost::Instance Effect::NewInstance(PF_OutData* out_data) {
    minihost::Instance instance;
    PF_OutData local{};
    PF_OutData* out = out_data != nullptr ? out_data : &local;
    if (PF_Err err = host_->Setup(instance, out)) {
        throw Failure(EffectError(err, "during set-up"));
    }
    // Reached only after a successful set-up, and overwritten by each one. Until the first,
    // frame_threads() stays at 1.
    threaded_ = (out->out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING) != 0;
    return instance;
}

std::vector<std::string> AboutLines(Effect& effect, minihost::Instance& instance) {
    PF_OutData about{};
    if (PF_Err err = effect.host().About(instance, &about)) {
        throw Failure(EffectError(err, "for the about text"));
    }
    // strnlen bounds the read to the array, in case the effect filled it without a terminating
    // zero.
    const std::string text(about.return_msg, strnlen(about.return_msg, sizeof about.return_msg));
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t cr = text.find('\r', start);
        // "A\rB" gives "A" and "B", and an empty text gives one empty line. On the last line cr is
        // npos; npos - start is still at least what remains, so substr takes the rest.
        lines.push_back(text.substr(start, cr - start));
        if (cr == std::string::npos) break;
        start = cr + 1;
    }
    return lines;
}

void CheckOutputIsNoInput(const std::string& output, const Options& options) {
    // A word (testcard, checker, a colour) names no file unless one of that
    // name is there, which the job would then not read; comparing it anyway
    // refuses only an output with no extension, which is refused anyway.
    CheckNotAnInput(output, {options.input, options.background});
}

Picture ReadInput(const Options& options, minihost::ThreadPool& pool) {
    return options.input == kTestcardName ? MakeTestcard(options.width, options.height, pool)
                                          : ReadImage(options.input, options.memory_limit);
}

namespace {

// Like the host, a downsampled layer's size is rounded up; in 64 bits, since
// a ratio may be as large as an int holds.
int32_t Downsampled(int32_t size, int32_t ratio) {
    // 1081 at a ratio of 2 gives (1081 + 1) / 2 = 541, and a side of 1 stays 1 at any ratio, so no
    // layer shrinks to nothing.
    return static_cast<int32_t>((int64_t{size} + ratio - 1) / ratio);
}

std::pair<int32_t, int32_t> Downsampled(int32_t width, int32_t height, const Options& options) {
    return {Downsampled(width, options.downsample_x), Downsampled(height, options.downsample_y)};
}

}  // namespace

Layer MakeLayer(const Picture& input, const Options& options, minihost::ThreadPool& pool) {
    const minihost::Depth depth = options.depth.value_or(DepthOf(input.samples));
    // The empty world only carries the depth until one branch below replaces it. The full size is
    // recorded from the input, not from the resized picture.
    Layer layer{minihost::World(0, 0, depth), input.width, input.height, SamplesOf(depth)};
    if (options.downsample_x > 1 || options.downsample_y > 1) {
        const auto [w, h] = Downsampled(input.width, input.height, options);
        layer.world = ToWorld(Resize(input, w, h), depth, pool);
    } else {
        layer.world = ToWorld(input, depth, pool);
    }
    return layer;
}

Layer LoadLayer(const Options& options, minihost::ThreadPool& pool) {
    return MakeLayer(ReadInput(options, pool), options, pool);
}

std::pair<int32_t, int32_t> LayerSize(const Options& options) {
    if (options.input == kTestcardName) {
        // Goes through the same rounding as MakeLayer, so the size given here matches the world
        // made later.
        return Downsampled(options.width, options.height, options);
    }
    const auto [width, height] = ImageSize(options.input, options.memory_limit);
    return Downsampled(width, height, options);
}

minihost::RenderSettings SettingsFor(const Options& options) {
    minihost::RenderSettings s;
    s.quality = options.low_quality ? PF_Quality_LOW : PF_Quality_HI;
    s.downsample_x = PF_RationalScale{1, static_cast<uint32_t>(options.downsample_x)};
    s.downsample_y = PF_RationalScale{1, static_cast<uint32_t>(options.downsample_y)};
    s.pixel_aspect_ratio = Rational(options.pixel_aspect);
    return s;
}

double DefaultCompletion(const minihost::Instance& instance) {
    CheckDefinitions(instance);
    return FromFixed(instance.params.definition(kParamCompletion).u.fd.dephault);
}

bool ReverseOf(const minihost::Instance& instance, const Options& options) {
    // The option can only switch reverse on: an effect that defaults to reversed stays so without
    // it.
    return options.reverse || DefaultReverse(instance);
}

double FrameTime(const minihost::RenderSettings& settings, int64_t frame) {
    // The cast comes first, so the product is formed in floating point. Frame 30 with a step of
    // 1001 and a scale of 30000 is at 1.001 s.
    return static_cast<double>(frame) * settings.time_step / settings.time_scale;
}

void KeyCompletion(minihost::Instance& instance, const minihost::RenderSettings& settings,
                   int64_t frames, double first, double last) {
    instance.params.SetKey(kParamCompletion, 0.0, {ToFixed(first), 0});
    // With a single frame, frames - 1 is 0 and the second key would land on the first one's time;
    // `last` is then unused.
    if (frames > 1) {
        instance.params.SetKey(kParamCompletion, FrameTime(settings, frames - 1),
                               {ToFixed(last), 0});
    }
}

bool DefaultReverse(const minihost::Instance& instance) {
    CheckDefinitions(instance);
    return instance.params.definition(kParamReverse).u.bd.dephault != 0;
}

ParameterNames NamesOf(const minihost::Instance& instance) {
    CheckDefinitions(instance);
    const minihost::ParamStore& p = instance.params;
    // A checkbox shows its label beside the box; its name may be empty.
    const PF_ParamDef& reverse = p.definition(kParamReverse);
    const char* label = reverse.u.bd.u.nameptr;
    // The label is used only when the name is empty and a label exists. The results are
    // std::string copies, so they do not depend on the definitions staying alive.
    return {p.definition(kParamCompletion).name, p.definition(kParamCenter).name,
            reverse.name[0] == '\0' && label != nullptr ? label : reverse.name};
}

std::pair<double, double> CenterOf(const minihost::Instance& instance, const Options& options,
                                   int32_t full_width, int32_t full_height) {
    // Unlike SetParameters, this neither divides by the downsample factors nor checks the host's
    // range.
    const auto [x, y] = CenterCoordinates(instance, options);
    return {x.Pixels(full_width), y.Pixels(full_height)};
}

void SetParameters(minihost::Instance& instance, const Options& options, const Layer& layer,
                   double completion, bool reverse) {
    const auto [x, y] = CenterCoordinates(instance, options);
    // Both centre conversions run before the call, so a UsageError from either leaves the
    // instance's parameters untouched.
    minihost::SetEffectParams(instance.params, completion,
                              CenterAtRender(x, layer.full_width, options.downsample_x),
                              CenterAtRender(y, layer.full_height, options.downsample_y), reverse);
}

Picture RenderPicture(Effect& effect, minihost::Instance& instance, Layer& layer,
                      const Options& options, const Background& background,
                      const minihost::InputTables* tables) {
    // value_or evaluates its argument even when a completion is given, so the definitions are
    // checked either way.
    SetParameters(instance, options, layer,
                  options.completion.value_or(DefaultCompletion(instance)),
                  ReverseOf(instance, options));
    // The output takes the downsampled world's size and depth, not the full size kept beside it.
    minihost::World output(layer.world.width(), layer.world.height(), layer.world.depth());
    if (PF_Err err = effect.host().Render(instance, SettingsFor(options), layer.world, output,
                                          nullptr, tables)) {
        throw Failure(EffectError(err, "while rendering"));
    }
    Picture picture;
    FinishPicture(effect.host().pool(), output, {layer.render_samples, &background}, picture);
    return picture;
}

}  // namespace dravelin::tool
