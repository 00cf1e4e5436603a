// An output written from runs of coded packets taken from other files, one
// video stream and at most one sound stream, with FFmpeg's libavformat: the
// copied stretches of clips and the stretches encoded again around their
// transitions, spliced so that their timestamps keep increasing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/media/NalUnits.h"
#include "tool/media/OutputColour.h"
#include "tool/media/Probe.h"

struct AVFormatContext;
struct AVStream;

namespace dravelin::tool {

// A run's file that another thread is still writing: the splice waits for
// it before it reads the file, and fails when it is given up.
class FileReady {
public:
    void Done();
    void GiveUp();  // after Done, nothing
    // Blocks until Done (true) or GiveUp (false).
    bool Wait();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int state_ = 0;  // 1 done, -1 given up
};

// A run of one file's video packets, in decode order: those whose decode
// time lies in [first_dts, end_dts) of the file's time base, of them those
// showing source frames from `from_frame` on (an open GOP's leading frames
// are dropped so), each shown at output frame `frame + offset`. The source's
// frames are at the output's rate, counted from its file's start. A run with
// both first_dts and to_frame shows each frame of [from_frame, to_frame)
// once, or the splice fails; its H.264 keyframes after the first that lead
// frames (an open GOP's, whose leading frames need the GOP before) are
// written as ordinary frames, where a player that seeks there would fail
// (an HEVC CRA stays a keyframe: decoders drop its leading pictures).
struct VideoRun {
    std::string path;
    int64_t first_dts = std::numeric_limits<int64_t>::min();
    int64_t end_dts = std::numeric_limits<int64_t>::max();
    int64_t from_frame = std::numeric_limits<int64_t>::min();
    int64_t offset = 0;
    int64_t to_frame = std::numeric_limits<int64_t>::max();
    std::shared_ptr<FileReady> ready;  // none: the file is written
    // Its frames keep their own times (a variable rate), each at its time
    // plus `offset` frames; of [from_frame, to_frame) some may be missing
    // or twice.
    bool own_times = false;
};

// A run of one file's sound packets: those that start in [from, to) samples
// on its own time line, each played at its time plus `offset` samples.
struct SoundRun {
    std::string path;
    int64_t from = std::numeric_limits<int64_t>::min();
    int64_t to = std::numeric_limits<int64_t>::max();
    int64_t offset = 0;
    std::shared_ptr<FileReady> ready;  // none: the file is written
};

// What the output's video stream says beyond what its first run's does.
struct VideoLabel {
    std::string tag;            // the sample entry ("hev1"); empty: the first run's
    bool in_band_sets = false;  // each run's parameter sets ahead of its first picture
    // The output's colours, which the container states and every H.264 or
    // HEVC run's parameter sets are rewritten to state.
    OutputColour colour;
    std::vector<uint8_t> display_matrix;  // how it is shown; empty: as stored
};

// A copied clip whose frames turn out not to be what its plan took them
// for: it can be joined, but only encoded.
class CopyRefused : public Failure {
public:
    using Failure::Failure;
};

// Writes path (its extension picks the container) from the runs, in order.
// The video stream takes its codec and configuration from the first run
// and its frame rate from `rate`; it has about `frames` frames. A copied
// run must start where its packet lets decoding start; an HEVC one that
// starts at a CRA starts at a BLA instead. Decode times that would not
// increase across a splice are moved up to the least that does. Fails with
// one line when a file cannot be read or written, CopyRefused when a copied
// run's frames are not one each at a constant rate.
void WriteSplice(const std::string& path, const Ratio& rate, int64_t frames,
                 const VideoLabel& label, const std::vector<VideoRun>& video,
                 const std::vector<SoundRun>& sound);

}  // namespace dravelin::tool
