// The one colour description of a join's output, decided once from its
// clips: the tags (primaries, transfer, matrix, range, chroma location),
// the bit depth and a PQ output's HDR metadata; the encoder arguments that
// state it, the same for a whole encode and for a stretch between copied
// pieces; and the ffmpeg filters that bring a clip of another signal into
// it (BT.709 and BT.2020, SDR, HLG and PQ).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/media/Signal.h"

namespace dravelin::tool {

// How a video's samples are to be read as colours, in ffmpeg's names: the
// YUV matrix ("bt709", "smpte170m", "bt470bg", "bt2020nc"), the primaries,
// the transfer and the range ("tv" limited, "pc" full).
struct ColourDescription {
    std::string matrix = "bt709";
    std::string primaries = "bt709";
    std::string transfer = "bt709";
    std::string range = "tv";
    bool operator==(const ColourDescription&) const = default;
};
// The matrix as the scale filter names it ("bt470bg" is its "bt470").
std::string ScaleMatrix(const std::string& matrix);

struct OutputColour {
    ColourDescription colour;
    std::string chroma_location = "unspecified";  // ffmpeg's name
    int32_t bits = 8;                             // of the output's YUV samples: 8 or 10
    HdrMetadata hdr;                              // a PQ output's
    bool operator==(const OutputColour&) const = default;
};

// What the decision reads of one clip or still of the edit.
struct ColourSource {
    ColourDescription colour;  // as the probe completes it
    ClipSignal signal;
    bool still = false;
};

// The description a still picture's RGB is read in: sRGB.
ColourDescription StillColour();

// Whether a transfer is HLG or PQ.
bool IsHdr(const ColourDescription& c);

// The output's description: the first video clip's tags, chroma location
// and, for PQ, its HDR metadata (BT.709 SDR for an edit of stills); 10
// bits when a video clip has more than 8 or the output is HDR, unless
// eight_bits.
OutputColour DecideOutputColour(const std::vector<ColourSource>& sources, bool eight_bits);

// ffmpeg's output arguments that describe `out` in a stream from encoder
// ("libx264", "libx265", "prores_ks", "libvpx-vp9"): the tags for the
// codec's headers and the container, the chroma location, and x265's
// mastering display and content light SEI. x265_params, ':'-separated, is
// merged into the one -x265-params ffmpeg takes.
std::vector<std::string> ColourArgs(const OutputColour& out, const std::string& encoder,
                                    const std::string& x265_params = "");

// x265's parameters for HDR10's static metadata ("master-display=...",
// "max-cll=..."), ':'-separated; empty when there is none.
std::string X265Hdr(const HdrMetadata& hdr);

// The bitstream filter ("h264_metadata=...", "hevc_metadata=...") that
// makes a copied H.264 or HEVC stream's VUI state `out`'s tags and chroma
// location, so that the copied pieces say what the stretches and the
// container say, also where the clip stated nothing; empty for another
// codec (libavcodec's name).
std::string CopiedStreamFilter(const OutputColour& out, const std::string& codec);

// ffmpeg filters over straight RGB that turn frames in `from` into `to`'s
// primaries and transfer: BT.709 to BT.2020 and back, SDR white at 203
// cd/m² in HDR (75 % of HLG) as ITU-R BT.2408 places it, HDR tone-mapped
// into SDR, HLG and PQ through display light. Empty when the two are the
// same signal, where the frames are used as they are.
std::string ConversionFilters(const ColourDescription& from, const ColourDescription& to);

// For --dry-run: "bt2020 HLG", "bt709 SDR" and the like.
std::string SignalName(const ColourDescription& c);
// "HLG; primaries bt2020, transfer arib-std-b67, matrix bt2020nc, limited
// range; 10 bits", and a PQ output's mastering display and content light.
std::string DescribeOutput(const OutputColour& out);

}  // namespace dravelin::tool
