/*
 * Turns the command's options or an edit file into a planned join, and renders stills into frames
 * of that join. EditOf yields the list of clips and transitions, and PlanEdit probes the files,
 * then settles codec, colours, frame and timing in that order, each step using the results before
 * it. StillFrame comes after planning, as it needs the output's frame with its decided colours.
 * Input that cannot be joined is refused with a UsageError or Failure while planning, before a
 * frame is rendered.
 */
#include "tool/commands/JoinEdit.h"

#include <initializer_list>
#include <map>
#include <optional>

#include "pixel/Scales.h"
#include "tool/base/Failure.h"
#include "tool/base/InputFile.h"
#include "tool/base/MemoryLimit.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Text.h"
#include "tool/cli/Ease.h"
#include "tool/cli/EncoderOptions.h"
#include "tool/imageio/ImageCodec.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/media/ClipDecoder.h"
#include "tool/media/OutputColour.h"
#include "tool/media/Probe.h"
#include "tool/session/Parameters.h"

namespace dravelin::tool {

namespace {

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
    const std::string ext = ExtensionOf(path);
    for (const char* e : extensions) {
        if (ext == e) return true;
    }
    return false;
}

// Video files go to ffprobe without asking OpenImageIO first, which reads
// some of them as a movie, slowly; pictures go to OpenImageIO alone, so that
// its own words say why one cannot be read.
// The containers a join writes are videos too, but for a .gif's.
bool LooksLikeVideo(const std::string& path) {
    const std::optional<Container> written = ContainerOf(path);
    // A .gif passes neither this test nor LooksLikePicture, since it may be a still or a clip.
    // ProbeItem then tries it as a still first and as a clip after that.
    if (written && *written != Container::kGif) return true;
    return HasExtension(
        path, {".mkv", ".avi", ".m4v", ".mpg", ".mpeg", ".ts", ".mts", ".m2ts", ".flv", ".wmv",
               ".ogv", ".3gp", ".mxf", ".vob", ".nut", ".dv", ".y4m"});
}
bool LooksLikePicture(const std::string& path) {
    const std::optional<Container> written = ContainerOf(path);
    // An empty optional differs from kGif, so a path that is no known container is judged by its
    // image format alone.
    return ImageFormatOf(path) != nullptr && written != Container::kGif;
}

// A clip's file as probed, before an entry of the edit gives it a length.
EditItem ProbeItem(const std::string& path, uint64_t memory_limit) {
    CheckInputFile(path, "a clip");
    EditItem item;
    item.path = path;
    if (LooksLikePicture(path)) ImageSize(path, memory_limit);  // fails with OpenImageIO's reason
    if (!LooksLikeVideo(path)) {
        // A file whose extension settles nothing is tried as a still, and falls through to
        // ProbeClip when no still header is found. A still leaves here with only its size;
        // ProbeItems sets its length.
        if (const std::optional<StillHeader> still = ProbeStill(path)) {
            item.still = true;
            item.info.width = still->width;
            item.info.height = still->height;
            return item;
        }
    }
    item.info = ProbeClip(path);
    // Its decoded samples are not the colours its tags name: neither a wipe
    // nor a copy of them would show right.
    if (const std::optional<DolbyVision>& dv = item.info.signal.dolby_vision;
        dv && !PlaysWithoutDolbyVision(*dv)) {
        const std::string profile =
            dv->profile >= 0 ? "profile " + std::to_string(dv->profile) : "of no known profile";
        throw Failure(path + ": Dolby Vision " + profile +
                      " has no base layer that plays without Dolby Vision; convert it first");
    }
    return item;
}

// The edit's clips as probed, each with its entry's trims or length.
std::vector<EditItem> ProbeItems(const std::vector<EditEntry>& entries, const Options& options) {
    std::vector<EditItem> items;
    // An edit may name one file many times; each is probed once.
    std::map<std::string, EditItem> probed;
    for (const EditEntry& e : entries) {
        auto known = probed.find(e.path);
        // The map is keyed by the path as written, so two spellings of one file are probed
        // separately. Name, trims and length are set on a copy, which keeps one entry's values out
        // of the next entry for the same file.
        if (known == probed.end()) {
            known = probed.emplace(e.path, ProbeItem(e.path, options.memory_limit)).first;
        }
        EditItem item = known->second;
        // Both fields get the same value: the entry's own length, or else the option's. An entry
        // of 2.5 seconds stays 2.5 whatever the option says.
        if (item.still) item.info.seconds = item.still_seconds = e.length.value_or(options.still);
        item.name = e.name;
        if (item.still && (e.in || e.out)) {
            throw UsageError(e.name +
                             ": \"in\" and \"out\" trim a video; a still takes \"length\"");
        }
        if (!item.still && e.length) {
            throw UsageError(e.name +
                             ": \"length\" is a still's; a video takes \"in\" and \"out\"");
        }
        item.in = e.in.value_or(0);
        item.out = e.out;
        items.push_back(std::move(item));
    }
    return items;
}

// The output's codec follows the first video clip's where its format holds
// it; none without an output.
const CodecRow* ChooseCodec(const std::vector<EditItem>& items, const Options& options) {
    // Callers must expect this null: PlanEdit then passes EditColour no codec.
    if (options.output.empty()) return nullptr;
    std::string first_codec;
    for (const EditItem& it : items) {
        if (!it.still) {
            first_codec = VideoCodecOf(it.path);
            break;
        }
    }
    if (options.codec)
        CheckCodecOption(options.output, *options.codec, CodecOf(*options.codec).takes);
    return OutputCodec(options.output, options.codec, first_codec);
}

// What the output's frames must be, checked before a plan or a run: within
// the memory limit, a picture ffmpeg takes, and every centre one the host
// holds on them.
void CheckOutputFrame(const ClipInfo& frame, const std::vector<TransitionSettings>& transitions,
                      uint64_t memory_limit) {
    CheckPictureMemory("the output's frames", frame.width, frame.height, memory_limit);
    CheckFfmpegFrame("the output's frames", frame.width, frame.height);
    for (const TransitionSettings& t : transitions) {
        CheckPoints(t.settings, frame.width, frame.height);
    }
}

// The output's frame: the first video clip's, unless the options say.
ClipInfo OutputFrame(const std::vector<EditItem>& items, const Options& options) {
    ClipInfo frame;
    // These values hold only when the edit is all stills; the first video clip replaces the whole
    // description, not just size and rate.
    frame.width = 1920;
    frame.height = 1080;
    frame.rate = Ratio{30, 1};
    for (const EditItem& it : items) {
        if (!it.still) {
            frame = it.info;
            break;
        }
    }
    if (options.size_set) {
        frame.width = options.width;
        frame.height = options.height;
        // A size given by the user counts in square pixels, so the clip's own pixel aspect must
        // not survive it. The rate is overridden on its own below: a size without a rate keeps the
        // clip's rate.
        frame.pixel_aspect = Ratio{1, 1};
    }
    if (options.rate) frame.rate = Ratio{options.rate->first, options.rate->second};
    return frame;
}

}  // namespace

TransitionSettings CommonTransition(const Options& options) {
    TransitionSettings common;
    common.duration = options.duration;
    common.ease = options.ease;
    common.settings = options.settings;
    common.low_quality = options.low_quality;
    common.name = "--duration " + FormatNumber(options.duration);
    return common;
}

Edit EditOf(const Options& options) {
    const TransitionSettings common = CommonTransition(options);
    if (!options.edit.empty()) return ReadEdit(options.edit, common);
    // Must come before the subtraction below, where size() - 1 would wrap to a huge count for an
    // empty list.
    CheckClipCount(options.clips.size(),
                   options.command == Command::kPreview ? "dravelin preview" : "dravelin join");
    Edit edit;
    for (size_t k = 0; k < options.clips.size(); ++k) {
        EditEntry e;
        e.path = options.clips[k];
        // Two clips are called A and B; of three, the first is "clip 1 (its path)". ProbeItems
        // copies these names to the items, and its errors and the reports use them.
        e.name = options.clips.size() == 2
                     ? std::string(k == 0 ? "A" : "B")
                     : "clip " + std::to_string(k + 1) + " (" + ForTerminal(options.clips[k]) + ")";
        edit.clips.push_back(e);
    }
    edit.transitions.assign(options.clips.size() - 1, common);
    return edit;
}

JoinEdit PlanEdit(const Edit& edit, const Options& options) {
    JoinEdit joined;
    joined.items = ProbeItems(edit.clips, options);
    joined.transitions = edit.transitions;
    joined.codec = ChooseCodec(joined.items, options);
    // Needs the codec chosen above, since the codec bears on whether the output states colours and
    // how many bits it encodes.
    joined.colours =
        EditColour(joined.items, options.depth, options.output,
                   joined.codec != nullptr ? std::optional(joined.codec->codec) : std::nullopt);
    joined.frame = OutputFrame(joined.items, options);
    // OutputFrame may have copied these from the first video clip. They are replaced by the
    // output's, which StillFrame later converts to.
    joined.frame.colour = joined.colours.output.colour;
    joined.frame.signal.bits = joined.colours.output.bits;
    CheckOutputFrame(joined.frame, joined.transitions, options.memory_limit);
    joined.plan = PlanJoin(joined.items, joined.transitions, joined.frame.rate, options.offset);
    return joined;
}

// Draws a still into a whole output frame: upright as floats, scaled to fit, centred or placed as
// FitInside says, quantised to the format, then converted from the still's colours to the frame's.
minihost::ZeroedBytes StillFrame(const EditItem& item, const ClipInfo& frame, FrameFormat format,
                                 uint64_t memory_limit) {
    const Picture upright = Convert(ReadUpright(item.path, memory_limit), FileDepth::kFloat);
    const Placement p = FitInside(frame, item.info);
    // Scaling blends neighbouring pixels, so colours are first weighted by alpha. Otherwise the
    // colour hidden in a fully transparent pixel would bleed into the edges: red 1.0 at alpha 0
    // beside black at alpha 1 would average to red 0.5 instead of 0.
    std::vector<float> premultiplied(upright.rgba.size());
    for (size_t i = 0; i < upright.rgba.size(); i += 4) {
        const float a = upright.rgba[i + 3];
        for (int c = 0; c < 3; ++c) premultiplied[i + c] = upright.rgba[i + c] * a;
        premultiplied[i + 3] = a;
    }
    std::vector<float> fitted(static_cast<size_t>(p.width) * p.height * 4);
    std::string error;
    if (!ImageModule().resize(premultiplied.data(), upright.width, upright.height, fitted.data(),
                              p.width, p.height, &error)) {
        throw Failure("cannot scale " + item.path + ": " + error);
    }
    // Bytes per pixel: four channels of one byte, or of two.
    const size_t pixel = format == FrameFormat::kRgba8 ? 4 : 8;
    const uint32_t full = format == FrameFormat::kRgba8 ? pixel::kFull8 : pixel::kFileFull16;
    minihost::ZeroedBytes bytes(FrameBytes(format, frame.width, frame.height));
    uint8_t* out = bytes.data();
    auto put = [&](uint8_t* at, int c, float v) {
        const auto q = static_cast<uint32_t>(pixel::ConvertSample(v, 0, full));
        if (pixel == 4) {
            at[c] = static_cast<uint8_t>(q);
        } else {
            // Low byte first, whatever the machine's byte order: 0x1234 is stored as 0x34, 0x12.
            at[2 * c] = static_cast<uint8_t>(q & 0xff);
            at[2 * c + 1] = static_cast<uint8_t>(q >> 8);
        }
    };
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            uint8_t* at = out + (static_cast<size_t>(y) * frame.width + x) * pixel;
            // With a placement 1440 wide at x 240, columns 240 to 1679 are inside.
            const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
            if (!inside) {
                // Only alpha is written here; the colours keep the buffer's zeros, which makes the
                // border opaque black.
                put(at, 3, 1.0f);
                continue;
            }
            // The picture's own coordinates start at the placement's corner: with p.x 240, p.y 0
            // and width 1440, frame pixel (250, 10) reads float (10 * 1440 + 10) * 4 = 57640.
            const float* s =
                &fitted[(static_cast<size_t>(y - p.y) * p.width + static_cast<size_t>(x - p.x)) *
                        4];
            const float a = s[3];
            // Undoes the weighting by alpha, as the frame holds plain colours. Where alpha is 0
            // there is no colour to recover and the division is avoided by writing 0.
            for (int c = 0; c < 3; ++c) put(at, c, a > 0 ? s[c] / a : 0.0f);
            put(at, 3, a);
        }
    }
    // An empty filter string means that the still's colours already match the frame's, and the
    // conversion is skipped.
    const std::string convert = ConversionFilters(StillColour(), frame.colour);
    if (!convert.empty()) ConvertFrame(bytes.data(), format, frame.width, frame.height, convert);
    return bytes;
}

}  // namespace dravelin::tool
