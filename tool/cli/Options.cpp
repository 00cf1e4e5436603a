/*
 * Turns the argument list into an Invocation: a text to print, or Options that are filled in and
 * checked. ParseCommandLine finds the command, joins kOptions with the effect's setting rows in an
 * OptionTable, and passes the arguments to ReadArgument, which looks an option up with FindOption
 * and applies it with SetOption. A setter checks its own value at once, while FinishOptions checks
 * what depends on several options and so must run last. The help texts are printed from the same
 * table, so a new row is both parsed and listed. Bad input leaves as a UsageError.
 */
#include "tool/cli/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <numeric>

#include "entry/Version.h"
#include "pixel/Limits.h"
#include "tool/base/Failure.h"
#include "tool/base/Names.h"
#include "tool/base/Text.h"

namespace dravelin::tool {

namespace {

// One bit per command, at the position of its enum value, so that an OptionDef can name several
// commands in one mask. CommandHelp and FindOption compute the same shift from the command they
// are given.
constexpr unsigned kRenderBit = 1u << static_cast<int>(Command::kRender);
constexpr unsigned kSequenceBit = 1u << static_cast<int>(Command::kSequence);
constexpr unsigned kSheetBit = 1u << static_cast<int>(Command::kSheet);
constexpr unsigned kInfoBit = 1u << static_cast<int>(Command::kInfo);
constexpr unsigned kPreviewBit = 1u << static_cast<int>(Command::kPreview);
constexpr unsigned kJoinBit = 1u << static_cast<int>(Command::kJoin);
constexpr unsigned kPictureBits = kRenderBit | kSequenceBit | kSheetBit;

constexpr int32_t kMaxSide = pixel::kMaxLayerSide;

// from_chars ignores the locale and takes no leading space or plus sign. Comparing ptr with end
// refuses trailing text such as "1s", and a value too large for a double comes back as an error
// code. "inf" and "nan" do parse, so isfinite refuses them: a NaN would slip through the callers'
// v < lo || v > hi tests.
double ParseNumber(const std::string& text, const std::string& what) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) {
        throw UsageError(what + ": '" + text + "' is not a number");
    }
    return v;
}

// "3.5" stops at the point and fails the ptr test, and a number beyond 32 bits fails through ec,
// so both get the same message. Negative numbers pass; callers check the sign where it matters.
int32_t ParseInt(const std::string& text, const std::string& what) {
    int32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw UsageError(what + ": '" + text + "' is not a whole number");
    }
    return v;
}

// "V" or "V%", as a fraction within lo..hi.
double ParseFraction(const std::string& text, const std::string& what, double lo, double hi) {
    // "50%" and "0.5" both give 0.5. The range is tested after the division, so a bare "50" is
    // refused where hi is 1, and a lone "%" fails in ParseNumber as an empty text.
    const bool percent = !text.empty() && text.back() == '%';
    const double v = percent ? ParseNumber(text.substr(0, text.size() - 1), what) / 100.0
                             : ParseNumber(text, what);
    if (v < lo || v > hi) {
        throw UsageError(what + ": " + text + " is outside " + FormatNumber(lo) + ".." +
                         FormatNumber(hi) + " (" + FormatNumber(lo * 100) + ".." +
                         FormatNumber(hi * 100) + "%)");
    }
    return v;
}

// Unlike ParseFraction this divides nothing and checks no range: "50%" is kept as 50 with percent
// set, "960" as 960 without. CoordinateText can therefore give back the form that was typed.
Coordinate ParseCoordinate(const std::string& text, const std::string& what) {
    Coordinate c;
    c.percent = !text.empty() && text.back() == '%';
    c.value = ParseNumber(c.percent ? text.substr(0, text.size() - 1) : text, what);
    return c;
}

std::string CoordinateText(const Coordinate& c) {
    return FormatNumber(c.value) + (c.percent ? "%" : "");
}

// The separator must occur exactly once, so "1x2x3" fails here. An empty half does not: it is
// returned as it is, and the number parsers refuse it.
std::pair<std::string, std::string> SplitAt(const std::string& text, char sep,
                                            const std::string& what, const char* form) {
    const size_t at = text.find(sep);
    if (at == std::string::npos || text.find(sep, at + 1) != std::string::npos) {
        throw UsageError(what + ": '" + text + "' is not of the form " + form);
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

// "2" sets both axes to 2, and "2,1" sets them apart. The targets are written before the check,
// which does no harm in this use because the throw abandons the Options being filled.
void ParseDownsample(const std::string& text, int32_t* x, int32_t* y) {
    if (text.find(',') == std::string::npos) {
        *x = *y = ParseInt(text, "--downsample");
    } else {
        const auto [a, b] = SplitAt(text, ',', "--downsample", "N or X,Y");
        *x = ParseInt(a, "--downsample");
        *y = ParseInt(b, "--downsample");
    }
    if (*x < 1 || *y < 1) {
        throw UsageError("--downsample: '" + text + "' must be at least 1");
    }
}

// The bits per channel of a render, as --depth names them.
constexpr NameRow<minihost::Depth> kDepths[] = {
    {"8", minihost::Depth::k8},
    {"16", minihost::Depth::k16},
    {"float", minihost::Depth::kFloat},
};
// The depths join renders at: all but floating point.
std::vector<std::string> JoinDepths() {
    // Drawn from kDepths so that a new depth reaches join's help ("8|16") and its error ("8 or
    // 16") without a second list.
    std::vector<std::string> names;
    for (const NameRow<minihost::Depth>& row : kDepths) {
        if (row.value != minihost::Depth::kFloat) names.push_back(row.name);
    }
    return names;
}

// --audio-curve's names: whether the sound crossfades linearly.
constexpr NameRow<bool> kAudioCurves[] = {{"equal-power", false}, {"linear", true}};

// "4M" or "800k", in bits per second: up to nine digits and a unit, as
// ffmpeg reads it.
int64_t ParseBitrate(const std::string& v) {
    // For "800k" this counts 3 digits, finds one character left that is a unit, and returns 800 *
    // 1000. A text of digits alone is a rate in bits per second.
    size_t digits = 0;
    while (digits < v.size() && std::isdigit(static_cast<unsigned char>(v[digits]))) {
        ++digits;
    }
    const bool unit = digits + 1 == v.size() && (v.back() == 'k' || v.back() == 'M');
    // The leading zero test refuses a rate of 0 as well as "08M". Nine digits times a million stay
    // below 10^15, so neither stoll nor the product can overflow. An empty text stops at digits ==
    // 0, before v[0] is read.
    if (digits == 0 || digits > 9 || (digits != v.size() && !unit) || v[0] == '0') {
        throw UsageError("--bitrate: '" + v + "' is not a rate such as 4M or 800k");
    }
    const int64_t scale = !unit ? 1 : v.back() == 'k' ? 1000 : 1000000;
    return std::stoll(v.substr(0, digits)) * scale;
}

// The presets' range, as their help and errors name it.
std::string PresetRange() {
    // Only the first and last rows are named, so the rows of kPresets must stay in order for the
    // range to mean anything.
    return std::string(kPresets[0].name) + " .. " + std::end(kPresets)[-1].name;
}

// A number that must lie in lo..hi; the message names that range.
double ParseInRange(const std::string& text, const std::string& what, double lo, double hi) {
    const double v = ParseNumber(text, what);
    if (v < lo || v > hi) {
        throw UsageError(what + ": " + text + " is outside " + FormatNumber(lo) + ".." +
                         FormatNumber(hi));
    }
    return v;
}

int32_t ParseIntInRange(const std::string& text, const std::string& what, int32_t lo, int32_t hi) {
    const int32_t v = ParseInt(text, what);
    if (v < lo || v > hi) {
        throw UsageError(what + ": " + text + " is outside " + std::to_string(lo) + ".." +
                         std::to_string(hi));
    }
    return v;
}

// 31,536,000 seconds; --still must stay below it.
constexpr double kYear = 365.0 * 24 * 3600;

// "25", "29.97" or "30000/1001", within 1/1001..1000 fps.
std::pair<int64_t, int64_t> ParseRate(const std::string& text) {
    // The rate is kept as a reduced fraction of whole numbers. "25" goes through 25000/1000 to
    // 25/1, "29.97" through 29970/1000 to 2997/100, and "30000/1001" is already in lowest terms.
    int64_t num = 0, den = 1;
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        num = ParseIntInRange(text.substr(0, slash), "--fps", 1, 1000000);
        den = ParseIntInRange(text.substr(slash + 1), "--fps", 1, 1000000);
    } else {
        const double v = ParseNumber(text, "--fps");
        // Checked before the products below, which a vast number overflows.
        if (!(v * 1001 >= 1 && v <= 1000)) {
            throw UsageError("--fps: " + text + " is outside 1/1001..1000");
        }
        den = 1000;
        num = std::llround(v * 1000);
        // The tolerance is relative, since v * 1000 is rarely exact in binary. 29.97 lands within
        // it, while 23.9761 gives 23976.1, which is 0.1 from the nearest whole number and is
        // refused rather than rounded.
        if (std::fabs(v * 1000 - static_cast<double>(num)) > 1e-6 * std::fabs(v * 1000)) {
            throw UsageError("--fps: " + text + " has more than three decimals; give it as N/D");
        }
    }
    // The same limits again, now in integers for both forms: num/den >= 1/1001 is num * 1001 >=
    // den. N and D are at most a million each, so the products fit easily in 64 bits.
    if (num * 1001 < den || num > 1000 * den) {
        throw UsageError("--fps: " + text + " is outside 1/1001..1000");
    }
    const int64_t g = std::gcd(num, den);
    return {num / g, den / g};
}

// More would only add threads waiting for the same cores.
constexpr int32_t kMaxThreads = 1024;

// One option as some commands take it. A name may have several rows, as --output, --size and
// --depth do, provided that their command masks do not overlap: a lookup goes by name and command
// together, and the help would list an overlapping one twice.
struct OptionDef {
    // Null only in the empty row of kOptions that marks where the settings' options go;
    // OptionTable replaces that row, so its own rows have a name.
    const char* name;
    std::string arg;  // empty: a flag
    unsigned commands;
    std::string help;
    // Converts and checks the value (empty for a flag); throws a usage Failure
    // that names the option.
    void (*set)(Options& o, const std::string& value);
    // When this is set, `set` is null and SetOption must not call it.
    const SettingRow* setting = nullptr;  // an effect setting's option: set by its row
};

// Built at start-up: help texts read the names of their rows.
const std::vector<OptionDef> kOptions = {
    {"--input", "FILE", kPictureBits | kPreviewBit,
     std::string("image to apply the effect to (PNG, JPEG, TIFF, EXR...) or '") + kTestcardName +
         "' (default)",
     [](Options& o, const std::string& v) { o.input = v == kTestcardName ? "" : v; }},
    {"--output", "FILE", kPictureBits, "file to write; the extension picks the format",
     [](Options& o, const std::string& v) { o.output = v; }},
    {"--output", "VIDEO", kJoinBit, "video to write (" + ContainerNames() + ", as for sequence)",
     [](Options& o, const std::string& v) { o.output = v; }},
    {"--edit", "EDIT.json", kJoinBit, "the clips, trims and transitions from an edit file",
     [](Options& o, const std::string& v) { o.edit = v; }},
    {"--duration", "SECONDS", kJoinBit, "length of each transition; 0 cuts (default 1)",
     [](Options& o, const std::string& v) {
         o.duration = ParseNumber(v, "--duration");
         // 0 is allowed and means a cut. How the length fits the clips is not known while options
         // are still being read.
         if (o.duration < 0.0) {
             throw UsageError("--duration: " + v + " is less than 0");
         }
     }},
    {"--offset", "SECONDS", kJoinBit,
     "two clips: where in A the transition starts (default: so that it ends with A)",
     [](Options& o, const std::string& v) {
         o.offset = ParseNumber(v, "--offset");
         if (*o.offset < 0.0) {
             throw UsageError("--offset: " + v + " is before the start of A");
         }
     }},
    {"--size", "WxH", kPictureBits | kPreviewBit, "size of the testcard (default 1920x1080)",
     [](Options& o, const std::string& v) { ParseSize(v, &o.width, &o.height); }},
    {"--size", "WxH", kJoinBit,
     "output frame size (default: the first video clip's; 1920x1080 with only stills)",
     [](Options& o, const std::string& v) {
         ParseSize(v, &o.width, &o.height);
         // Tells a size that was asked for from the default. A preview finds its own --size row
         // before this one, so FinishOptions sets the flag for it.
         o.size_set = true;
     }},
    {"--fps", "F|N/D", kJoinBit,
     "output frame rate (default: the first video clip's; 30 with only stills)",
     [](Options& o, const std::string& v) { o.rate = ParseRate(v); }},
    {"--still", "SECONDS", kJoinBit, "how long a still picture shows (default 3)",
     [](Options& o, const std::string& v) {
         o.still = ParseNumber(v, "--still");
         // Zero is refused here, unlike in --duration, because a still must show for some time.
         if (!(o.still > 0.0) || o.still >= kYear) {
             throw UsageError("--still: " + v + " is not more than 0 and under a year");
         }
     }},
    {"--ease", "CURVE", kJoinBit,
     EaseChoices() + ", as in CSS (default " + NameOf(kEases, Ease{}) + ")",
     [](Options& o, const std::string& v) { o.ease = ParseEase(v, "--ease"); }},
    {"--audio-curve", NameChoices(kAudioCurves), kJoinBit,
     std::string("how the sound crossfades (default ") + NameOf(kAudioCurves, false) + ")",
     [](Options& o, const std::string& v) {
         o.linear_audio = ParseNamed(kAudioCurves, v, "--audio-curve");
     }},
    {"--dry-run", "", kSequenceBit | kJoinBit, "print the plan and write nothing",
     [](Options& o, const std::string&) { o.dry_run = true; }},
    {"--copy", NameChoices(kCopyModes), kJoinBit,
     std::string("keep clips' coded video and sound outside the transitions (default ") +
         NameOf(kCopyModes, CopyMode::kAuto) + ")",
     [](Options& o, const std::string& v) { o.copy = ParseNamed(kCopyModes, v, "--copy"); }},
    {"--codec", CodecChoices(), kJoinBit,
     "the output's video codec (default auto: the first clip's, where the format holds it)",
     [](Options& o, const std::string& v) { o.codec = ParseCodecChoice(v); }},
    {},  // here, the options of the effect's settings (kInTool)
    {"--quality", NameChoices(kQualities), kPictureBits | kJoinBit,
     std::string("render quality (default ") + NameOf(kQualities, false) + ")",
     [](Options& o, const std::string& v) {
         o.low_quality = ParseNamed(kQualities, v, "--quality");
     }},
    {"--depth", NameChoices(kDepths), kPictureBits,
     "bits per channel of the render (default: the input's)",
     [](Options& o, const std::string& v) { o.depth = ParseNamed(kDepths, v, "--depth"); }},
    {"--depth", ListNames(JoinDepths(), "|", "|"), kJoinBit,
     std::string("bits per channel of the render (default ") +
         NameOf(kDepths, minihost::Depth::k16) + " where the output has 10)",
     [](Options& o, const std::string& v) {
         o.depth = ParseNamed(kDepths, v, "--depth");
         // ParseNamed reads the whole of kDepths and so lets float through; join refuses it here
         // with its own shorter list.
         if (o.depth == minihost::Depth::kFloat) {
             throw UsageError("--depth: join renders at " + ListNames(JoinDepths()) + " bits");
         }
     }},
    {"--downsample", "N|X,Y", kPictureBits,
     "render at a preview resolution of 1/N, as the host does (default 1)",
     [](Options& o, const std::string& v) {
         ParseDownsample(v, &o.downsample_x, &o.downsample_y);
     }},
    {"--pixel-aspect", "P", kPictureBits, "pixel aspect ratio, width over height (default 1)",
     [](Options& o, const std::string& v) {
         o.pixel_aspect = ParseInRange(v, "--pixel-aspect", 0.01, 100.0);
     }},
    {"--background", "none|checker|COLOR|FILE", kPictureBits,
     "composite over it; none keeps the alpha (default none; checker for sheet)",
     [](Options& o, const std::string& v) { o.background = ParseBackground(v); }},
    {"--background", "none|checker|COLOR", kPreviewBit,
     "the page's first background; none keeps the alpha (default checker)",
     [](Options& o, const std::string& v) {
         const std::optional<BackgroundName> word = BackgroundWord(v);
         // The preview takes no FILE, so a text that BackgroundWord does not know is an error
         // here, where the picture commands would go through ParseBackground.
         if (!word) {
             throw UsageError("--background " + v + ": the preview takes " + BackgroundWords());
         }
         o.background = *word;
     }},
    {"--lib", "PATH", kPictureBits | kInfoBit | kPreviewBit | kJoinBit,
     "effect library to load (default: Dravelin.so beside the tool, else the installed one)",
     [](Options& o, const std::string& v) { o.lib = v; }},
    {"--threads", "N", kPictureBits | kPreviewBit | kJoinBit,
     "threads to render on (default 0: all hardware threads)",
     [](Options& o, const std::string& v) {
         o.threads = ParseIntInRange(v, "--threads", 0, kMaxThreads);
     }},
    {"--memory-limit", "SIZE", kPictureBits | kPreviewBit | kJoinBit,
     "most memory a picture may need, such as 512M or 4G (default: half the machine's)",
     [](Options& o, const std::string& v) { o.memory_limit = ParseMemorySize(v); }},
    {"--frames", "N", kSequenceBit, "number of frames (default 48)",
     [](Options& o, const std::string& v) {
         o.frames = ParseIntInRange(v, "--frames", 1, 1000000);
     }},
    {"--fps", "F", kSequenceBit, "frames per second (default 24)",
     [](Options& o, const std::string& v) { o.fps = ParseInRange(v, "--fps", 0.01, 1000.0); }},
    {"--from", "V", kSequenceBit, "completion at the first frame (default 0%)",
     [](Options& o, const std::string& v) { o.from = ParseCompletion(v, "--from"); }},
    {"--to", "V", kSequenceBit, "completion at the last frame (default 100%)",
     [](Options& o, const std::string& v) { o.to = ParseCompletion(v, "--to"); }},
    {"--range", "A-B", kSequenceBit, "render only frames A to B (counted from 0), inclusive",
     [](Options& o, const std::string& v) {
         const auto [a, b] = SplitAt(v, '-', "--range", "A-B");
         o.range_first = ParseInt(a, "--range");
         o.range_last = ParseInt(b, "--range");
         // Both ends count, so "3-3" is a single frame and "5-3" is refused.
         if (*o.range_first < 0 || *o.range_last < *o.range_first) {
             throw UsageError("--range: " + v + " is not A-B with 0 <= A <= B");
         }
     }},
    {"--crf", "N", kSequenceBit | kJoinBit,
     "video quality, lower is better: .mp4 0..51 (default 23), .webm 0..63 (default 32)",
     [](Options& o, const std::string& v) { o.crf = ParseIntInRange(v, "--crf", 0, 63); }},
    {"--preset", "NAME", kSequenceBit | kJoinBit,
     ".mp4: x264's speed, " + PresetRange() + " (default " + NameOf(kPresets, kDefaultPreset) + ")",
     [](Options& o, const std::string& v) {
         // FindNamed instead of ParseNamed, so that the error can give the range of presets
         // instead of listing them all.
         o.preset = FindNamed(kPresets, v);
         if (!o.preset) {
             throw UsageError("--preset: '" + v + "' is not one of x264's, " + PresetRange());
         }
     }},
    {"--bitrate", "RATE", kSequenceBit | kJoinBit,
     "a target bitrate such as 4M or 800k instead of --crf (.mp4, .webm)",
     [](Options& o, const std::string& v) { o.bitrate = ParseBitrate(v); }},
    {"--progress", "", kSequenceBit | kJoinBit, "show the progress bar even off a terminal",
     [](Options& o, const std::string&) { o.progress = true; }},
    {"--tile", "WIDTH", kSheetBit, "width of one picture on the sheet in pixels (default 160)",
     [](Options& o, const std::string& v) { o.tile = ParseIntInRange(v, "--tile", 16, 4096); }},
    {"--port", "N", kPreviewBit, "port on 127.0.0.1 to serve on (default: a free one)",
     [](Options& o, const std::string& v) { o.port = ParseIntInRange(v, "--port", 0, 65535); }},
    {"--open", "", kPreviewBit, "open the page in the desktop's browser (xdg-open)",
     [](Options& o, const std::string&) { o.open = true; }},
};

// The settings a command sets itself, which are then not its options:
// sequence and join run completion over time, and sheet shows it at each
// step, forward and reverse.
struct DrivenSetting {
    int32_t id;
    unsigned commands;
};
// Keyed by setting id. A setting without a row here is offered by all the commands that CommandsOf
// starts from.
constexpr DrivenSetting kDriven[] = {{kIdCompletion, kSequenceBit | kSheetBit | kJoinBit},
                                     {kIdReverse, kSheetBit}};

// Starts from the picture commands and join, and takes away those that drive the setting.
// Completion is left with render alone; reverse keeps render, sequence and join. The preview bit
// is not included: a preview reaches these options only through join's rows in FindOption.
unsigned CommandsOf(const SettingRow& row) {
    unsigned commands = kPictureBits | kJoinBit;
    for (const DrivenSetting& d : kDriven) {
        if (d.id == row.id) commands &= ~d.commands;
    }
    return commands;
}

std::string OptionHelp(const SettingRow& row) {
    const std::string help = row.help;
    switch (row.kind) {
        case SettingKind::kFraction:
            return help + "; " + FormatNumber(row.min) + ".." + FormatNumber(row.max) +
                   " or a percentage such as 50% (default " + FormatNumber(row.initial) + ")";
        case SettingKind::kPoint: {
            // One initial fraction serves both axes: 0.5 prints as "50%,50%".
            const std::string half = FormatNumber(row.initial * 100) + "%";
            return help + ", in full-resolution layer pixels or percentages (default " + half +
                   "," + half + ")";
        }
        case SettingKind::kFlag:
            break;
    }
    return help;
}

// kOptions with the options of the settings in its place.
class OptionTable {
public:
    // Copies kOptions in order and puts the settings' options where the nameless row stands, which
    // fixes their place in the help. Only settings marked kInTool get an option. The new rows
    // point at the setting rows, so those must outlive the table.
    explicit OptionTable(SettingRows settings) {
        for (const OptionDef& o : kOptions) {
            if (o.name != nullptr) {
                rows_.push_back(o);
                continue;
            }
            for (const SettingRow& row : settings) {
                if ((row.places & kInTool) == 0) continue;
                // OptionDef holds a bare pointer to its name, so the string must not move. A deque
                // leaves its elements in place as it grows at the end; a vector would move them,
                // and short strings keep their characters inside the object.
                const char* name = names_.emplace_back("--" + std::string(row.name)).c_str();
                const char* arg = row.kind == SettingKind::kPoint      ? "X,Y"
                                  : row.kind == SettingKind::kFraction ? "V"
                                                                       : "";
                rows_.push_back({name, arg, CommandsOf(row), OptionHelp(row), nullptr, &row});
            }
        }
    }
    // A copy's rows would still point at the names held by the first table, and would dangle once
    // that one is gone.
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    const std::vector<OptionDef>& rows() const { return rows_; }

private:
    std::deque<std::string> names_;  // the settings' options' names
    std::vector<OptionDef> rows_;
};

// Applies a value in one of three ways: through the row's own function, as true for a setting that
// is a flag, or through ParseSetting with the option's name for its errors. Settings are stored
// under their id, so the last of a repeated option wins.
void SetOption(Options& o, const OptionDef& option, const std::string& value) {
    if (option.setting == nullptr) {
        option.set(o, value);
    } else if (option.setting->kind == SettingKind::kFlag) {
        o.settings[option.setting->id] = true;
    } else {
        o.settings[option.setting->id] = ParseSetting(*option.setting, value, option.name);
    }
}

// A command's entry in the table that FindCommand searches and both help texts print; the order of
// kCommands is the order of the list in MainHelp.
struct CommandDef {
    const char* name;
    Command command;
    const char* usage;
    const char* brief;  // for the command list
    std::string summary;
};

const std::vector<CommandDef> kCommands = {
    {"render", Command::kRender, "dravelin render --output FILE [options]", "one frame",
     "Renders one frame of the transition."},
    {"sequence", Command::kSequence, "dravelin sequence --output PATTERN|VIDEO [options]",
     "frames over time, as numbered images or a video",
     "Renders the transition over time: completion runs from --from to --to.\n"
     "PATTERN names one image per frame (frames/wipe_%04d.png); a video\n"
     "(" +
         ListNames(NamesOf(kContainers), ", ", ", ") +
         ") is encoded by ffmpeg. Frames render in parallel."},
    {"sheet", Command::kSheet, "dravelin sheet --output FILE.png [options]",
     "one labelled picture of the whole transition",
     "Writes one labelled picture of the transition at 0, 10, ... 100 %,\n"
     "forward and reverse."},
    {"info", Command::kInfo, "dravelin info [--lib PATH]",
     "what the effect tells a host about itself",
     "Prints what the effect tells a host: about text, version, flags,\n"
     "parameters and registration data."},
    {"preview", Command::kPreview,
     "dravelin preview [options]\n"
     "       dravelin preview CLIP CLIP [CLIP ...] [join's options]\n"
     "       dravelin preview --edit EDIT.json [join's options]",
     "a local web page to scrub the transition and drag its centre",
     "Serves a page on 127.0.0.1 that renders the transition live as its\n"
     "controls move, and prints its address. Ctrl-C stops it. Given what join\n"
     "takes, it shows that join: its time line, every frame of it, and the\n"
     "join command for the transitions as set on the page."},
    {"join", Command::kJoin,
     "dravelin join CLIP CLIP [CLIP ...] --output VIDEO [options]\n"
     "       dravelin join --edit EDIT.json --output VIDEO [options]",
     "clips and stills joined by the transition",
     "Plays each clip (a video, or a still picture shown for --still seconds),\n"
     "wiping it off over the next one as ffmpeg's xfade does: each transition\n"
     "lasts --duration seconds and ends with the outgoing clip. The output has\n"
     "the first video clip's size, rate and pixel aspect unless --size and --fps\n"
     "say otherwise; every clip is fitted, letterboxed in black, and retimed.\n"
     "The sound crossfades with the picture; a clip without sound counts as\n"
     "silence. --dry-run prints the plan. Where a clip's coded video fits the\n"
     "output, it is copied and only the stretches around the transitions are\n"
     "encoded again (--copy)."},
};

std::string MainHelp() {
    std::string s =
        "dravelin: renders the Quav Dravelin transition through a stand-in host.\n\n"
        "usage: dravelin COMMAND [options]\n\ncommands:\n";
    for (const CommandDef& c : kCommands) {
        const std::string name = c.name;
        // Pads names to 10 columns, with at least two spaces after a longer one: "render" gets 4
        // and "sequence" gets 2.
        s += "  " + name + std::string(std::max<size_t>(10, name.size() + 2) - name.size(), ' ');
        s += std::string(c.brief) + "\n";
    }
    s += "\n'dravelin COMMAND --help' lists the options of a command.\n";
    return s;
}

std::string CommandHelp(const CommandDef& c, const OptionTable& options) {
    std::string s = "usage: " + std::string(c.usage) + "\n\n" + c.summary + "\n\noptions:\n";
    const unsigned bit = 1u << static_cast<int>(c.command);
    for (const OptionDef& o : options.rows()) {
        if ((o.commands & bit) == 0) continue;
        std::string left = std::string("  ") + o.name + (o.arg.empty() ? "" : " " + o.arg);
        // Help texts begin at column 30. A short left part is padded up to it; one that reaches
        // it, such as "--background none|checker|COLOR|FILE", stands on its own line with the help
        // indented below.
        if (left.size() < 30) {
            left += std::string(30 - left.size(), ' ');
        } else {
            left += "\n" + std::string(30, ' ');
        }
        s += left + o.help + "\n";
    }
    s += "  --help                      this text\n";
    return s;
}

}  // namespace

double ParseCompletion(const std::string& text, const std::string& option) {
    return ParseFraction(text, option, 0.0, 1.0);
}

// Reads a setting's text by its kind, with `what` named in any error. Fractions are held to the
// row's own min and max, while points have no range. SettingText writes the result back in a form
// this accepts.
SettingInput ParseSetting(const SettingRow& row, const std::string& text, const std::string& what) {
    switch (row.kind) {
        case SettingKind::kFraction:
            return ParseFraction(text, what, row.min, row.max);
        case SettingKind::kPoint: {
            const auto [x, y] = SplitAt(text, ',', what, "X,Y");
            return Point{ParseCoordinate(x, what), ParseCoordinate(y, what)};
        }
        case SettingKind::kFlag:
            break;
    }
    // Flags arrive here from the switch. SetOption never sends one, since on the command line a
    // flag has no value; the form 0 or 1 is for other callers.
    if (text != "0" && text != "1") throw UsageError(what + ": '" + text + "' is not 0 or 1");
    return text == "1";
}

std::string SettingText(const SettingInput& value) {
    if (const double* v = std::get_if<double>(&value)) return FormatNumber(*v);
    if (const Point* p = std::get_if<Point>(&value)) {
        return CoordinateText(p->x) + "," + CoordinateText(p->y);
    }
    // bool is what remains after the two tests above. A further alternative in SettingInput needs
    // its own branch before this, or std::get throws.
    return std::get<bool>(value) ? "1" : "0";
}

// Only a lower-case x separates the two numbers. Zero, negative and oversized sides are refused
// here for the commands that take --size, so a size that came from the option lies within
// 1..kMaxSide.
void ParseSize(const std::string& text, int32_t* width, int32_t* height) {
    const auto [a, b] = SplitAt(text, 'x', "--size", "WxH");
    *width = ParseInt(a, "--size");
    *height = ParseInt(b, "--size");
    if (*width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide) {
        throw UsageError("--size: '" + text + "' must be between 1x1 and " +
                         std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide));
    }
}

namespace {

// The reference returned points into kCommands, which lives as long as the program, so callers may
// keep it. An unknown word throws instead of giving null.
const CommandDef& FindCommand(const std::string& word) {
    const CommandDef* command = nullptr;
    for (const CommandDef& c : kCommands) {
        if (word == c.name) command = &c;
    }
    if (command == nullptr) {
        throw UsageError("unknown command '" + word + "' (try dravelin --help)");
    }
    return *command;
}

// What the checks after the options need to know of how they were given.
struct HowGiven {
    // Needed because width and height look the same whether they were typed or left at their
    // defaults.
    bool size = false;
    std::string join_option;  // the first of join's options a preview was given
};

// Looks for the command's own row first. A preview that finds none falls back to join's rows and
// notes the first such name in `given`, since whether clips follow is not known yet.
// "--background" thus takes the preview's row, and "--duration" takes join's and is noted.
const OptionDef& FindOption(const OptionTable& table, const CommandDef& command,
                            const std::string& name, HowGiven& given) {
    const unsigned bit = 1u << static_cast<int>(command.command);
    const OptionDef* option = nullptr;
    for (const OptionDef& s : table.rows()) {
        if (name == s.name && (s.commands & bit) != 0) option = &s;
    }
    // The preview of a join takes join's options; its own come first.
    for (const OptionDef& s : table.rows()) {
        if (option == nullptr && command.command == Command::kPreview && name == s.name &&
            (s.commands & kJoinBit) != 0) {
            option = &s;
            if (given.join_option.empty()) given.join_option = name;
        }
    }
    if (option == nullptr) {
        // The completion option has no row for sequence, because kDriven takes it away, so a user
        // who tries it is pointed to the options that replace it. The setting must exist in
        // kSettingRows: the pointer is used without a test.
        const std::string completion =
            "--" + std::string(FindSetting(kSettingRows, kIdCompletion)->name);
        const std::string hint = command.command == Command::kSequence && name == completion
                                     ? "; use --from and --to"
                                     : "";
        throw UsageError("dravelin " + std::string(command.name) + ": unknown option '" + name +
                         "'" + hint + " (see --help)");
    }
    return *option;
}

// Reads the clip or option at args[i], with the option's value; returns the
// index of the last argument it took.
size_t ReadArgument(const std::vector<std::string>& args, size_t i, const CommandDef& command,
                    const OptionTable& table, Options& o, HowGiven& given) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only an argument that starts with "--" is split, so a clip called "a=b.mp4" stays whole. The
    // cut is at the first '=', which lets the value contain others.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
    }
    // A word without a dash is a clip only for the commands that take clips. For the others it
    // goes on to FindOption and is reported as an unknown option, as an empty argument is for
    // every command.
    if ((o.command == Command::kJoin || o.command == Command::kPreview) && !name.empty() &&
        name[0] != '-') {
        o.clips.push_back(name);
        return i;
    }
    const OptionDef& option = FindOption(table, command, name, given);
    if (option.arg.empty()) {
        // This tests for the presence of a value, not its text, so "--open=" is refused too.
        if (value) {
            throw UsageError(name + " takes no value");
        }
        SetOption(o, option, "");
        return i;
    }
    if (!value) {
        if (i + 1 >= args.size()) {
            throw UsageError(name + " needs a value (" + option.arg + ")");
        }
        // The next argument is taken even if it begins with a dash, so "--offset -1" reaches the
        // setter and gets its message about the start of A. Moving i here is what makes the caller
        // skip the value.
        value = args[++i];
    }
    SetOption(o, option, *value);
    given.size = given.size || name == "--size";
    return i;
}

// Clips come from exactly one source: an edit file, or at least two names on the command line.
// This runs after all options are read, because --edit and the clips may come in either order.
void CheckClips(const Options& o, const CommandDef& command) {
    const std::string who = "dravelin " + std::string(command.name);
    if (!o.edit.empty() && !o.clips.empty()) {
        throw UsageError(who +
                         " takes its clips from --edit or from the command line, "
                         "not both");
    }
    if (o.edit.empty() && o.clips.size() < 2) {
        throw UsageError(who + " takes two clips or more, not " + std::to_string(o.clips.size()) +
                         " (see --help)");
    }
    // One offset can place only one transition, so it needs exactly two clips from the command
    // line; fewer were refused above.
    if (o.offset && (!o.edit.empty() || o.clips.size() > 2)) {
        throw UsageError(
            "--offset is for two clips; with more, give each transition its "
            "place in an --edit file");
    }
}

// The checks that need every option read.
void FinishOptions(Options& o, const CommandDef& command, const HowGiven& given) {
    // Whether a preview shows a join depends on its having clips or an edit file, and the checks
    // below rest on this answer. Join itself always counts, even with no clips, so that CheckClips
    // can complain of it.
    const bool joins = o.command == Command::kJoin ||
                       (o.command == Command::kPreview && (!o.clips.empty() || !o.edit.empty()));
    // A preview accepted join's options on trust while reading. With no clips and no edit file
    // they would have no effect, so "preview --duration 2" is refused here by the name noted in
    // FindOption.
    if (!joins && !given.join_option.empty()) {
        throw UsageError("dravelin preview: " + given.join_option +
                         " is an option of a join; give its clips or --edit");
    }
    if (joins && o.command == Command::kPreview) {
        if (!o.input.empty()) {
            throw UsageError(
                "dravelin preview shows an --input picture or a join's clips, not both");
        }
        // The output frame's size, as join takes it.
        o.size_set = given.size;
    } else if (given.size && !o.input.empty()) {
        // input is empty for the testcard, whether it was named or left as the default, so --size
        // goes with both; it conflicts only with a real file.
        throw UsageError(
            "--size sets the size of the built-in testcard; an --input file keeps its own");
    }
    if (joins) CheckClips(o, command);
    // Info and preview write no output file, and a dry run of join may leave it out. A dry run of
    // sequence still needs it.
    if (o.command != Command::kInfo && o.command != Command::kPreview && o.output.empty() &&
        !(o.command == Command::kJoin && o.dry_run)) {
        throw UsageError("dravelin " + std::string(command.name) + ": --output is required");
    }
}

}  // namespace

// Returns either a text or the options: help and version fill text and return at once, and
// otherwise text stays empty and the options have passed all checks. Any error on the way is
// thrown, so a caller never sees Options from a failed parse.
Invocation ParseCommandLine(const std::vector<std::string>& args, SettingRows rows) {
    Invocation inv;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        inv.text = MainHelp();
        return inv;
    }
    if (args[0] == "--version") {
        inv.text = "dravelin " DRAVELIN_VERSION_TEXT "\n";
        return inv;
    }
    const CommandDef& command = FindCommand(args[0]);
    Options& o = inv.options;
    o.command = command.command;
    if (o.command == Command::kSheet || o.command == Command::kPreview) {
        // Set before the arguments are read, so that a --background among them replaces it.
        o.background = *BackgroundWord(NameOf(kBackgroundWords, BackgroundName::Kind::kChecker));
    }
    const OptionTable table(rows);
    HowGiven given;
    for (size_t i = 1; i < args.size(); ++i) {
        // Help wins as soon as the loop reaches it and returns before FinishOptions, so "join
        // --help" works without clips or an output. An error in an earlier argument is still
        // thrown first.
        if (args[i] == "--help" || args[i] == "-h") {
            inv.text = CommandHelp(command, table);
            return inv;
        }
        // ReadArgument returns the last index it used, and the loop's own step moves past it: for
        // "--size 640x480" at 1 it returns 2, and reading goes on at 3.
        i = ReadArgument(args, i, command, table, o, given);
    }
    FinishOptions(o, command, given);
    return inv;
}

}  // namespace dravelin::tool
