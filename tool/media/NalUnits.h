// The NAL units of H.264 and HEVC packets as MP4 and MOV store them, each
// after its length: where decoding can start, the parameter sets of a
// configuration record (avcC, hvcC), and HDR10's static metadata in SEI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/media/Signal.h"

namespace dravelin::tool {

// How a codec's packets say where decoding can start and where its
// parameter sets are.
enum class CodedUnits {
    kIntra,   // every packet a whole picture of its own (ProRes)
    kAvc,     // H.264 NAL units
    kHevc,    // HEVC NAL units
    kOpaque,  // not read here: the container's sync flags are trusted
};

// A packet's NAL units, as offsets and sizes of each unit's bytes after its
// length; empty when the lengths do not add up to the packet.
struct UnitSpan {
    size_t at = 0, size = 0;
};
std::vector<UnitSpan> SplitUnits(const uint8_t* data, size_t size, int length_size);

// Whether decoding can start at the packet and show every picture from it
// on: an H.264 IDR picture, or one that a recovery point SEI says is whole
// at once; an HEVC IRAP picture (IDR, CRA, BLA).
bool StartsDecoding(CodedUnits units, const uint8_t* data, size_t size, int length_size);

// Whether the packet's first unit is an access unit delimiter.
bool StartsWithDelimiter(CodedUnits units, const uint8_t* data, size_t size, int length_size);

// An HEVC packet whose pictures are CRA made BLA (a broken link): a decoder
// then starts a new sequence there with the parameter sets before it, and
// drops the leading pictures that referred to the pictures before the cut.
// The slice headers of both read the same. True when any was changed.
bool MarkBrokenLink(uint8_t* data, size_t size, int length_size);

// Whether an H.264 or HEVC packet holds a parameter set (VPS, SPS, PPS).
bool HoldsParameterSets(CodedUnits units, const uint8_t* data, size_t size, int length_size);

// The size of an HEVC packet once its Dolby Vision units (type 62, the
// RPU; 63, the enhancement layer) are taken out, the units after them
// moved up in place: an output that declares no Dolby Vision carries none.
// The packet as it is when its lengths do not add up or it holds nothing
// else.
size_t WithoutDolbyVision(uint8_t* data, size_t size, int length_size);

// An HEVC configuration record (hvcC): its length prefix size, tier, and its
// VPS, SPS and PPS as units each after a 4-byte length. Empty when the
// record is not one.
struct HevcConfig {
    int length_size = 4;
    int tier = 0;  // 1: high tier
    std::vector<std::vector<uint8_t>> sets;
};
HevcConfig ParseHevcConfig(const std::vector<uint8_t>& record);

// The record with its header alone and no parameter sets: a track whose
// parameter sets all travel in the stream (hev1). A decoder, or ffmpeg's
// conversion to Annex B, then has none to put over the stream's own.
std::vector<uint8_t> HevcConfigWithoutSets(const std::vector<uint8_t>& record);

// Units in Annex B form (each after a start code, as libavcodec's bitstream
// filters write them), each after a 4-byte length instead.
std::vector<uint8_t> LengthPrefixed(const uint8_t* data, size_t size);

// An H.264 or HEVC configuration record (avcC, hvcC) holding, in place of
// its own parameter sets, the ones in annex_b: the same units rewritten, in
// the record's order. The record as it is when they are not those.
std::vector<uint8_t> RecordWithSets(CodedUnits units, const std::vector<uint8_t>& record,
                                    const uint8_t* annex_b, size_t size);

// Adds what the HEVC packet's prefix SEI messages say of HDR10's static
// metadata to *hdr.
void ReadHdrSei(const uint8_t* data, size_t size, int length_size, HdrMetadata* hdr);

}  // namespace dravelin::tool
