/*
 * Reads what a file's video and sound tracks hold, using libavformat. For video, the stream is
 * described first, which also settles how keyframes are recognised; then its packets are listed,
 * from the container's index where that is complete and asked for, otherwise by reading the file
 * through. A Grid turns timestamps into frame numbers on both ways, and one on_grid flag gathers
 * whether they fit. The rate is judged last, from the finished list. Sound needs only the stream's
 * parameters and its first timed packet.
 */
#include "tool/media/Packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "tool/base/Failure.h"
#include "tool/media/Codecs.h"
#include "tool/media/LibAv.h"

namespace dravelin::tool {

namespace {

// Opens the file and probes its streams, or throws Failure with the path and libav's reason. The
// log level set here holds for the whole process. avformat_open_input frees the context itself
// when it fails, so Input takes it over only after success, and before the next call that can
// throw.
Input Open(const std::string& path) {
    // Failures reach the user as one line of ours, not libavformat's.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) throw Failure("cannot read " + path + ": " + AvError(err));
    Input input(raw);
    err = avformat_find_stream_info(raw, nullptr);
    if (err < 0) throw Failure("cannot read " + path + ": " + AvError(err));
    return input;
}

// Gives the first stream of the type in file order, or -1 when there is none.
int FindStream(AVFormatContext* input, AVMediaType type) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type != type) continue;
        // Cover art is listed as a video stream, and could be taken for the picture track if it
        // came first.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        return static_cast<int>(i);
    }
    return -1;
}

// The container counts this in microseconds, so 1500000 is 1.5 seconds; an unknown start is taken
// as 0.
double FileStart(const AVFormatContext* input) {
    return input->start_time == AV_NOPTS_VALUE
               ? 0.0
               : static_cast<double>(input->start_time) / AV_TIME_BASE;
}

// An unknown or newer order gives an empty text.
const char* FieldOrder(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE:
            return "progressive";
        case AV_FIELD_TT:
            return "tt";
        case AV_FIELD_BB:
            return "bb";
        case AV_FIELD_TB:
            return "tb";
        case AV_FIELD_BT:
            return "bt";
        default:
            return "";
    }
}

// Fills the two parts of hdr independently and leaves a part alone when the container has nothing
// for it. A mastering display counts only with both primaries and luminance present.
void ReadContainerHdr(const AVStream* stream, HdrMetadata* hdr) {
    // Chromaticities are kept in steps of 0.00002 and luminances in steps of 0.0001 cd/m², as
    // HDR10's SEI has them: 0.708 becomes 35400, and 1000 cd/m² becomes 10000000.
    auto chroma = [](AVRational q) { return std::llround(av_q2d(q) * 50000); };
    auto luminance = [](AVRational q) { return std::llround(av_q2d(q) * 10000); };
    if (const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
        m != nullptr && m->has_primaries && m->has_luminance) {
        // ffmpeg's primaries are red, green, blue.
        MasteringDisplay d;
        d.red_x = chroma(m->display_primaries[0][0]);
        d.red_y = chroma(m->display_primaries[0][1]);
        d.green_x = chroma(m->display_primaries[1][0]);
        d.green_y = chroma(m->display_primaries[1][1]);
        d.blue_x = chroma(m->display_primaries[2][0]);
        d.blue_y = chroma(m->display_primaries[2][1]);
        d.white_x = chroma(m->white_point[0]);
        d.white_y = chroma(m->white_point[1]);
        d.max_luminance = luminance(m->max_luminance);
        d.min_luminance = luminance(m->min_luminance);
        hdr->display = d;
    }
    if (const auto* l = reinterpret_cast<const AVContentLightMetadata*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr))) {
        hdr->light =
            ContentLight{static_cast<int32_t>(l->MaxCLL), static_cast<int32_t>(l->MaxFALL)};
    }
}

}  // namespace

// libavformat gives this demuxer one name made of all its aliases, so the whole text is compared.
bool IsMovDemuxer(const AVFormatContext* input) {
    return std::strcmp(input->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") == 0;
}

// Takes the parameter sets out of an avcC record. A record that is too short, of another version
// or cut off gives a default AvcConfig, never a half-filled one.
AvcConfig ParseAvcConfig(const std::vector<uint8_t>& r) {
    AvcConfig config;
    if (r.size() < 7 || r[0] != 1) return {};
    // The low two bits hold the length field's size less one: 0xff gives 3 and so 4 bytes.
    config.length_size = (r[4] & 3) + 1;
    size_t at = 5;
    // Reads count units, each behind a 16-bit big-endian length. The position `at` is shared, so
    // the second call goes on where the first ended. Each length is checked against the record
    // before its bytes are touched, and an empty unit fails as well.
    auto take = [&](std::vector<std::vector<uint8_t>>& into, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            if (at + 2 > r.size()) return false;
            const size_t n = (static_cast<size_t>(r[at]) << 8) | r[at + 1];
            at += 2;
            if (n == 0 || at + n > r.size()) return false;
            // Units are stored with a 4-byte length whatever length_size says; a unit of 25 bytes
            // starts 00 00 00 19. The first two bytes are always 0, as n comes from 16 bits.
            std::vector<uint8_t> unit = {static_cast<uint8_t>(n >> 24),
                                         static_cast<uint8_t>(n >> 16),
                                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            unit.insert(unit.end(), r.begin() + static_cast<std::ptrdiff_t>(at),
                        r.begin() + static_cast<std::ptrdiff_t>(at + n));
            into.push_back(std::move(unit));
            at += n;
        }
        return true;
    };
    // The size test above covers this first count byte. Its upper three bits are reserved and are
    // masked off.
    if (!take(config.sps, r[at++] & 0x1f)) return {};
    // The sequence sets may have used up the record, so `at` is checked again before the picture
    // sets' count is read.
    if (at >= r.size() || !take(config.pps, r[at++])) return {};
    return config;
}

namespace {

// A track's time line: a timestamp as frames at the rate from the file's
// start, and whether it lies on that grid, shifted by `phase` (a fraction of
// a frame: a picture that starts a little after its sound, as ffmpeg's
// concat demuxer makes them, is on a grid of its own).
struct Grid {
    // tb is seconds per tick, start the file's start in seconds, and phase a part of a frame.
    double tb = 0, start = 0, fps = 0, phase = 0;
    // With tb 1/90000, start 0 and 25 fps, tick 3600 is frame 1 exactly, while 3800 is 1.056, more
    // than 0.05 off, and clears on_grid. The flag is never set to true here, so one flag can serve
    // many calls if the caller starts it as true.
    int64_t Frame(int64_t ts, bool* on_grid) const {
        const double at = (static_cast<double>(ts) * tb - start) * fps;
        const double shifted = at - phase;
        if (std::fabs(shifted - std::round(shifted)) > 0.05) *on_grid = false;
        // The phase matters only to the test above; the number returned is rounded from the
        // unshifted position. With a phase of 0.3, position 7.3 is on the grid and is frame 7.
        return std::llround(at);
    }
};

// Where decoding can start, from a packet's own units; the first packet
// read also tells the track's delimiters and HDR SEI.
struct KeyCheck {
    // The defaults suit a codec whose units are not looked into; DescribeTrack replaces them where
    // it knows better.
    CodedUnits units = CodedUnits::kOpaque;
    int length_size = 4;
    bool Key(const AVPacket* packet, VideoTrack* track, bool first) const {
        // Without a way to read the units, the demuxer's keyframe flag is all there is to go by.
        if (units == CodedUnits::kOpaque) return (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const auto size = static_cast<size_t>(packet->size);
        if (first && units != CodedUnits::kIntra) {
            track->delimiters = StartsWithDelimiter(units, packet->data, size, length_size);
            // The container's metadata was read before any packet and takes precedence; the SEI is
            // consulted only when that left hdr empty.
            if (units == CodedUnits::kHevc && track->hdr.empty()) {
                ReadHdrSei(packet->data, size, length_size, &track->hdr);
            }
        }
        return StartsDecoding(units, packet->data, size, length_size);
    }
};

// Every packet of the stream from the file's start.
void ReadEveryPacket(AVFormatContext* input, int index, const Grid& grid, const KeyCheck& check,
                     const std::string& path, VideoTrack* track, bool* on_grid, int64_t* bytes) {
    // One packet is reused throughout, so each turn of the loop must unref it, also for packets of
    // other streams.
    Packet packet = NewPacket();
    int err = 0;
    while ((err = av_read_frame(input, packet.get())) >= 0) {
        if (packet->stream_index == index) {
            VideoPacket p;
            // Some packets carry no decode time; their display time stands in.
            p.dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // This has to come before the push_back below, because the empty list is what marks
            // the first packet.
            p.key = check.Key(packet.get(), track, track->packets.empty());
            // A packet without a display time cannot be placed on the grid. Clearing both flags
            // keeps JudgeRate from calling the track either constant or variable.
            if (packet->pts == AV_NOPTS_VALUE) {
                *on_grid = false;
                p.timed = false;
            } else {
                p.frame = grid.Frame(packet->pts, on_grid);
            }
            *bytes += packet->size;
            track->packets.push_back(p);
        }
        av_packet_unref(packet.get());
    }
    // Only the end of the file is a normal way out; another error must not pass off a partial list
    // as the whole track.
    if (err != AVERROR_EOF) throw Failure("cannot read " + path + ": " + AvError(err));
}

// Windows of decode indexes from a keyframe to a keyframe (or the end) of
// `count` packets whose first shows frame `first`: a few GOPs around each
// frame asked for and at both ends of the file, in order.
std::vector<std::pair<size_t, size_t>> Windows(const std::vector<size_t>& keys, size_t count,
                                               const std::vector<int64_t>& near, int64_t first) {
    std::vector<std::pair<size_t, size_t>> windows;
    auto around = [&](size_t at) {
        // Finds the last keyframe at or before `at`. The -1 stays in range only because keys is
        // sorted and starts with 0, which ReadFromIndex checks before calling.
        const auto key =
            static_cast<size_t>(std::upper_bound(keys.begin(), keys.end(), at) - keys.begin() - 1);
        // The window takes in the GOP itself and up to two on each side. With keys at 0, 50, 100,
        // 150, 200 and 250, packet 120 lies in the GOP from 100, and the window runs from 0 up to
        // but not including 250.
        const size_t from = keys[key >= 2 ? key - 2 : 0];
        const size_t to = key + 3 < keys.size() ? keys[key + 3] : count;
        windows.emplace_back(from, to);
    };
    around(0);
    const auto last = static_cast<int64_t>(count) - 1;
    for (const int64_t frame : near) {
        // A frame's distance from the first serves as its decode index, since the index was found
        // to hold one packet per frame. Frames outside the file are drawn in to its first or last
        // packet.
        around(frame <= first ? 0 : static_cast<size_t>(std::min<int64_t>(frame - first, last)));
    }
    around(count - 1);
    // Sorted so that the reader moves forward through the file. Windows may still overlap or
    // repeat; the reader skips what it has done.
    std::sort(windows.begin(), windows.end());
    return windows;
}

// Between the windows, which begin and end at keyframes, the count of
// frames is all the cut search needs: each packet not read stands for one
// frame from the first the file shows on. The splice checks the frames of
// what it copies.
void CountUnread(const std::vector<bool>& read, std::vector<VideoPacket>* packets_out) {
    std::vector<VideoPacket>& packets = *packets_out;
    int64_t shown = std::numeric_limits<int64_t>::max();
    // With B-frames the first packet decoded need not be the first shown, so the minimum over the
    // opening run is taken. Frames 2, 5, 3, 4 give 2, and an unread packet 300 then stands for
    // frame 302. The run is never empty, because the first window begins at packet 0.
    for (size_t k = 0; k < packets.size() && read[k]; ++k) {
        shown = std::min(shown, packets[k].frame);
    }
    for (size_t k = 0; k < packets.size(); ++k) {
        if (!read[k]) packets[k].frame = shown + static_cast<int64_t>(k);
    }
}

// The packets from the index of a demuxer that reads the whole index with
// the header (MOV and MP4, not fragmented), when every packet is in it, none
// is marked to be dropped, and their decode times step one frame at a time;
// packets read where frames must be exact. False, with track untouched, when
// the index cannot serve; *moved then says whether the reading moved.
bool ReadFromIndex(AVFormatContext* input, int index, const Grid& grid, const KeyCheck& check,
                   const std::vector<int64_t>& near, VideoTrack* track, bool* on_grid,
                   int64_t* bytes, bool* moved) {
    *moved = false;
    if (!IsMovDemuxer(input)) return false;
    AVStream* stream = input->streams[index];
    const int n = avformat_index_get_entries_count(stream);
    // A count that differs from the header's number of frames means the index does not list the
    // whole track.
    if (n <= 0 || n != stream->nb_frames) return false;
    std::vector<VideoPacket> packets(static_cast<size_t>(n));
    std::vector<size_t> keys;
    int64_t size = 0;
    bool step = true;
    int64_t first = 0;  // the first packet's decode time in frames
    for (int k = 0; k < n; ++k) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, k);
        if (e == nullptr || (e->flags & AVINDEX_DISCARD_FRAME)) return false;
        VideoPacket& p = packets[static_cast<size_t>(k)];
        p.dts = e->timestamp;
        // Provisional: for packets that are read, the check of their own units replaces this mark.
        p.key = (e->flags & AVINDEX_KEYFRAME) != 0;
        if (p.key) keys.push_back(static_cast<size_t>(k));
        const int64_t frame = grid.Frame(p.dts, &step);
        if (k == 0) first = frame;
        // Packet k must decode exactly k frames after the first. At first = 0, decode frames 0, 1,
        // 3 fail at k = 2, and a doubled time fails the same way.
        if (!step || frame != first + k) return false;
        size += e->size;
    }
    // Windows needs a keyframe at packet 0. Up to this point nothing has been read or sought, so a
    // refusal leaves the input at its start and moved false.
    if (keys.empty() || keys.front() != 0) return false;

    const std::vector<std::pair<size_t, size_t>> windows =
        Windows(keys, packets.size(), near, first);
    std::vector<bool> read(packets.size(), false);
    Packet packet = NewPacket();
    size_t done = 0;  // every packet before it is read
    for (const auto& [from, to] : windows) {
        if (to <= done) continue;
        // Overlapping windows are read once: after 0 to 150, a window from 0 to 250 goes on at
        // 150. That is still a keyframe, as windows end on one or at the end of the track.
        const size_t begin = std::max(from, done);
        *moved = true;
        // The seek may land before the packet wanted; the loop below drops what comes earlier.
        if (av_seek_frame(input, index, packets[begin].dts, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        size_t at = begin;
        while (at < to) {
            if (av_read_frame(input, packet.get()) < 0) return false;
            const bool ours = packet->stream_index == index;
            const int64_t dts = packet->dts, pts = packet->pts;
            if (!ours || dts < packets[at].dts) {
                av_packet_unref(packet.get());
                continue;
            }
            // A later decode time than the index promised means the two disagree, and the caller
            // must read the whole file instead.
            if (dts != packets[at].dts || pts == AV_NOPTS_VALUE) return false;
            // The unit check overrides the index's mark, since a container may flag keyframes
            // differently from what the stream's units show.
            packets[at].key = check.Key(packet.get(), track, at == 0);
            av_packet_unref(packet.get());
            packets[at].frame = grid.Frame(pts, on_grid);
            read[at++] = true;
        }
        done = to;
    }
    // The list reaches track only after all windows have succeeded. ReadEveryPacket relies on
    // finding it empty when an attempt fails.
    CountUnread(read, &packets);
    track->packets = std::move(packets);
    track->from_index = true;
    *bytes = size;
    return true;
}

// What the stream at `index` is, and the streams left out beside it and
// the sound's, into track; the check of its keyframes.
KeyCheck DescribeTrack(AVFormatContext* input, int index, int sound, const Ratio& rate,
                       VideoTrack* track) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        // The sound is discarded here too, as only the picture's packets are wanted; it is merely
        // not listed among the streams left out.
        if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
        const AVCodecParameters* other = input->streams[i]->codecpar;
        if (static_cast<int>(i) == index || static_cast<int>(i) == sound) continue;
        const char* type = av_get_media_type_string(other->codec_type);
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        track->left_out.push_back(std::string(type != nullptr ? type : "unknown") + " (" +
                                  av_fourcc_make_string(tag, other->codec_tag) + ")");
    }
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    track->codec = avcodec_get_name(par->codec_id);
    track->profile = par->profile;
    track->level = par->level;
    if (const char* name = avcodec_profile_name(par->codec_id, par->profile)) {
        track->profile_name = name;
    }
    if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format))) {
        track->pix_fmt = name;
    }
    track->field_order = FieldOrder(par->field_order);
    track->reorder = par->video_delay;
    if (const uint8_t* matrix =
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const auto* m = reinterpret_cast<const int32_t*>(matrix);
        const double degrees = av_display_rotation_get(m);
        // A negative determinant means the picture is flipped as well as turned. The products are
        // taken in 64 bits because the matrix holds fixed-point values: 65536 times 65536 already
        // exceeds 32 bits.
        const bool mirrored =
            static_cast<int64_t>(m[0]) * m[4] - static_cast<int64_t>(m[1]) * m[3] < 0;
        // libavutil's angle runs counterclockwise, and this makes it clockwise from 0 to 359: 90
        // becomes 270 and -90 becomes 90. A matrix without an angle gets 1, which is no quarter
        // turn, so rotation becomes -1 just as for a mirrored picture.
        const long turn = std::isfinite(degrees) ? ((-std::lround(degrees)) % 360 + 360) % 360 : 1;
        track->rotation = !mirrored && turn % 90 == 0 ? static_cast<int>(turn) : -1;
        track->display_matrix.assign(matrix, matrix + 9 * sizeof(int32_t));
    }
    track->width = par->width;
    track->height = par->height;
    track->time_base = Ratio{stream->time_base.num, stream->time_base.den};
    track->rate = rate;
    track->extradata.assign(par->extradata, par->extradata + par->extradata_size);
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    track->tag = av_fourcc_make_string(tag, par->codec_tag);
    KeyCheck check;
    // A codec without a row stays opaque, and its keyframes are then taken from the demuxer's
    // flags.
    if (const CodecRow* row = CodecNamed(track->codec)) check.units = row->units;
    if (check.units == CodedUnits::kAvc) {
        // A wrong length size would make each later unit scan start reading at the wrong bytes, so
        // it comes from the track's own configuration.
        check.length_size = ParseAvcConfig(track->extradata).length_size;
    } else if (check.units == CodedUnits::kHevc) {
        const HevcConfig config = ParseHevcConfig(track->extradata);
        check.length_size = config.length_size;
        track->tier = config.tier;
    }
    // Has to happen before packets are read, as KeyCheck turns to the stream's SEI only when this
    // found nothing.
    ReadContainerHdr(stream, &track->hdr);
    track->dolby_vision =
        av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, nullptr) != nullptr;
    return check;
}

// The output's frame grid on the stream's time line.
Grid GridOf(AVFormatContext* input, const AVStream* stream, const Ratio& rate) {
    // The phase is how far the stream's first picture lies from the nearest whole frame, between
    // -0.5 and 0.5. A picture starting 0.012 s after the file at 25 fps gives 0.3.
    Grid grid{av_q2d(stream->time_base), FileStart(input), rate.value()};
    if (stream->start_time != AV_NOPTS_VALUE) {
        const double first =
            (static_cast<double>(stream->start_time) * grid.tb - grid.start) * grid.fps;
        grid.phase = first - std::round(first);
    }
    return grid;
}

// Whether the packets show frames at a constant or a variable rate, and
// their bitrate.
void JudgeRate(bool on_grid, int64_t bytes, const Ratio& rate, VideoTrack* track_out) {
    VideoTrack& track = *track_out;
    std::vector<int64_t> frames;
    frames.reserve(track.packets.size());
    for (const VideoPacket& p : track.packets) frames.push_back(p.frame);
    // Packets come in decode order, so the frames are sorted before gaps and doubles are looked
    // for.
    std::sort(frames.begin(), frames.end());
    bool contiguous = true;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k] != frames.front() + static_cast<int64_t>(k)) contiguous = false;
    }
    track.constant_rate = on_grid && contiguous;
    bool timed = true;
    for (const VideoPacket& p : track.packets) timed = timed && p.timed;
    // Needs at least one packet; ReadVideoTrack throws before this call when there is none.
    const auto span = static_cast<double>(frames.back() - frames.front() + 1);
    // Variable means that every packet has a time and the count is within 2 % of the frames
    // spanned: over 1000 frames, 985 packets qualify and 970 do not.
    track.variable_rate = !track.constant_rate && timed &&
                          std::fabs(span - static_cast<double>(frames.size())) <= 0.02 * span;
    // The duration is counted in packets, not taken from timestamps: 250 packets at 25 fps are 10
    // seconds, and 5000000 bytes over them are 4000000 bits per second.
    const double seconds = static_cast<double>(track.packets.size()) / rate.value();
    track.bits_per_second = static_cast<int64_t>(static_cast<double>(bytes) * 8 / seconds);
}

}  // namespace

VideoTrack ReadVideoTrack(const std::string& path, const Ratio& rate,
                          const std::vector<int64_t>& near, TrackReading how) {
    Input input = Open(path);
    const int index = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (index < 0) throw Failure(path + " has no video stream");
    const int sound = FindStream(input.get(), AVMEDIA_TYPE_AUDIO);
    VideoTrack track;
    const KeyCheck check = DescribeTrack(input.get(), index, sound, rate, &track);
    const Grid grid = GridOf(input.get(), input->streams[index], rate);
    bool on_grid = true;
    int64_t bytes = 0;
    bool moved = false;
    // The index is tried only when the caller allows it; a refusal falls through to reading every
    // packet.
    if (how != TrackReading::kIndexWhereComplete ||
        !ReadFromIndex(input.get(), index, grid, check, near, &track, &on_grid, &bytes, &moved)) {
        // The failed attempt may have cleared the flag, and Grid::Frame never sets it again.
        on_grid = true;
        if (moved) {
            // Reading has left the start of the file, so it is opened afresh. The discard marks
            // belonged to the old context and have to be set again.
            input = Open(path);
            for (unsigned i = 0; i < input->nb_streams; ++i) {
                if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        ReadEveryPacket(input.get(), index, grid, check, path, &track, &on_grid, &bytes);
    }
    if (track.packets.empty()) throw Failure(path + " has no video frames");

    JudgeRate(on_grid, bytes, rate, &track);
    return track;
}

std::string VideoCodecOf(const std::string& path) {
    Input input = Open(path);
    const int index = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (index < 0) throw Failure(path + " has no video stream");
    return avcodec_get_name(input->streams[index]->codecpar->codec_id);
}

SoundTrack ReadSoundTrack(const std::string& path) {
    Input input = Open(path);
    SoundTrack sound;
    const int index = FindStream(input.get(), AVMEDIA_TYPE_AUDIO);
    // A file without sound is no failure: the result keeps its defaults, with present still unset.
    if (index < 0) return sound;
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    sound.present = true;
    sound.codec = avcodec_get_name(par->codec_id);
    sound.sample_rate = par->sample_rate;
    sound.channels = par->ch_layout.nb_channels;
    char layout[64] = {};
    // A layout known only by its channel count has no name, so layout stays as it was.
    if (par->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
        av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) {
        sound.layout = layout;
    }
    if (const char* name = avcodec_profile_name(par->codec_id, par->profile)) {
        sound.profile_name = name;
    }
    sound.frame_samples = par->frame_size;
    const double file_start = FileStart(input.get());
    const double tb = av_q2d(stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) {
        // Measured from the file's start, the same zero Grid uses, so picture and sound can be
        // compared.
        sound.start = static_cast<double>(stream->start_time) * tb - file_start;
    }
    if (stream->duration != AV_NOPTS_VALUE) {
        // Set only where the container states a duration.
        sound.end = sound.start + static_cast<double>(stream->duration) * tb;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
    }
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> owned(packet,
                                                         [](AVPacket* p) { av_packet_free(&p); });
    while (av_read_frame(input.get(), packet) >= 0) {
        // Worked out before the unref below, which clears the packet's fields, and used again
        // after it.
        const bool ours = packet->stream_index == index && packet->pts != AV_NOPTS_VALUE;
        if (ours) {
            // Converted to samples at the track's rate: 1920 ticks of 1/90000 s at 48000 Hz are
            // sample 1024. Unlike start, this keeps the file's own zero. If reading ends before a
            // timed packet turns up, first_pts keeps its default.
            sound.first_pts =
                av_rescale_q(packet->pts, stream->time_base, AVRational{1, par->sample_rate});
        }
        av_packet_unref(packet);
        if (ours) break;
    }
    return sound;
}

}  // namespace dravelin::tool
