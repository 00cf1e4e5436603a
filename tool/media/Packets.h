// A clip's coded streams as FFmpeg's libavformat reads them: the video's
// packets in decode order with their timestamps and keyframes, and what a
// stream copied into another file has to match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/media/NalUnits.h"
#include "tool/media/Probe.h"

struct AVFormatContext;
struct AVStream;

namespace dravelin::tool {

struct VideoPacket {
    int64_t dts = 0;    // in the track's time base
    int64_t frame = 0;  // source frame at the track's rate, from the file's start
    bool timed = true;  // the file gives its display time
    // Decoding can start here and shows every frame from it on, as the
    // packet's own NAL units say (the container's sync table may be wrong);
    // an open GOP's keyframe also leads frames shown before it, which need
    // the GOP before. Taken from the index, packets not read (far from the
    // cuts) keep the sync table's word.
    bool key = false;
};

struct VideoTrack {
    std::string codec;  // libavcodec's name, as in kVideoCodecs
    int profile = -1, level = -1;
    std::string profile_name;  // "High", "4444"
    std::string pix_fmt;       // "yuv420p"
    std::string field_order;   // "progressive", "tt"...; "" when the file does not say
    // Degrees its display matrix turns it clockwise to be shown (0, 90, 180,
    // 270), -1 for a matrix that mirrors or turns otherwise; the matrix.
    int rotation = 0;
    std::vector<uint8_t> display_matrix;
    int32_t width = 0, height = 0;
    std::string tag;          // the sample entry: "avc1", "hvc1", "hev1"
    int tier = 0;             // HEVC's: 1 high
    bool delimiters = false;  // its first packet starts with an access unit delimiter
    // The pictures its decoder holds back before showing one, as its
    // parameter sets declare (0 when they say nothing): a player sizes its
    // reorder buffer from the first.
    int reorder = 0;
    HdrMetadata hdr;             // from the container, else its first packet's SEI
    bool dolby_vision = false;   // a Dolby Vision configuration (an iPhone's, on HLG)
    Ratio time_base;             // of the timestamps
    Ratio rate;                  // the frame rate the packets step at
    bool constant_rate = false;  // every frame on its rate's grid, none missing or twice
    // Not constant, but about as many frames as the rate gives over its
    // length (a phone's or a screen recorder's jittered times): copied with
    // its own times.
    bool variable_rate = false;
    int64_t bits_per_second = 0;  // measured from the packets' sizes
    std::vector<uint8_t> extradata;
    std::vector<VideoPacket> packets;  // decode order
    // The file's tracks that a join leaves out, named for messages: "data
    // (tmcd)"; all but the first video and the first sound.
    std::vector<std::string> left_out;
    // Taken from the container's index, with packets read only near the
    // frames asked for; otherwise every packet was read.
    bool from_index = false;
};

// How ReadVideoTrack learns the packets.
enum class TrackReading {
    // From the container's index where it holds every packet at one frame's
    // step (MP4, MOV), reading packets only around the frames asked for.
    kIndexWhereComplete,
    kEveryPacket,
};

// The first video stream's packets of path, at `rate`: each packet's frame
// is its presentation time from the file's start in frames of that rate.
// Taken from the index, a frame is exact within a few GOPs of each frame in
// `near` (where the cuts are sought) and at both ends of the file; between
// them, the packets from one keyframe to the next stand for as many frames,
// in decode order, which is all the cut search needs where each keyframe
// is a clean cut (the splice checks the frames it copies). Fails with one
// line naming the file when libavformat cannot read it.
VideoTrack ReadVideoTrack(const std::string& path, const Ratio& rate,
                          const std::vector<int64_t>& near = {},
                          TrackReading how = TrackReading::kIndexWhereComplete);

struct SoundTrack {
    bool present = false;
    std::string codec;  // "aac"
    int32_t sample_rate = 0, channels = 0;
    std::string layout;         // "stereo"
    std::string profile_name;   // "LC"
    int32_t frame_samples = 0;  // samples per packet, 0 when they vary
    int64_t first_pts = 0;      // of its first packet, in samples: -1024 for ffmpeg's priming
    double start = 0;           // seconds from the file's start to its first sample shown
    double end = 0;             // seconds from the file's start to its end
};

// libavcodec's name of the first video stream's codec of path.
std::string VideoCodecOf(const std::string& path);

// What the first audio stream of path is, from its header and first packet.
SoundTrack ReadSoundTrack(const std::string& path);

// Whether libavformat reads input with its MOV demuxer (MOV, MP4), which
// reads every packet's place, size, decode time and sync flag into its index
// with the header, and gives packets that are whole frames.
bool IsMovDemuxer(const AVFormatContext* input);

// The parameter sets of an H.264 configuration record (avcC) as
// length-prefixed NAL units with 4-byte lengths, and the record's own
// prefix length; empty when the record is not one.
struct AvcConfig {
    int length_size = 4;
    std::vector<std::vector<uint8_t>> sps, pps;
};
AvcConfig ParseAvcConfig(const std::vector<uint8_t>& record);

}  // namespace dravelin::tool
