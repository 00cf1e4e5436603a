// libFuzzer target over the tool's parsers: what a user types, what ffprobe
// prints, up to the join's plan, and what a browser asks the preview.
// Nothing here runs a program, opens a socket or writes a file: only the
// parsing and planning functions and the preview's request handler are
// called, never a command's Run.
//
// Input layout, mirrored by tool_seeds.py: the first byte %3 picks the part, the
// rest is split at NUL bytes into pieces.
//   0 command line: piece 0 is the command's word (a known one when it is a
//     single byte: that byte %7 picks render, sequence, sheet, info,
//     preview, join or --help), the other pieces are its arguments.
//   1 join plan: the pieces up to the first that starts with "--" (at most
//     8) are ffprobe's flat output for each clip, the others are options of
//     `dravelin join clip0.mp4 clip1.mp4 ... --output o.mp4`, which the plan
//     takes as the join command does.
//   2 the preview: piece 0 is a request's method, piece 1 its target, the
//     other pieces its header lines, answered by the server's handler over
//     a 64x36 testcard.
//
// After each input it checks what the tool relies on: a parser either
// returns values inside the limits it documents or throws the tool's one
// Failure (a usage one for the command line) with a message; a join plan
// keeps every part inside the join, and each placement fits its frame; the
// testcard's layer and the host's ratios follow from the options.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "params/SettingRows.h"
#include "pixel/Limits.h"
#include "tool/base/Failure.h"
#include "tool/base/Text.h"
#include "tool/cli/Options.h"
#include "tool/commands/JoinPlan.h"
#include "tool/imageio/ImageCodec.h"
#include "tool/media/Probe.h"
#include "tool/media/RawFrames.h"
#include "tool/preview/PreviewFrames.h"
#include "tool/preview/PreviewServer.h"
#include "tool/session/Layer.h"
#include "tool/session/RenderSettings.h"

namespace {

namespace t = dravelin::tool;
constexpr int32_t kSide = dravelin::pixel::kMaxLayerSide;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "dravelin_tool_fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

std::vector<std::string> Pieces(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    return pieces;
}

// A failure the tool reports is a message of its kind; anything else that
// escapes a parser would reach the user as a stray exception.
template <typename F>
bool Refused(F&& f, t::FailureKind kind, const char* where) {
    try {
        f();
        return false;
    } catch (const t::Failure& e) {
        if (e.kind() != kind)
            Fail("a failure of the wrong kind", std::string(where) + ": " + e.what());
        if (e.what()[0] == '\0') Fail("a failure without a message", where);
        return true;
    } catch (const std::exception& e) {
        Fail("an exception that is not a Failure", std::string(where) + ": " + e.what());
    }
}

bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }

void CheckOptions(const t::Options& o) {
    const auto check = [](bool ok, const char* what) {
        if (!ok) Fail("an option outside its limits", what);
    };
    check(Within(o.width, 1, kSide) && Within(o.height, 1, kSide), "--size");
    for (const auto& [id, value] : o.settings) {
        const dravelin::SettingRow* row = dravelin::FindSetting(dravelin::kSettingRows, id);
        check(row != nullptr, "a setting without a row");
        if (const double* v = std::get_if<double>(&value)) {
            check(Within(*v, row->min, row->max), row->name);
        } else if (const t::Point* p = std::get_if<t::Point>(&value)) {
            check(std::isfinite(p->x.value) && std::isfinite(p->y.value), row->name);
        }
    }
    check(o.downsample_x >= 1 && o.downsample_y >= 1, "--downsample");
    check(Within(o.pixel_aspect, 0.01, 100), "--pixel-aspect");
    check(Within(o.threads, 0, 1024), "--threads");
    check(Within(o.frames, 1, 1000000), "--frames");
    check(Within(o.fps, 0.01, 1000), "--fps");
    check(Within(o.from, 0, 1) && Within(o.to, 0, 1), "--from, --to");
    check(o.range_first.has_value() == o.range_last.has_value(), "--range");
    check(!o.range_first || (*o.range_first >= 0 && *o.range_last >= *o.range_first), "--range");
    check(Within(o.tile, 16, 4096), "--tile");
    check(Within(o.port, 0, 65535), "--port");
    check(o.memory_limit >= uint64_t{1} << 20 && o.memory_limit <= uint64_t{1} << 60,
          "--memory-limit");
    check(std::isfinite(o.duration) && o.duration >= 0, "--duration");  // 0 cuts
    check(!o.offset || (std::isfinite(*o.offset) && *o.offset >= 0), "--offset");
    const bool join = o.command == t::Command::kJoin;
    check(!join || (o.edit.empty() ? o.clips.size() >= 2 : o.clips.empty()), "join's clips");
    check(!join || !o.offset || o.clips.size() == 2, "join's --offset");
    check(o.command != t::Command::kJoin || o.depth != minihost::Depth::kFloat, "join's --depth");
    check(o.command == t::Command::kInfo || o.command == t::Command::kPreview ||
              (join && o.dry_run) || !o.output.empty(),
          "--output");
}

void CommandLine(std::vector<std::string> args) {
    static const char* const kWords[] = {"render",  "sequence", "sheet", "info",
                                         "preview", "join",     "--help"};
    if (args[0].size() == 1) {
        args[0] = kWords[static_cast<unsigned char>(args[0][0]) % 7];
    }
    t::Invocation inv;
    if (Refused([&] { inv = t::ParseCommandLine(args); }, t::FailureKind::kUsage, "command line")) {
        return;
    }
    if (!inv.text.empty()) return;
    const t::Options& o = inv.options;
    CheckOptions(o);
    // What the options make of the built-in testcard, which needs no file.
    if (!o.input.empty()) return;
    if (Refused([&] { t::CheckPictureSize("testcard", o.width, o.height, o.memory_limit); },
                t::FailureKind::kRuntime, "picture size")) {
        return;
    }
    const auto [w, h] = t::LayerSize(o);
    if (w < 1 || h < 1 || w > o.width || h > o.height)
        Fail("a downsampled layer size", std::to_string(w) + "x" + std::to_string(h));
    const minihost::RenderSettings s = t::SettingsFor(o);
    if (s.downsample_x.num != 1 || s.downsample_x.den < 1 || s.downsample_y.num != 1 ||
        s.downsample_y.den < 1 || s.pixel_aspect_ratio.num < 1 || s.pixel_aspect_ratio.den < 1) {
        Fail("render settings outside the host's ratios");
    }
}

void CheckClip(const t::ClipInfo& c, const std::string& name) {
    const auto check = [&](bool ok, const char* what) {
        if (!ok) Fail("a probed clip outside the limits", name + ": " + what);
    };
    check(Within(c.width, 1, kSide) && Within(c.height, 1, kSide), "size");
    check(c.rate.num > 0 && c.rate.den > 0, "rate");
    check(c.pixel_aspect.num > 0 && c.pixel_aspect.den > 0, "pixel aspect");
    check(std::isfinite(c.seconds), "length");
    check(!c.has_audio || c.sample_rate > 0, "sample rate");
}

// The leading pieces that are no option, each as a clip's probe: the clips,
// or none when fewer than two probe.
std::vector<t::EditItem> ProbedClips(const std::vector<std::string>& pieces) {
    constexpr size_t kMaxClips = 8;
    size_t n = 0;
    while (n < pieces.size() && n < kMaxClips && pieces[n].rfind("--", 0) != 0) ++n;
    if (n < 2) return {};
    std::vector<t::EditItem> items(n);
    for (size_t k = 0; k < n; ++k) {
        t::EditItem& item = items[k];
        item.path = "clip" + std::to_string(k) + ".mp4";
        item.name = item.path;
        if (Refused([&] { item.info = t::ParseProbe(pieces[k], item.path); },
                    t::FailureKind::kRuntime, "probe")) {
            return {};
        }
        CheckClip(item.info, item.path);
    }
    return items;
}

// The transitions as the join command makes them from its options, or none
// when the options refuse.
std::optional<t::TransitionSettings> CommonTransition(const t::Options& o) {
    t::TransitionSettings common;
    common.duration = o.duration;
    common.ease = o.ease;
    common.settings = o.settings;
    common.low_quality = o.low_quality;
    common.name = "--duration " + t::FormatNumber(o.duration);
    return common;
}

// Every item and transition of the plan inside the join.
void CheckPlan(const t::JoinPlan& plan, size_t n) {
    if (plan.items.size() != n || plan.transitions.size() != n - 1 || plan.total < 1) {
        Fail("a join plan without its items");
    }
    for (const auto& part : plan.items) {
        if (part.start < 0 || part.frames < 0 || part.first < 0 ||
            part.start > plan.total - part.frames) {
            Fail("a planned item outside the join");
        }
    }
    for (const auto& part : plan.transitions) {
        if (part.start < 0 || part.frames < 0 || part.start > plan.total - part.frames) {
            Fail("a planned transition outside the join");
        }
    }
}

// Each clip placed inside the output's frame and decoded to it, and the sound
// mixed from the clips that have it into two tracks of one length.
void CheckPictureAndSound(const t::JoinPlan& plan, const std::vector<t::EditItem>& items,
                          const t::ClipInfo& frame, const t::Options& o) {
    const t::FrameFormat format =
        o.depth == minihost::Depth::k16 ? t::FrameFormat::kRgba16 : t::FrameFormat::kRgba8;
    if (t::FrameBytes(format, frame.width, frame.height) == 0) Fail("a frame of no bytes");
    bool sound = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const t::Placement p = t::FitInside(frame, items[k].info);
        if (p.width < 1 || p.height < 1 || p.x < 0 || p.y < 0 || p.x + p.width > frame.width ||
            p.y + p.height > frame.height) {
            Fail("a placement outside the output's frame");
        }
        t::DecoderArgs(items[k].path, items[k].info, frame, format, plan.items[k].frames,
                       items[k].in);
        sound = sound || items[k].info.has_audio;
    }
    const t::SoundMix mix = t::MixSound(
        plan, items, o.linear_audio ? t::AudioCurve::kLinear : t::AudioCurve::kEqualPower);
    if (mix.empty() == sound) Fail("the mix and the clips' sound disagree");
    if (!mix.empty()) {
        int64_t lengths[2] = {0, 0};
        for (int track = 0; track < 2; ++track) {
            for (const t::SoundPiece& piece : mix.tracks[track]) {
                if (piece.samples < 0) Fail("a piece of sound of fewer than no samples");
                lengths[track] += piece.samples;
            }
        }
        if (lengths[0] != lengths[1]) Fail("the two tracks of sound differ in length");
    }
}

void JoinPlan(const std::vector<std::string>& pieces) {
    const std::vector<t::EditItem> items = ProbedClips(pieces);
    const size_t n = items.size();
    if (n < 2) return;
    std::vector<std::string> args = {"join"};
    for (const t::EditItem& item : items) args.push_back(item.path);
    args.insert(args.end(), {"--output", "o.mp4"});
    args.insert(args.end(), pieces.begin() + static_cast<std::ptrdiff_t>(n), pieces.end());
    t::Invocation inv;
    if (Refused([&] { inv = t::ParseCommandLine(args); }, t::FailureKind::kUsage, "join options") ||
        !inv.text.empty() || !inv.options.edit.empty()) {
        return;
    }
    const t::Options& o = inv.options;
    // The transitions and the output's frame as the join command makes them.
    const std::optional<t::TransitionSettings> common = CommonTransition(o);
    if (!common) return;
    const std::vector<t::TransitionSettings> transitions(n - 1, *common);
    t::ClipInfo frame = items[0].info;
    if (o.size_set) {
        frame.width = o.width;
        frame.height = o.height;
        frame.pixel_aspect = t::Ratio{1, 1};
    }
    if (o.rate) frame.rate = t::Ratio{o.rate->first, o.rate->second};
    t::JoinPlan plan;
    if (Refused([&] { plan = t::PlanJoin(items, transitions, frame.rate, o.offset); },
                t::FailureKind::kUsage, "join plan")) {
        return;
    }
    CheckPlan(plan, n);
    t::PlanTable(plan, items, transitions);
    CheckPictureAndSound(plan, items, frame, o);
}

// The preview's answer to one request, as its server hands it over: the
// pieces are the method, the target and "Name: value" header lines. Every
// answer is one the server documents (an unexpected exception is a 500); a
// refusal is one line of text; a frame is a PNG.
void Preview(const std::vector<std::string>& pieces) {
    static t::PreviewHandler& handler = []() -> t::PreviewHandler& {
        t::UseImageModule(DRAVELIN_IMAGE_MODULE);
        auto* frames =
            new t::PreviewFrames(t::ParseCommandLine({"preview", "--size", "64x36", "--threads",
                                                      "1", "--lib", DRAVELIN_EFFECT_LIB})
                                     .options);
        return *new t::PreviewHandler(*frames, 8080);
    }();
    t::PreviewRequest request;
    request.method = pieces[0];
    if (pieces.size() > 1) request.target = pieces[1];
    for (size_t i = 2; i < pieces.size(); ++i) {
        const std::string& line = pieces[i];
        const size_t colon = std::min(line.find(':'), line.size());
        const size_t value = std::min(line.find_first_not_of(" \t", colon + 1), line.size());
        request.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    const t::PreviewResponse res = handler.Handle(request);
    static const int kStatuses[] = {200, 400, 403, 404, 413, 414, 431, 503};
    if (std::find(std::begin(kStatuses), std::end(kStatuses), res.status) == std::end(kStatuses)) {
        Fail("an answer the preview does not document",
             std::to_string(res.status) + " " + res.body);
    }
    const auto type = std::find_if(res.headers.begin(), res.headers.end(),
                                   [](const auto& h) { return h.first == "Content-Type"; });
    if (type == res.headers.end()) Fail("an answer without a Content-Type");
    if (res.status != 200) {
        const bool one_line = !res.body.empty() && res.body.back() == '\n' &&
                              std::find_if(res.body.begin(), res.body.end() - 1, [](char c) {
                                  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                              }) == res.body.end() - 1;
        if (!one_line) Fail("a refusal that is not one line", res.body);
    } else if (type->second == "image/png" && res.body.rfind("\x89PNG", 0) != 0) {
        Fail("a frame that is not a PNG");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string> pieces = Pieces(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            CommandLine(pieces);
            break;
        case 1:
            JoinPlan(pieces);
            break;
        default:
            Preview(pieces);
            break;
    }
    return 0;
}
