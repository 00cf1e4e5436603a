/*
 * Decides which runs of the clips' coded frames go into the output as they are and which stretches
 * between them are encoded. PlanVideoCopy rules clips out in stages: first by their picture, then
 * by their stream once it is read, last by whether a run of packets between keyframes fits between
 * their transitions. Clips that pass are laid on the output's timeline with encoded pieces filling
 * the gaps, and the label is then taken from that layout. The target is shared by these stages and
 * is turned by the first clip read, so clips must be taken in order.
 */
#include "tool/media/CopyPlan.h"

#include <algorithm>
#include <limits>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/media/Probe.h"

namespace dravelin::tool {

// Leaves either a refusal with no codec, or a codec with its row. Later checks test the empty
// codec first and return the refusal, so they never reach a null row.
CopyTarget TargetFor(const std::string& output, const std::string& codec, int32_t width,
                     int32_t height, const Ratio& rate, const Ratio& pixel_aspect) {
    CopyTarget t;
    t.container = ExtensionOf(output);
    t.width = width;
    t.height = height;
    t.rate = rate;
    t.pixel_aspect = pixel_aspect;
    const CodecRow* row = CodecNamed(codec);
    if (row == nullptr) {
        t.refusal = "a " + t.container + " output has no coded stream to copy into";
    } else if (row->pix_fmts.empty()) {
        t.refusal = "no stream is copied into " + codec + " (a " + t.container + " output)";
    } else {
        t.codec = codec;
        t.row = row;
    }
    return t;
}

void SetRotation(CopyTarget* target, int rotation) {
    // A negative rotation stands for a mirrored picture, which no turn can match, so the target
    // keeps its own and CopyRefusal turns the clip down.
    if (rotation < 0 || rotation == target->rotation) return;
    // Only a change by an odd quarter turn exchanges the sides: from 0 to 90, 1920x1080 becomes
    // 1080x1920, while from 0 to 180 it stays. Track sizes are compared with these as coded,
    // before turning.
    if ((rotation - target->rotation) % 180 != 0) std::swap(target->width, target->height);
    target->rotation = rotation;
}

// The first rule broken gives the reason, and an empty string means the stream may be copied. The
// target must already have its rotation, since size and turn are both compared with it.
std::string CopyRefusal(const VideoTrack& track, const CopyTarget& target) {
    if (target.codec.empty()) return target.refusal;
    if (track.codec != target.codec) {
        return "its codec " + track.codec + " is not the " + target.container + " output's " +
               target.codec;
    }
    if (track.width != target.width || track.height != target.height) {
        return "its size " + std::to_string(track.width) + "x" + std::to_string(track.height) +
               " is not the output's " + std::to_string(target.width) + "x" +
               std::to_string(target.height);
    }
    // A variable-rate track passes here too, as long as its nominal rate equals the output's;
    // FindCut then treats its missing or doubled frames differently.
    if (!(track.constant_rate || track.variable_rate) || !(track.rate == target.rate)) {
        return "its frames are not at the output's constant " + target.rate.Text() + " fps";
    }
    if (track.rotation != target.rotation) {
        return track.rotation < 0
                   ? "its display matrix mirrors it"
                   : "it is shown turned by " + std::to_string(track.rotation) +
                         " degrees, the output by " + std::to_string(target.rotation);
    }
    const CodecRow& row = *target.row;
    if (std::find(row.pix_fmts.begin(), row.pix_fmts.end(), track.pix_fmt) == row.pix_fmts.end()) {
        return "its pixel format " + track.pix_fmt + " is not one the " + target.codec +
               " output carries";
    }
    // An empty profile list in the row accepts any profile; an empty profile name in the track is
    // refused when the list has entries.
    if (!row.profiles.empty() && std::find(row.profiles.begin(), row.profiles.end(),
                                           track.profile_name) == row.profiles.end()) {
        return "its " + target.codec + " profile " +
               (track.profile_name.empty() ? std::string("(unknown)") : track.profile_name) +
               " is not one a stretch can be encoded in";
    }
    if (!track.field_order.empty() && track.field_order != "progressive") {
        return "it is interlaced";
    }
    if (row.units == CodedUnits::kAvc) {
        const AvcConfig config = ParseAvcConfig(track.extradata);
        if (config.sps.empty()) return "its stream carries no H.264 configuration record (avcC)";
        if (config.length_size != 4) return "its NAL units have a length prefix other than 4 bytes";
    }
    if (row.units == CodedUnits::kHevc) {
        const HevcConfig config = ParseHevcConfig(track.extradata);
        if (config.sets.empty()) return "its stream carries no HEVC configuration record (hvcC)";
        if (config.length_size != 4) return "its NAL units have a length prefix other than 4 bytes";
    }
    // Decode times must rise strictly, so equal ones fail too. LayOutCopies names a run by its
    // first and end decode times, which would be ambiguous if two packets shared one.
    for (size_t k = 1; k < track.packets.size(); ++k) {
        if (track.packets[k].dts <= track.packets[k - 1].dts) {
            return "its decode times do not increase";
        }
    }
    return "";
}

namespace {

// The copy of one span: decode indexes [begin, end) showing source frames
// [from, to).
struct Cut {
    size_t begin = 0, end = 0;
    int64_t from = 0, to = 0;
};

// Finds the longest run that starts at the first usable keyframe, ends before a keyframe or at the
// end of the packets, and shows nothing outside the transitions. Returns nothing and sets the
// reason when there is none.
std::optional<Cut> FindCut(const CopySpan& span, const VideoTrack& track, std::string* why) {
    const std::vector<VideoPacket>& p = track.packets;
    // Source frames [s0, s1) are those clear of both transitions. With first 10, 70 frames, a lead
    // of 5 and a tail of 5, that is [15, 75); with keyframes at 0, 30, 60 and 90 the run is then
    // [30, 60).
    const int64_t s0 = span.first + span.lead;
    const int64_t s1 = span.first + span.frames - span.tail;
    size_t begin = 0;
    while (begin < p.size() && !(p[begin].key && p[begin].frame >= s0)) ++begin;
    if (begin == p.size() || p[begin].frame >= s1) {
        *why = span.lead > 0 ? "it has no keyframe between its transitions"
                             : "it has no keyframe before its transition";
        return std::nullopt;
    }
    // A decode-order run from `begin` to a keyframe is a display-order run
    // when its frames are contiguous and every later packet shows after them.
    std::vector<int64_t> later_min(p.size() + 1, std::numeric_limits<int64_t>::max());
    // Fills from the back, so later_min[k] is the lowest frame shown by packet k or any after it.
    // Pictures shown before the starting keyframe are passed over, as they are not part of the
    // run. The extra last entry stays at the maximum, so a run to the end of the packets meets the
    // test below.
    for (size_t k = p.size(); k-- > begin;) {
        const bool leading = p[k].frame < p[begin].frame;
        later_min[k] = leading ? later_min[k + 1] : std::min(later_min[k + 1], p[k].frame);
    }
    const int64_t from = p[begin].frame;
    // At a variable rate frames may be missing or twice: what the run needs
    // is that none shown within it lies outside it, before or after.
    int64_t before = std::numeric_limits<int64_t>::min();
    for (size_t k = 0; k < begin; ++k) before = std::max(before, p[k].frame);
    // Gaps in the numbering are accepted only at a variable rate, and only when every packet
    // before the keyframe also shows before it.
    const bool own_times = track.variable_rate && before < from;
    int64_t highest = from - 1;
    std::optional<Cut> best;
    int64_t count = 0;
    for (size_t e = begin + 1; e <= p.size(); ++e) {
        // Pictures that follow the keyframe in decode order but show before it do not count
        // towards the run.
        if (p[e - 1].frame < from) continue;
        ++count;
        highest = std::max(highest, p[e - 1].frame);
        // The highest frame never falls, so once it reaches the closing transition no longer run
        // can fit.
        if (highest >= s1) break;
        const bool at_key = e == p.size() || p[e].key;
        // At a constant rate the count must fill the range: frames 30, 31 and 33 count 3 where 4
        // are needed, so the run has a hole.
        const bool whole = own_times || count == highest - from + 1;
        // Later ends overwrite earlier ones, so the longest run wins. For packets showing 0, 3, 1,
        // 2, then keyframe 6, then 4 and 5, a cut before 6 passes: the highest is 3 and the lowest
        // still to come is 4.
        if (at_key && whole && later_min[e] > highest) {
            best = Cut{begin, e, from, highest + 1};
        }
    }
    if (!best) {
        *why = "it has no keyframe between the first it can be copied from and its transition";
    }
    return best;
}

}  // namespace

// Walks the spans in output order and returns pieces that follow one another without gap or
// overlap up to the total. A null track adds no piece, so its time falls into the next encoded
// one.
CopyLayout LayOutCopies(const std::vector<CopySpan>& spans,
                        const std::vector<const VideoTrack*>& tracks, int64_t total) {
    CopyLayout layout;
    layout.why.resize(spans.size());
    int64_t at = 0;
    auto encode_to = [&](int64_t end) {
        // Item -1 marks an encoded piece. Nothing is added when a copy begins exactly where the
        // last piece ended.
        if (end > at) layout.pieces.push_back(Piece{at, end - at, -1, 0, 0, 0});
        at = std::max(at, end);
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        const VideoTrack* track = tracks[k];
        if (track == nullptr) continue;
        const CopySpan& span = spans[k];
        const std::optional<Cut> cut = FindCut(span, *track, &layout.why[k]);
        if (!cut) continue;
        // Turns a source frame into an output frame: a span starting at output frame 100 from
        // source frame 10 has offset 90, so a cut from frame 30 starts at 120.
        const int64_t offset = span.start - span.first;
        const int64_t start = cut->from + offset;
        if (start < at) continue;
        encode_to(start);
        Piece piece;
        piece.start = start;
        piece.frames = cut->to - cut->from;
        piece.item = static_cast<int>(k);
        piece.first_dts = track->packets[cut->begin].dts;
        // The end is exclusive, so a run that reaches the last packet has no decode time to stop
        // at and takes the maximum.
        piece.end_dts = cut->end == track->packets.size() ? std::numeric_limits<int64_t>::max()
                                                          : track->packets[cut->end].dts;
        piece.offset = offset;
        layout.pieces.push_back(piece);
        at = start + piece.frames;
    }
    encode_to(total);
    return layout;
}

namespace {

// Why a clip's picture is not the output's, so that its stream need not be
// read; "" when it may be.
std::string PictureMismatch(const CopyClip& clip, const ClipInfo& frame, const CopyTarget& target) {
    const ClipInfo& info = clip.info;
    if (clip.still) return "it is a still picture";
    if (target.codec.empty()) return target.refusal;
    if (!(info.pixel_aspect == frame.pixel_aspect)) {
        return "its pixel aspect " + info.pixel_aspect.Text(':') + " is not the output's " +
               frame.pixel_aspect.Text(':');
    }
    if (!(info.colour == frame.colour)) {
        const ColourDescription& c = info.colour;
        return "its colours (" + c.matrix + ", " + c.primaries + ", " + c.transfer + ", " +
               c.range + ") are not the output's";
    }
    // Only the divide between 8 bits and more is tested here; the exact pixel format is checked
    // against the codec's row once the stream is read.
    if ((info.signal.bits > 8) != (frame.signal.bits > 8)) {
        return "its " + std::to_string(info.signal.bits) + " bits are not the output's " +
               std::to_string(frame.signal.bits);
    }
    return "";
}

// Reads the clip's stream, whose cuts are sought near the first and last
// frames it shows outside the transitions, and says why it cannot be copied
// ("" when it can). The first clip read turns the target as it is shown;
// `profile` is the first copied clip's, where one sample entry holds one.
std::string ReadTrack(const CopyClip& clip, const ClipInfo& frame, const CodecRow& codec,
                      VideoCopy* copy, bool* turned, std::string* profile,
                      std::optional<VideoTrack>* into) {
    const CopySpan& span = clip.span;
    VideoTrack track = ReadVideoTrack(
        clip.path, frame.rate, {span.first + span.lead, span.first + span.frames - span.tail});
    if (!track.left_out.empty()) {
        std::string list;
        for (const std::string& t : track.left_out) list += (list.empty() ? "" : ", ") + t;
        copy->notes.push_back(clip.name + ": left out its other tracks: " + list);
    }
    // Must come before CopyRefusal, or a turned first clip would be refused against a target not
    // yet turned. Later clips are held to this rotation even if the first is itself refused.
    if (!*turned) SetRotation(&copy->target, track.rotation);
    *turned = true;
    std::string why = CopyRefusal(track, copy->target);
    // Replaces whatever reason was found, so the user reads of the container and not of a frame
    // rate that could not be established.
    if (!(track.constant_rate || track.variable_rate) && IsFragmented(clip.path)) {
        why = "it is a fragmented .mp4, whose frames are not copied";
    }
    // Only a clip that passed every other check may set the profile, so a refused one cannot bind
    // those after it.
    if (why.empty() && codec.one_profile) {
        if (profile->empty()) *profile = track.profile_name;
        if (track.profile_name != *profile) {
            why = "its " + copy->target.codec + " profile " + track.profile_name +
                  " is not the first copied clip's " + *profile;
        }
    }
    if (why.empty()) *into = std::move(track);
    return why;
}

// What the output's video stream says of itself. Runs that bring other
// parameter sets of the same ids carry them in band, which for HEVC is the
// hev1 form: an hvc1 sample entry holds every parameter set of the track.
void LabelVideo(VideoCopy* copy) {
    const VideoTrack* first = nullptr;
    bool alike = true;  // every piece a copy with the first's configuration
    for (const Piece& p : copy->layout.pieces) {
        if (p.item < 0) {
            alike = false;
            continue;
        }
        // A copied piece's track is always present: pieces are made only from tracks that were
        // read, and PlanVideoCopy drops only those without a piece.
        const VideoTrack& t = *copy->tracks[static_cast<size_t>(p.item)];
        if (first == nullptr) first = &t;
        alike = alike && t.extradata == first->extradata;
    }
    if (first == nullptr) return;
    if (first->dolby_vision) {
        copy->notes.push_back(
            "video: without the clips' Dolby Vision configuration, as plain HLG or PQ");
    }
    copy->label.display_matrix = first->display_matrix;
    const CodedUnits units = copy->target.row->units;
    // One encoded piece is enough to need sets in band, even if all the copies share one
    // configuration; intra-only streams are exempt.
    copy->label.in_band_sets = !alike && units != CodedUnits::kIntra;
    if (units == CodedUnits::kHevc) {
        copy->label.tag = copy->label.in_band_sets ? "hev1" : first->tag;
        if (copy->label.tag != first->tag) {
            copy->notes.push_back("video: HEVC in hev1, not the clips' " + first->tag +
                                  ", with each piece's parameter sets in the stream");
        }
    }
}

}  // namespace

VideoCopy PlanVideoCopy(CopyMode mode, const std::vector<CopyClip>& clips, const ClipInfo& frame,
                        const std::string& output, const CodecRow& codec, int64_t total) {
    VideoCopy copy;
    copy.target =
        TargetFor(output, codec.name(), frame.width, frame.height, frame.rate, frame.pixel_aspect);
    // Sized before any track is read and not resized after, so the pointers handed to LayOutCopies
    // stay valid.
    copy.tracks.resize(clips.size());
    copy.why.resize(clips.size());
    std::string profile;
    bool turned = false;  // the output is shown as the first video clip
    for (size_t k = 0; k < clips.size(); ++k) {
        std::string& why = copy.why[k];
        why = PictureMismatch(clips[k], frame, copy.target);
        if (why.empty()) {
            why = ReadTrack(clips[k], frame, codec, &copy, &turned, &profile, &copy.tracks[k]);
        }
        // When copying is demanded, the first clip that fails ends the plan before the streams of
        // later ones are read.
        if (!why.empty() && mode == CopyMode::kAlways) {
            throw Failure("cannot copy " + clips[k].name + ": " + why);
        }
    }
    std::vector<CopySpan> spans;
    std::vector<const VideoTrack*> tracks;
    for (size_t k = 0; k < clips.size(); ++k) {
        spans.push_back(clips[k].span);
        tracks.push_back(copy.tracks[k] ? &*copy.tracks[k] : nullptr);
    }
    copy.layout = LayOutCopies(spans, tracks, total);
    // Maps each clip to its piece's index, or -1 when it has none; a clip has at most one.
    copy.piece.assign(clips.size(), -1);
    for (size_t n = 0; n < copy.layout.pieces.size(); ++n) {
        const int item = copy.layout.pieces[n].item;
        if (item >= 0) copy.piece[static_cast<size_t>(item)] = static_cast<int>(n);
    }
    for (size_t k = 0; k < clips.size(); ++k) {
        if (copy.piece[k] >= 0) {
            copy.any = true;
            continue;
        }
        // A reason found earlier is kept, as the layout has none for a clip whose track was null.
        if (copy.why[k].empty()) copy.why[k] = copy.layout.why[k];
        if (mode == CopyMode::kAlways) {
            throw Failure("cannot copy " + clips[k].name + ": " + copy.why[k]);
        }
        // A track that could be copied but won no piece is dropped, so that a track present means
        // a clip copied.
        copy.tracks[k].reset();
    }
    LabelVideo(&copy);
    return copy;
}

}  // namespace dravelin::tool
