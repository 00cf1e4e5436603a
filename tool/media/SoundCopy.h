// The sound a join copies: runs of the clips' AAC packets outside the
// crossfades, and between them a chunk around each crossfade, encoded with
// packets before it and after so that the decoder's overlapping windows
// meet the same sound on both sides of each seam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/media/Codecs.h"
#include "tool/media/CopyPlan.h"
#include "tool/media/SoundMix.h"
#include "tool/media/Splice.h"

namespace dravelin::tool {

// Samples at sample_rate in `frames` frames at rate, rounded to nearest: how
// the join's sound counts the plan's frames.
int64_t SamplesIn(int64_t frames, const Ratio& rate, int32_t sample_rate);

struct SoundChunk {
    size_t a = 0;                  // the outgoing clip; the incoming is a + 1
    int64_t w0 = 0, w1 = 0;        // output samples encoded
    int64_t f0 = 0, f1 = 0;        // the crossfade, in output samples
    int64_t off_a = 0, off_b = 0;  // output sample minus source sample, per clip
};
struct SoundCopy {
    std::vector<SoundRun> runs;  // in order; a chunk's path is filled in when written
    std::vector<int> chunk;      // per run: its chunk, or -1 for copied packets
    std::vector<SoundChunk> chunks;
    std::vector<int64_t> shift;  // per clip: samples its sound moves to keep whole packets
    int32_t sample_rate = 0;
    std::string layout;
    std::string why;  // when not empty, the sound is encoded whole, and why
};

// Plans copying the sound of clips laid out over `total` frames at `rate`,
// in `format`, into `output` in `codec`; or says why it is encoded whole:
// every clip's sound must be AAC-LC of the output's rate and layout, start
// with its file and last as long as its picture, and each clip must be long
// enough between its crossfades to keep a whole packet.
SoundCopy PlanSoundCopy(const std::vector<CopyClip>& clips, const Ratio& rate, int64_t total,
                        const std::optional<SoundFormat>& format, const std::string& output,
                        const CodecRow& codec);

// The chunk's sound as an ffmpeg graph over inputs 0 (the outgoing clip's
// file, of `paths`) and 1 (the incoming's), with their input options: the
// crossfade over the chunk's samples, each clip shifted as its copied
// packets are.
std::string ChunkGraph(const SoundCopy& s, const SoundChunk& c,
                       const std::vector<std::string>& paths, AudioCurve curve,
                       std::vector<std::vector<std::string>>* inputs);

}  // namespace dravelin::tool
