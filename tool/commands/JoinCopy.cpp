/*
 * Joins clips by copying their coded packets where the plan allows and encoding the rest. PlanCopy
 * makes the decision, CopyReport words it and WriteCopyJoin carries it out. For the writing,
 * VideoRuns and SoundRuns reserve a scratch file for each thing to encode, and EncodeScratch fills
 * those files on the calling thread while a second thread splices them with the copied packets.
 * The splice waits on each file's FileReady signal. Scratch files are matched to their work by
 * position alone, so the order of reserving must stay the order of encoding.
 */
#include "tool/commands/JoinCopy.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/media/Splice.h"

namespace dravelin::tool {

namespace {

// The last frame is inclusive but the end time is not: start 30 with 15 frames prints frames
// 30-44, and times from that of frame 30 to that of frame 45, where the next range begins.
std::string Range(const JoinPlan& plan, int64_t start, int64_t frames) {
    return "frames " + std::to_string(start) + "-" + std::to_string(start + frames - 1) + " (" +
           FormatSeconds(plan.Seconds(start)) + "-" + FormatSeconds(plan.Seconds(start + frames)) +
           " s)";
}

// The items as the copy sees them, each with its span of the plan.
std::vector<CopyClip> CopyClips(const std::vector<EditItem>& items, const JoinPlan& plan) {
    std::vector<CopyClip> clips;
    for (size_t k = 0; k < items.size(); ++k) {
        CopyClip clip{items[k].path, items[k].name, items[k].still, items[k].info, {}};
        clip.span.start = plan.items[k].start;
        clip.span.frames = plan.items[k].frames;
        clip.span.first = plan.items[k].first;
        // Transition k - 1 joins items k - 1 and k. With transitions of 10 and 20 frames, the
        // middle of three items gets lead 10 and tail 20, while the first item's lead and the last
        // one's tail keep their defaults.
        if (k > 0) clip.span.lead = plan.transitions[k - 1].frames;
        if (k + 1 < items.size()) clip.span.tail = plan.transitions[k].frames;
        clips.push_back(std::move(clip));
    }
    return clips;
}

// The scratch files a copied join encodes into, each with the signal that
// tells the splice it is written.
class Scratch {
public:
    explicit Scratch(const std::string& output) : output_(output) {}
    // Reserves the next scratch file and its signal together, so that files_[n] and readies[n]
    // belong to each other. The files are held by pointer and stay where they are when the vector
    // grows.
    const std::string& Add() {
        files_.push_back(std::make_unique<OutputFile>(output_));
        readies.push_back(std::make_shared<FileReady>());
        return files_.back()->temp_path();
    }
    const std::string& path(size_t n) const { return files_[n]->temp_path(); }
    std::vector<std::shared_ptr<FileReady>> readies;

private:
    std::string output_;
    std::vector<std::unique_ptr<OutputFile>> files_;
};

// What is encoded into the scratch files, in their order: the stretches,
// then the sound.
struct Stretch {
    // Points into the job's layout, so the job must outlive the stretch and its pieces must not be
    // moved.
    const Piece* piece;
    VideoStream settings;
};
struct Sound {
    std::vector<std::vector<std::string>> inputs;
    std::string graph;
    bool whole = false;  // the stream's whole mix, not a chunk
};

// The encoder's stream of the stretch at pieces[n], in the settings of its
// copied neighbours: it lies between copied pieces or at an end of the
// output beside one.
VideoStream StretchStream(const CopyJob& job, size_t n, const VideoStream& stream) {
    const std::vector<Piece>& pieces = job.video.layout.pieces;
    const VideoTrack* like = nullptr;
    int64_t bits = 0;
    // For n = 0, n - 1 wraps to the largest size_t and is dropped by the bounds check below, as is
    // n + 1 past the last piece. The settings follow the earlier copied neighbour if there is one,
    // but the bit rate is the higher of the two: beside 8 and 12 Mbit/s it is 12. At least one
    // neighbour must be a copied piece, as like is dereferenced afterwards.
    for (const size_t m : {n - 1, n + 1}) {
        if (m >= pieces.size() || pieces[m].item < 0) continue;
        const VideoTrack& t = *job.video.tracks[static_cast<size_t>(pieces[m].item)];
        if (like == nullptr) like = &t;
        bits = std::max(bits, t.bits_per_second);
    }
    VideoStream s = stream;
    s.sound = {};
    s.video_args = job.video.target.row->stretch(*like, bits);
    // Stored as the copied frames are, turned by the display matrix.
    static const char* const kTurnBack[] = {"", "transpose=cclock", "hflip,vflip",
                                            "transpose=clock"};
    // The rotation must be 0, 90, 180 or 270 to index this table: 270 picks entry 3,
    // transpose=clock.
    s.turn = kTurnBack[job.video.target.rotation / 90];
    return s;
}

// The splice's video: each copied piece's packets, each stretch's scratch file.
std::vector<VideoRun> VideoRuns(const CopyJob& job, const VideoStream& stream, Scratch& scratch,
                                std::vector<Stretch>* stretches) {
    std::vector<VideoRun> runs;
    const std::vector<Piece>& pieces = job.video.layout.pieces;
    for (size_t n = 0; n < pieces.size(); ++n) {
        const Piece& p = pieces[n];
        if (p.item >= 0) {
            const auto k = static_cast<size_t>(p.item);
            // p.offset is what turns a clip's frame number into an output frame number, so
            // subtracting it gives the range within the clip. A piece of 50 frames at output frame
            // 100 with offset 60 takes clip frames 40 up to, not including, 90. Its signal is null
            // because the clip's file already exists.
            runs.push_back(VideoRun{job.paths[k], p.first_dts, p.end_dts, p.start - p.offset,
                                    p.offset, p.start - p.offset + p.frames, nullptr,
                                    job.video.tracks[k]->variable_rate});
            continue;
        }
        stretches->push_back(Stretch{&p, StretchStream(job, n, stream)});
        const std::string& path = scratch.Add();
        // A stretch's file holds nothing but the stretch, so the bounds stay at their defaults,
        // and its frame 0 lands at p.start of the output. The signal is the one the Add call above
        // has just made.
        runs.push_back(VideoRun{path, VideoRun{}.first_dts, VideoRun{}.end_dts,
                                VideoRun{}.from_frame, p.start, VideoRun{}.to_frame,
                                scratch.readies.back()});
    }
    return runs;
}

// The splice's sound: copied runs with a chunk encoded around each
// crossfade, or the whole sound encoded where it cannot be copied.
std::vector<SoundRun> SoundRuns(const CopyJob& job, AudioCurve curve, Scratch& scratch,
                                std::vector<Sound>* sounds) {
    if (!job.has_sound) return {};
    if (!job.sound.why.empty()) {
        // The inputs and graph stay empty: with whole set, EncodeScratch encodes stream.sound
        // instead.
        sounds->push_back(Sound{{}, {}, true});
        const std::string& path = scratch.Add();
        return {SoundRun{path, SoundRun{}.from, SoundRun{}.to, 0, scratch.readies.back()}};
    }
    std::vector<SoundRun> runs = job.sound.runs;
    for (size_t r = 0; r < runs.size(); ++r) {
        // A negative entry leaves the run as it was planned. Any other is an index into chunks,
        // and that run is pointed at a scratch file and its signal, keeping its planned place in
        // the sound.
        if (job.sound.chunk[r] < 0) continue;
        const SoundChunk& c = job.sound.chunks[static_cast<size_t>(job.sound.chunk[r])];
        Sound chunk;
        chunk.graph = ChunkGraph(job.sound, c, job.paths, curve, &chunk.inputs);
        sounds->push_back(std::move(chunk));
        runs[r].path = scratch.Add();
        runs[r].ready = scratch.readies.back();
    }
    return runs;
}

// Encodes the stretches and the sound into the scratch files in order,
// telling the splice of each as it is done.
void EncodeScratch(const std::vector<Stretch>& stretches, const std::vector<Sound>& sounds,
                   Scratch& scratch, const RenderRange& render, const CopyJob& job,
                   const VideoStream& stream, const std::string& output, bool progress) {
    // Runs on across both loops, since the stretches' files were reserved before the sound's. With
    // two stretches, the first sound goes into file 2.
    size_t made = 0;
    for (const Stretch& stretch : stretches) {
        const Piece& p = *stretch.piece;
        VideoEncoder encoder(scratch.path(made), stretch.settings);
        Progress bar(static_cast<int>(p.frames), progress);
        render(p.start, p.start + p.frames, encoder, bar);
        // The encoder must be closed before Done, which lets the splice start reading the file.
        encoder.Close();
        scratch.readies[made++]->Done();
    }
    for (const Sound& s : sounds) {
        if (s.whole) {
            EncodeSound(scratch.path(made), output, job.codec, stream.sound);
        } else {
            EncodeSound(scratch.path(made), output, job.codec, s.inputs, s.graph);
        }
        scratch.readies[made++]->Done();
    }
}

}  // namespace

std::optional<CopyJob> PlanCopy(CopyMode mode, const std::vector<EditItem>& items,
                                const JoinPlan& plan, const ClipInfo& frame,
                                const std::string& output, const CodecRow& codec, bool has_sound) {
    if (mode == CopyMode::kNever) return std::nullopt;
    const std::vector<CopyClip> clips = CopyClips(items, plan);
    CopyJob job;
    job.codec = codec.codec;
    job.has_sound = has_sound;
    if (has_sound) {
        job.sound =
            PlanSoundCopy(clips, plan.rate, plan.total, SoundFormatOf(items), output, codec);
    }
    job.video = PlanVideoCopy(mode, clips, frame, output, codec, plan.total);
    // Lines and paths get one entry per item, encoded or not, because VideoRuns looks up a path by
    // the piece's item number.
    for (size_t k = 0; k < items.size(); ++k) {
        const int piece = job.video.piece[k];
        // A negative piece means that no part of the item is copied, and why[k] then holds the
        // reason; otherwise it is the index of the item's copied piece in the layout.
        if (piece < 0) {
            job.lines.push_back(items[k].name + ": encoded, as " + job.video.why[k]);
        } else {
            const Piece& p = job.video.layout.pieces[static_cast<size_t>(piece)];
            job.lines.push_back(items[k].name + ": copied, output " +
                                Range(plan, p.start, p.frames));
        }
        job.paths.push_back(items[k].path);
    }
    return job;
}

std::string CopyReport(const CopyJob& job, const JoinPlan& plan) {
    std::string text;
    for (const std::string& line : job.lines) text += line + "\n";
    for (const Piece& p : job.video.layout.pieces) {
        if (p.item < 0) text += "encoded again: output " + Range(plan, p.start, p.frames) + "\n";
    }
    for (const std::string& note : job.video.notes) text += note + "\n";
    if (!job.has_sound) return text;
    const SoundCopy& s = job.sound;
    if (!s.why.empty())
        return text + "sound: encoded once for the whole output, as " + s.why + "\n";
    text += "sound: copied outside the crossfades, encoded around each";
    int64_t most = 0;
    // Shifts go either way, so the largest distance counts, in samples: shifts of -480 and 200 at
    // 48000 Hz report 10.0 ms.
    for (const int64_t shift : s.shift) most = std::max(most, shift < 0 ? -shift : shift);
    if (most > 0) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", 1000.0 * static_cast<double>(most) / s.sample_rate);
        text += std::string(" (a clip's sound moves by up to ") + ms + " ms to keep whole packets)";
    }
    return text + "\n";
}

void WriteCopyJoin(const CopyJob& job, const RenderRange& render, const VideoStream& stream,
                   AudioCurve curve, const std::string& path, const std::string& output,
                   const JoinPlan& plan, bool progress) {
    Scratch scratch(output);
    std::vector<Stretch> stretches;
    std::vector<Sound> sounds;
    // VideoRuns has to come before SoundRuns, as EncodeScratch takes the scratch files in that
    // order. Both must finish before the thread starts, so that the runs it reads no longer
    // change.
    const std::vector<VideoRun> runs = VideoRuns(job, stream, scratch, &stretches);
    const std::vector<SoundRun> sound = SoundRuns(job, curve, scratch, &sounds);

    // The copying goes on while the stretches and the sound around the
    // crossfades are encoded, and waits for each where it comes to it.
    std::exception_ptr failed;
    VideoLabel label = job.video.label;
    label.colour = stream.colour;
    std::thread splice([&] {
        try {
            WriteSplice(path, plan.rate, plan.total, label, runs, sound);
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is carried
            // over instead. It is read only after join, which is why it needs no lock.
            failed = std::current_exception();
        }
    });
    try {
        EncodeScratch(stretches, sounds, scratch, render, job, stream, output, progress);
    } catch (...) {
        // The splice may be waiting for a file that will now not be written. Giving up on each
        // signal releases it; otherwise join could block for good. The encoding's own error is the
        // one thrown on, whatever the splice ran into.
        for (const auto& ready : scratch.readies) ready->GiveUp();
        splice.join();
        throw;
    }
    splice.join();
    if (!failed) return;
    // Rethrown to sort by type: a refused copy gains the advice on the option that avoids copying,
    // and other exceptions pass through unchanged.
    try {
        std::rethrow_exception(failed);
    } catch (const CopyRefused& refused) {
        throw Failure(std::string(refused.what()) + " (join it with --copy never)");
    }
}

}  // namespace dravelin::tool
