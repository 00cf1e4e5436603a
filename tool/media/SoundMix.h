// A long sound made from many files with at most two of them open at a time:
// two tracks of pieces, each piece silence or one file's sound decoded by its
// own ffmpeg process, and the sound is the two tracks' sum. A piece's decoder
// starts when its track reaches it and ends with it, so a whole edit of any
// number of clips holds the decoders of one crossfade at most.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace dravelin::tool {

struct SoundPiece {
    // ffmpeg's arguments for exactly `samples` frames of 32-bit float
    // samples, interleaved, on its stdout; empty for silence.
    std::vector<std::string> decode;
    int64_t samples = 0;
};

// The output's sound: the highest sample rate of the items with sound, and
// the channel layout of the one with the most channels (the first of those).
struct SoundFormat {
    int32_t sample_rate = 0;
    std::string layout;
};

// How two sounds cross over a transition: equal power keeps the loudness of
// unrelated sounds at the midpoint, where linear dips by 3 dB.
enum class AudioCurve { kEqualPower, kLinear };

struct SoundMix {
    int32_t sample_rate = 0;
    std::string layout;  // ffmpeg's name: "mono", "stereo", "5.1"
    std::vector<SoundPiece> tracks[2];
    bool empty() const { return sample_rate == 0; }
};

// The channels of one of ffmpeg's layout names; a Failure for a name it does
// not know.
int ChannelsOf(const std::string& layout);

// ffmpeg's input options and input for the mix arriving on file descriptor fd.
std::vector<std::string> MixInput(const SoundMix& mix, int fd);

// Writes the mix, as MixInput describes it, through the write end of a pipe
// whose read end a consumer takes as its descriptor 3, from a thread of its
// own: the consumer reads the sound when it likes, while the caller feeds
// it other input.
//   MixFeed feed(mix);
//   ChildProcess ffmpeg(args_with_MixInput_3, pipe, feed.child_end());
//   feed.Start();
//   ...; ffmpeg.Finish(); feed.Finish();
class MixFeed {
public:
    explicit MixFeed(SoundMix mix);
    // Joins the thread; the consumer must have ended first, so that a
    // write it no longer reads fails instead of waiting.
    ~MixFeed();
    MixFeed(const MixFeed&) = delete;
    MixFeed& operator=(const MixFeed&) = delete;

    int child_end() const { return read_; }
    // Once the consumer holds its copy of child_end().
    void Start();
    // Waits until the whole mix is written; a decoder's failure as a Failure.
    void Finish();

private:
    void Run();

    SoundMix mix_;
    int read_ = -1, write_ = -1;
    std::thread thread_;
    std::exception_ptr failure_;
};

}  // namespace dravelin::tool
