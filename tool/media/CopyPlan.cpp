#include "tool/media/CopyPlan.h"

#include <algorithm>
#include <limits>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"

namespace dravelin::tool {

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
    if (rotation < 0 || rotation == target->rotation) return;
    if ((rotation - target->rotation) % 180 != 0) std::swap(target->width, target->height);
    target->rotation = rotation;
}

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

std::optional<Cut> FindCut(const CopySpan& span, const VideoTrack& track, std::string* why) {
    const std::vector<VideoPacket>& p = track.packets;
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
    for (size_t k = p.size(); k-- > begin;) {
        const bool leading = p[k].frame < p[begin].frame;
        later_min[k] = leading ? later_min[k + 1] : std::min(later_min[k + 1], p[k].frame);
    }
    const int64_t from = p[begin].frame;
    // At a variable rate frames may be missing or twice: what the run needs
    // is that none shown within it lies outside it, before or after.
    int64_t before = std::numeric_limits<int64_t>::min();
    for (size_t k = 0; k < begin; ++k) before = std::max(before, p[k].frame);
    const bool own_times = track.variable_rate && before < from;
    int64_t highest = from - 1;
    std::optional<Cut> best;
    int64_t count = 0;
    for (size_t e = begin + 1; e <= p.size(); ++e) {
        if (p[e - 1].frame < from) continue;
        ++count;
        highest = std::max(highest, p[e - 1].frame);
        if (highest >= s1) break;
        const bool at_key = e == p.size() || p[e].key;
        const bool whole = own_times || count == highest - from + 1;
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

CopyLayout LayOutCopies(const std::vector<CopySpan>& spans,
                        const std::vector<const VideoTrack*>& tracks, int64_t total) {
    CopyLayout layout;
    layout.why.resize(spans.size());
    int64_t at = 0;
    auto encode_to = [&](int64_t end) {
        if (end > at) layout.pieces.push_back(Piece{at, end - at, -1, 0, 0, 0});
        at = std::max(at, end);
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        const VideoTrack* track = tracks[k];
        if (track == nullptr) continue;
        const CopySpan& span = spans[k];
        const std::optional<Cut> cut = FindCut(span, *track, &layout.why[k]);
        if (!cut) continue;
        const int64_t offset = span.start - span.first;
        const int64_t start = cut->from + offset;
        if (start < at) continue;
        encode_to(start);
        Piece piece;
        piece.start = start;
        piece.frames = cut->to - cut->from;
        piece.item = static_cast<int>(k);
        piece.first_dts = track->packets[cut->begin].dts;
        piece.end_dts = cut->end == track->packets.size() ? std::numeric_limits<int64_t>::max()
                                                          : track->packets[cut->end].dts;
        piece.offset = offset;
        layout.pieces.push_back(piece);
        at = start + piece.frames;
    }
    encode_to(total);
    return layout;
}

}  // namespace dravelin::tool
