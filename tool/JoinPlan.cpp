/*
 * Converts times in seconds to whole output frames and derives the table, the decoder arguments
 * and the sound graph from them. PlanJoin checks the trims and transitions and sets each item on
 * the output's time line; PlanTable and SoundGraph read its result and need the same items in the
 * same order. DecoderArgs turns the placement from FitInside into scale and pad filters, while
 * SoundGraph takes its format from SoundFormatOf. The functions share no mutable state, and bad
 * user input leaves them as a thrown UsageError.
 */
#include "tool/JoinPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "tool/Failure.h"
#include "tool/Options.h"

namespace dravelin::tool {

namespace {

// Counts beyond this are refused as too long anyway; sums of a few of them
// stay far inside 64 bits.
constexpr int64_t kMaxFrames = int64_t{1} << 48;

// Rounds to the nearest frame, halves away from zero, and clamps to kMaxFrames either way: 0.5 s
// at 30000/1001 is 14.985, so 15 frames.
int64_t FramesIn(double seconds, const Ratio& rate) {
    const double frames = std::round(seconds * rate.value());
    // The negated comparison also catches NaN, which must not reach the integer cast below.
    if (!(frames < static_cast<double>(kMaxFrames))) return kMaxFrames;
    return static_cast<int64_t>(std::max(frames, -static_cast<double>(kMaxFrames)));
}

// Samples at sample_rate in `frames` frames at rate, rounded to nearest.
int64_t SamplesIn(int64_t frames, const Ratio& rate, int32_t sample_rate) {
    using I128 = __int128;
    // 2^48 frames times 1001 times 48000 is past 64 bits, hence the 128-bit product.
    const I128 scaled = static_cast<I128>(frames) * rate.den * sample_rate;
    // Adding half the divisor before dividing rounds counts from zero up to nearest: one frame at
    // 30000/1001 and 48000 Hz is 1601.6 samples, so 1602.
    return static_cast<int64_t>((2 * scaled + rate.num) / (2 * static_cast<I128>(rate.num)));
}

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// CSS's named curves.
struct NamedEase {
    const char* name;
    Ease ease;
};
// Read both ways: ParseEase searches it by name, EaseText by value.
constexpr NamedEase kEases[] = {
    {"linear", Ease{}},
    {"ease", Ease{false, 0.25, 0.1, 0.25, 1}},
    {"ease-in", Ease{false, 0.42, 0, 1, 1}},
    {"ease-out", Ease{false, 0, 0, 0.58, 1}},
    {"ease-in-out", Ease{false, 0.42, 0, 0.58, 1}},
};

// A cubic-bezier typed with a named curve's exact numbers prints as that name.
// cubic-bezier(0,0,1,1) does not print as linear, since its linear flag is false.
std::string EaseText(const Ease& e) {
    for (const NamedEase& n : kEases) {
        if (n.ease == e) return n.name;
    }
    return "cubic-bezier(" + FormatNumber(e.x1) + "," + FormatNumber(e.y1) + "," +
           FormatNumber(e.x2) + "," + FormatNumber(e.y2) + ")";
}

std::string CoordinateText(const Coordinate& c) {
    return FormatNumber(c.value) + (c.percent ? "%" : "");
}

// One piece of a sound track: an item's sound, or silence.
struct Piece {
    int item = -1;  // -1: silence
    int64_t samples = 0;
    // Lengths in samples, counted inward from the piece's two ends; 0 means no fade there.
    int64_t fade_in = 0, fade_out = 0;
};

// Builds one filter chain ending in [label] that yields exactly piece.samples samples. Every piece
// is brought to the same sample format, rate and layout, so that concat can join them. A piece
// with an item needs a valid input index; SoundGraph turns items without one into silence first.
std::string PieceFilter(const Piece& piece, const std::vector<int>& inputs, const JoinPlan& plan,
                        const SoundFormat& format, AudioCurve curve, const std::string& label) {
    const std::string rate = std::to_string(format.sample_rate);
    const std::string length = std::to_string(piece.samples);
    const std::string conform =
        "aformat=sample_fmts=fltp:sample_rates=" + rate + ":channel_layouts=" + format.layout;
    if (piece.item < 0) {
        return "anullsrc=r=" + rate + ":cl=" + format.layout + "," + conform +
               ",atrim=end_sample=" + length + "[" + label + "]";
    }
    const int64_t skip =
        SamplesIn(plan.items[static_cast<size_t>(piece.item)].first, plan.rate, format.sample_rate);
    // On the file's time line, as the picture is: sound that starts late
    // starts with silence.
    std::string f = "[";
    f += std::to_string(inputs[static_cast<size_t>(piece.item)]);
    f += ":a:0]aresample=first_pts=0," + conform;
    // atrim keeps the old timestamps, so they are reset to start at 0; the fades below are placed
    // from the piece's own start.
    if (skip > 0) f += ",atrim=start_sample=" + std::to_string(skip) + ",asetpts=PTS-STARTPTS";
    // Padding lengthens sound that is too short and the trim cuts sound that is too long, so the
    // pair gives the exact length in both cases.
    f += ",apad=whole_len=" + length + ",atrim=end_sample=" + length;
    // qsin is a quarter sine: the squares of the two gains add up to 1 across the fade. With tri
    // the gains themselves add up to 1.
    const char* shape = curve == AudioCurve::kEqualPower ? "qsin" : "tri";
    if (piece.fade_in > 0) {
        f += ",afade=t=in:ss=0:ns=" + std::to_string(piece.fade_in) + ":curve=" + shape;
    }
    if (piece.fade_out > 0) {
        // Placed to end on the piece's last sample: 96000 samples with a fade of 24000 start
        // fading at 72000.
        f += ",afade=t=out:ss=" + std::to_string(piece.samples - piece.fade_out) +
             ":ns=" + std::to_string(piece.fade_out) + ":curve=" + shape;
    }
    return f + "[" + label + "]";
}
}  // namespace

double Ease::At(double t) const {
    // The ends give exactly 0 and 1 without a search. In between, a curve may leave 0..1, because
    // ParseEase limits only the x of the control points.
    if (linear || t <= 0 || t >= 1) return std::clamp(t, 0.0, 1.0);
    // x(u) rises with u since x1 and x2 lie in 0..1: bisect for x(u) = t.
    auto bezier = [](double u, double p1, double p2) {
        // The cubic's first term is missing because the curve starts at 0, and the last has no
        // factor because it ends at 1.
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    double lo = 0, hi = 1;
    // Sixty halvings narrow u to 2^-60, about as fine as a double resolves here, so no tolerance
    // is needed. For ease-in-out at t = 0.5 the search settles at u = 0.5, where y is 0.375 +
    // 0.125 = 0.5.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(mid, x1, x2) < t ? lo : hi) = mid;
    }
    return bezier((lo + hi) / 2, y1, y2);
}

// Tries the names, then four numbers in cubic-bezier form. Whatever fails on the way falls through
// to the one error at the end, except an x out of range, which has its own message.
Ease ParseEase(const std::string& text, const std::string& what) {
    for (const NamedEase& n : kEases) {
        if (text == n.name) return n.ease;
    }
    const std::string head = "cubic-bezier(";
    // back() is reached only after the prefix matched, so text is not empty there.
    if (text.rfind(head, 0) == 0 && text.back() == ')') {
        double v[4];
        size_t at = head.size();
        int count = 0;
        while (count < 4) {
            size_t end = text.find_first_of(",)", at);
            if (end == std::string::npos) break;
            std::string part = text.substr(at, end - at);
            // A part of nothing but spaces ends up empty and is refused below: npos makes the
            // first erase take it all, and npos + 1 wraps to 0 in the second.
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            const char* last = part.data() + part.size();
            const auto [ptr, ec] = std::from_chars(part.data(), last, v[count]);
            // ptr must reach the end of the part, so "0.5x" is refused although from_chars reads
            // 0.5 from it.
            if (part.empty() || ec != std::errc() || ptr != last || !std::isfinite(v[count])) {
                break;
            }
            ++count;
            at = end + 1;
            if (text[end] == ')') break;
        }
        // The closing bracket must come right after the fourth number. Five numbers stop with text
        // left over, and three stop with count at 3.
        if (count == 4 && at == text.size()) {
            // With both x in 0..1, x(u) does not fall as u rises, which the bisection in Ease::At
            // relies on.
            if (v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1) {
                throw UsageError(what + ": " + text + " has an x outside 0..1");
            }
            return Ease{false, v[0], v[1], v[2], v[3]};
        }
    }
    throw UsageError(what + ": '" + text +
                     "' is not linear, ease, ease-in, ease-out, ease-in-out or "
                     "cubic-bezier(x1,y1,x2,y2)");
}

// Works in passes whose order matters: item lengths, transition lengths, the offset that shortens
// the first item, the check of middle items, and last the start positions, which need all lengths
// final. Needs at least one item and one transition fewer than items, since n - 1 is unsigned.
JoinPlan PlanJoin(const std::vector<EditItem>& items,
                  const std::vector<TransitionSettings>& transitions, const Ratio& rate,
                  std::optional<double> offset) {
    JoinPlan p;
    p.rate = rate;
    const size_t n = items.size();
    p.items.resize(n);
    p.transitions.resize(n - 1);
    const double half_frame = 0.5 / rate.value();
    for (size_t k = 0; k < n; ++k) {
        const EditItem& it = items[k];
        PlannedItem& planned = p.items[k];
        if (it.still) {
            planned.frames = FramesIn(it.still_seconds, rate);
            if (planned.frames < 1) {
                throw UsageError(it.name + ": a still of " + FormatNumber(it.still_seconds) +
                                 " s is shorter than one frame at " + FormatNumber(rate.value()) +
                                 " fps");
            }
            // A still keeps first at 0, and its in and out are not looked at.
            continue;
        }
        const double length = it.info.seconds;
        if (it.in < 0 || it.in >= length) {
            throw UsageError(it.name + ": \"in\" " + FormatNumber(it.in) + " s is outside it (0.." +
                             FormatSeconds(length) + " s)");
        }
        const double end = it.out.value_or(length);
        // An out up to half a frame past the stated length is accepted. At 25 fps, 5.01 s in a
        // clip of 5 s passes and rounds to frame 125, the clip's own end.
        if (it.out && (*it.out <= it.in || *it.out > length + half_frame)) {
            throw UsageError(it.name + ": \"out\" " + FormatNumber(*it.out) + " s is outside it (" +
                             FormatNumber(it.in) + ".." + FormatSeconds(length) + " s)");
        }
        planned.first = FramesIn(it.in, rate);
        // Both ends are rounded before subtracting, so two trims of one clip that meet at a time
        // also meet at a frame. A trim that rounds to nothing still shows one frame.
        planned.frames = std::max<int64_t>(1, FramesIn(end, rate) - planned.first);
    }
    // "A (2 s)", "clip 3 (c.mp4, 2 s)"
    auto with_length = [&](size_t k) {
        const std::string& name = items[k].name;
        const std::string length = FormatSeconds(p.Seconds(p.items[k].frames)) + " s";
        if (!name.empty() && name.back() == ')') {
            return name.substr(0, name.size() - 1) + ", " + length + ")";
        }
        return name + " (" + length + ")";
    };
    for (size_t k = 0; k + 1 < n; ++k) {
        const TransitionSettings& t = transitions[k];
        int64_t& d = p.transitions[k].frames;
        d = FramesIn(t.duration, rate);
        // Duration 0 is a cut and passes. A positive one that rounds to no frame is refused
        // instead of turning into a cut: at 25 fps, 0.019 s fails and 0.02 s gives one frame.
        if (t.duration > 0 && d < 1) {
            throw UsageError(t.name + " is shorter than one frame at " +
                             FormatNumber(rate.value()) + " fps");
        }
        for (const size_t side : {k, k + 1}) {
            if (d > p.items[side].frames) {
                throw UsageError(t.name + " is longer than " + with_length(side));
            }
        }
    }
    if (offset) {
        const int64_t o = FramesIn(*offset, rate);
        const int64_t d = p.transitions[0].frames;
        // Ending exactly on the first item's last frame is allowed. The message is built before
        // the length is overwritten, so it names the length before the offset.
        if (o < 0 || o + d > p.items[0].frames) {
            throw UsageError("--offset " + FormatNumber(*offset) + " plus " + transitions[0].name +
                             " ends after " + with_length(0));
        }
        // The first item now ends with its transition: offset 3 s and 1 s of transition at 30 fps
        // leave 90 + 30 = 120 frames, and the layout below starts the transition at 90.
        p.items[0].frames = o + d;
    }
    // The first and last items have one transition each, checked above. An item between needs room
    // for both: two of 30 frames in an item of 50 are 10 frames too many.
    for (size_t k = 1; k + 1 < n; ++k) {
        const int64_t both = p.transitions[k - 1].frames + p.transitions[k].frames;
        if (both > p.items[k].frames) {
            throw UsageError(with_length(k) + " is " +
                             FormatSeconds(p.Seconds(both - p.items[k].frames)) +
                             " s too short for its two transitions (" +
                             FormatSeconds(p.Seconds(p.transitions[k - 1].frames)) + " s and " +
                             FormatSeconds(p.Seconds(p.transitions[k].frames)) + " s)");
        }
    }
    // Each item starts where the transition into it starts. Two items of 150 frames with a
    // transition of 30 start at 0 and 120, and the total is 270.
    int64_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        p.items[k].start = start;
        if (k + 1 < n) {
            p.transitions[k].start = start + p.items[k].frames - p.transitions[k].frames;
            start = p.transitions[k].start;
        }
    }
    p.total = p.items[n - 1].start + p.items[n - 1].frames;
    return p;
}

// Gives an item's row just the frames it shows alone; the shared ones go to the transition's row,
// so the rows follow each other without overlap.
std::string PlanTable(const JoinPlan& plan, const std::vector<EditItem>& items,
                      const std::vector<TransitionSettings>& transitions) {
    std::string table = "      from         to  what\n";
    auto row = [&](int64_t from, int64_t to, const std::string& what) {
        std::string line = Seconds3(plan.Seconds(from));
        // Right-aligns to 10 characters; the test keeps the unsigned difference from wrapping on
        // longer text.
        line.insert(0, line.size() < 10 ? 10 - line.size() : 0, ' ');
        std::string end = Seconds3(plan.Seconds(to));
        end.insert(0, end.size() < 10 ? 10 - end.size() : 0, ' ');
        table += line + " " + end + "  " + what + "\n";
    };
    for (size_t k = 0; k < items.size(); ++k) {
        const PlannedItem& it = plan.items[k];
        const int64_t alone_from = k == 0 ? 0 : plan.transitions[k - 1].frames;
        const int64_t alone_to =
            it.frames - (k + 1 < items.size() ? plan.transitions[k].frames : 0);
        // An item covered wholly by its transitions, such as 60 frames with 30 on each side, gets
        // no row.
        if (alone_to > alone_from) {
            std::string what = items[k].name + "  ";
            if (items[k].still) {
                what += "still";
            } else {
                // Source times count from first, the row's own times from start.
                what += Seconds3(plan.Seconds(it.first + alone_from)) + ".." +
                        Seconds3(plan.Seconds(it.first + alone_to)) + " s";
            }
            row(it.start + alone_from, it.start + alone_to, what);
        }
        if (k + 1 == items.size()) break;
        const PlannedTransition& t = plan.transitions[k];
        const TransitionSettings& wanted = transitions[k];
        if (t.frames == 0) {
            row(t.start, t.start, "cut");
            continue;
        }
        std::string what =
            "transition " + Seconds3(plan.Seconds(t.frames)) + " s, " + EaseText(wanted.ease);
        if (wanted.reverse.value_or(false)) what += ", reverse";
        if (wanted.center_x && wanted.center_y) {
            what += ", center " + CoordinateText(*wanted.center_x) + "," +
                    CoordinateText(*wanted.center_y);
        }
        what += wanted.low_quality ? ", quality low" : ", quality high";
        row(t.start, t.start + t.frames, what);
    }
    table += "total " + Seconds3(plan.Seconds(plan.total)) + " s: " + std::to_string(plan.total) +
             " frames at " +
             (plan.rate.den == 1 ? std::to_string(plan.rate.num) : plan.rate.Text()) + " fps\n";
    return table;
}

Placement FitInside(const ClipInfo& frame, const ClipInfo& clip) {
    // Sizes on screen: pixels times their aspect.
    const double frame_w = frame.width * frame.pixel_aspect.value();
    const double clip_w = clip.width * clip.pixel_aspect.value();
    // The smaller ratio makes both sides fit. A 1440x1080 clip with square pixels in a 1920x1080
    // frame gets min(1.333, 1) = 1 and keeps its size.
    const double scale =
        std::min(frame_w / clip_w, static_cast<double>(frame.height) / clip.height);
    Placement p;
    // Dividing by the frame's pixel aspect turns width on screen back into stored pixels. The
    // clamp keeps a very thin picture at least one pixel wide and stops rounding from passing the
    // frame.
    p.width = std::clamp<int32_t>(
        static_cast<int32_t>(std::lround(clip_w * scale / frame.pixel_aspect.value())), 1,
        frame.width);
    p.height = std::clamp<int32_t>(static_cast<int32_t>(std::lround(clip.height * scale)), 1,
                                   frame.height);
    // An odd remainder leaves the extra pixel on the right or at the bottom.
    p.x = (frame.width - p.width) / 2;
    p.y = (frame.height - p.height) / 2;
    return p;
}

// Half a second, but at least two frames: 13 at 25 fps, 2 at 2 fps.
int64_t HeldFrames(const Ratio& rate) { return std::max<int64_t>(2, FramesIn(0.5, rate)); }

// Widened before multiplying, so the product is not formed in 32 bits: 3840x2160 at 16 bits is
// 66355200 bytes.
size_t FrameBytes(FrameFormat format, int32_t width, int32_t height) {
    const size_t pixel = format == FrameFormat::kRgba8 ? 4 : 8;
    return pixel * static_cast<size_t>(width) * static_cast<size_t>(height);
}

// The filters run in order: fps first, so that later steps count output frames, then scaling and
// colour, then the bars, then the held frames.
std::vector<std::string> DecoderArgs(const std::string& path, const ClipInfo& clip,
                                     const ClipInfo& frame, FrameFormat format, int64_t frames,
                                     double in) {
    const char* pix_fmt = format == FrameFormat::kRgba8 ? "rgba" : "rgba64le";
    // From the file's start: a picture that starts late holds its first frame.
    std::string filters = "fps=" + frame.rate.Text() + ":start_time=0";
    const Placement p = FitInside(frame, clip);
    // True when the clip already has the frame's size and shape; the scale filter then only
    // converts colour.
    const bool fills = p.width == clip.width && p.height == clip.height && p.width == frame.width &&
                       p.height == frame.height;
    // YUV to RGB by the clip's own description, also where it names none
    // and HD is taken as BT.709.
    const std::string colour =
        "in_color_matrix=" + ScaleMatrix(clip.colour.matrix) + ":in_range=" + clip.colour.range;
    if (!fills) {
        filters += ",scale=" + std::to_string(p.width) + ":" + std::to_string(p.height) +
                   ":flags=bicubic:" + colour + ",format=" + pix_fmt +
                   ",pad=" + std::to_string(frame.width) + ":" + std::to_string(frame.height) +
                   ":" + std::to_string(p.x) + ":" + std::to_string(p.y) + ":black";
    } else {
        filters += ",scale=" + colour + ",format=" + pix_fmt;
    }
    // A clip whose last frame ends a little before its stated length gets it
    // held; one that ends far before is cut short (ClipDecoder says so).
    filters += ",tpad=stop=" + std::to_string(HeldFrames(frame.rate)) + ":stop_mode=clone";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    if (in > 0) {
        // Seeking on the input decodes from the frame at `in` on, which it
        // makes time 0.
        char seek[32];
        // Fixed notation to the microsecond, so that a small value is not written with an
        // exponent.
        std::snprintf(seek, sizeof seek, "%.6f", in);
        args.insert(args.end(), {"-ss", seek});
    }
    // tpad may supply more frames than planned; -frames:v stops the output at the planned count.
    // It stands after -i because it is an output option.
    args.insert(args.end(),
                {"-i", MediaUrl(path), "-map", "0:v:0", "-vf", filters, "-frames:v",
                 std::to_string(frames), "-pix_fmt", pix_fmt, "-f", "rawvideo", "pipe:1"});
    return args;
}

std::optional<SoundFormat> SoundFormatOf(const std::vector<EditItem>& items) {
    std::optional<SoundFormat> format;
    int32_t most = 0;
    for (const EditItem& it : items) {
        if (!it.info.has_audio) continue;
        if (!format) format = SoundFormat{};
        format->sample_rate = std::max(format->sample_rate, it.info.sample_rate);
        // An unknown channel count is taken as 2, in line with the stereo used for a missing
        // layout.
        const int32_t channels = it.info.channels > 0 ? it.info.channels : 2;
        // The first item with sound sets the layout, since most starts at 0; later ones need
        // strictly more channels. Mono at 48000 Hz with stereo at 44100 Hz gives 48000 Hz stereo.
        if (channels > most) {
            most = channels;
            format->layout = it.info.channel_layout.empty() ? "stereo" : it.info.channel_layout;
        }
    }
    return format;
}

// For three clips, track t0 holds clip 0, silence and clip 2, and t1 holds silence, clip 1 and
// silence. Each track becomes one labelled stream, and amix adds the two.
std::string SoundGraph(const JoinPlan& plan, const std::vector<EditItem>& items,
                       const std::vector<int>& inputs, AudioCurve curve) {
    const std::optional<SoundFormat> format = SoundFormatOf(items);
    if (!format) return "";
    const int32_t rate = format->sample_rate;
    // Rounds positions, not lengths: at 30000/1001 and 48000 Hz, frame 100 falls on sample 160160,
    // where 100 rounded frame lengths would reach 160200.
    auto at = [&](int64_t frame) { return SamplesIn(frame, plan.rate, rate); };
    // Neighbours never sound at once but over their transition, so the
    // items of even and odd index make two tracks of pieces and silence,
    // each as long as the whole; their sum is the sound. Sample counts come
    // from frame positions on the whole plan, so none drifts.
    std::vector<Piece> tracks[2];
    int64_t ends[2] = {0, 0};
    // Extends silence already at the track's end, so a gap next to an item without sound stays one
    // piece.
    auto silence = [](std::vector<Piece>& track, int64_t samples) {
        if (samples <= 0) return;
        if (!track.empty() && track.back().item < 0) {
            track.back().samples += samples;
        } else {
            track.push_back({-1, samples, 0, 0});
        }
    };
    for (size_t k = 0; k < items.size(); ++k) {
        const PlannedItem& it = plan.items[k];
        std::vector<Piece>& track = tracks[k % 2];
        int64_t& end = ends[k % 2];
        const int64_t from = at(it.start), to = at(it.start + it.frames);
        // Fills the gap since this track's previous item. It is not negative, because PlanJoin
        // refuses transitions that overlap inside the item between.
        silence(track, from - end);
        end = to;
        if (!items[k].info.has_audio || inputs[k] < 0) {
            silence(track, to - from);
            continue;
        }
        Piece piece{static_cast<int>(k), to - from, 0, 0};
        // This fade and the outgoing neighbour's fade_out are taken from the same two frame
        // positions, so both cover the same samples.
        if (k > 0) piece.fade_in = at(it.start + plan.transitions[k - 1].frames) - from;
        if (k + 1 < items.size()) {
            piece.fade_out = to - at(it.start + it.frames - plan.transitions[k].frames);
        }
        track.push_back(piece);
    }
    std::string graph;
    for (int t = 0; t < 2; ++t) {
        silence(tracks[t], at(plan.total) - ends[t]);
        std::string track = "t";
        track += std::to_string(t);
        // Even a whole that rounds to no samples gets a piece, because amix needs both tracks to
        // exist.
        if (tracks[t].empty()) tracks[t].push_back({-1, at(plan.total), 0, 0});
        std::string labels;
        for (size_t j = 0; j < tracks[t].size(); ++j) {
            const std::string label = track + "p" + std::to_string(j);
            // A lone piece takes the track's own label, since concat needs at least two inputs.
            graph += PieceFilter(tracks[t][j], inputs, plan, *format, curve,
                                 tracks[t].size() == 1 ? track : label) +
                     ";";
            labels += "[" + label + "]";
        }
        if (tracks[t].size() > 1) {
            graph += labels + "concat=n=" + std::to_string(tracks[t].size()) + ":v=0:a=1[" + track +
                     "];";
        }
    }
    // normalize=0 adds the tracks at full level; scaling them down would upset the crossfade gains
    // and quieten the rest.
    return graph + "[t0][t1]amix=inputs=2:normalize=0:duration=longest[sound]";
}
}  // namespace dravelin::tool
