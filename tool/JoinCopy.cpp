/*
 * Joins clips by copying their compressed frames where possible and encoding just the stretches
 * between. PlanCopy decides clip by clip whether copying works, keeps a reason where it does not,
 * and has LayOutCopies cut the output into pieces. CopyReport puts that plan into words.
 * WriteCopyJoin then carries it out, turning the pieces in order into runs, either a part of a
 * source file or a freshly encoded temporary one, and splices them with sound encoded separately.
 * The CopyJob is what links the steps, its tracks, paths and pieces sharing the items' indices.
 */
#include "tool/JoinCopy.h"

#include <algorithm>
#include <memory>

#include "tool/Failure.h"
#include "tool/OutputFile.h"
#include "tool/Splice.h"

namespace dravelin::tool {

namespace {

// The last frame is inclusive while the end time is where that frame stops: start 30 with 60
// frames reads "frames 30-89", and at 30 frames a second the times run from 1 to 3 seconds.
std::string Range(const JoinPlan& plan, int64_t start, int64_t frames) {
    return "frames " + std::to_string(start) + "-" + std::to_string(start + frames - 1) + " (" +
           FormatSeconds(plan.Seconds(start)) + "-" + FormatSeconds(plan.Seconds(start + frames)) +
           " s)";
}

// x264's name of an H.264 profile libavcodec names.
std::string X264Profile(const std::string& name) {
    if (name == "High") return "high";
    if (name == "Main") return "main";
    return "baseline";
}

// The position in the list is the profile number prores_ks takes, so the order matters. An unknown
// name falls back to 3, HQ.
int ProResProfile(const std::string& name) {
    static const char* const kNames[] = {"Proxy", "LT", "Standard", "HQ", "4444", "XQ"};
    for (int k = 0; k < 6; ++k) {
        if (name == kNames[k]) return k;
    }
    return 3;
}

// ffmpeg's codec arguments for a stretch between copied streams like
// `like`: the same codec, profile, level and pixel format, at the bitrate
// the copied frames have, so that the seam does not show.
std::vector<std::string> StretchArgs(const VideoTrack& like, int64_t bits_per_second) {
    if (like.codec == "prores") {
        return {"-c:v",       "prores_ks",
                "-profile:v", std::to_string(ProResProfile(like.profile_name)),
                "-pix_fmt",   like.pix_fmt};
    }
    // The floor keeps a missing or tiny measurement from starving the encoder: 0 becomes 200000,
    // with a peak rate of 300000 and a buffer of 400000.
    const int64_t rate = std::max<int64_t>(bits_per_second, 200000);
    std::vector<std::string> args = {"-c:v",       "libx264",
                                     "-pix_fmt",   "yuv420p",
                                     "-profile:v", X264Profile(like.profile_name),
                                     "-b:v",       std::to_string(rate),
                                     "-maxrate",   std::to_string(rate * 3 / 2),
                                     "-bufsize",   std::to_string(rate * 2)};
    if (like.level > 0) {
        // The level is held as ten times its number, so 41 becomes "4.1". Without a positive
        // level, x264 picks its own.
        args.insert(args.end(), {"-level", std::to_string(like.level / 10) + "." +
                                               std::to_string(like.level % 10)});
    }
    // Its own parameter-set ids, so that a decoder that keeps the copied
    // stream's sets does not read the stretch with them.
    args.insert(args.end(), {"-x264-params", "sps-id=1"});
    return args;
}

}  // namespace

// Works in two rounds. The first tests each item alone and notes a reason in `why`; the second
// lays out the survivors together, which can still turn one down. An empty reason means the item
// is still in the running. In kAlways mode any reason is a failure, otherwise the item is encoded.
std::optional<CopyJob> PlanCopy(CopyMode mode, const std::vector<EditItem>& items,
                                const JoinPlan& plan, const ClipInfo& frame,
                                const std::string& output) {
    if (mode == CopyMode::kNever) return std::nullopt;
    CopyJob job;
    job.target = TargetFor(output, frame.width, frame.height, frame.rate, frame.pixel_aspect);
    job.tracks.resize(items.size());
    job.lines.resize(items.size());
    std::vector<std::string> why(items.size());
    std::string profile;  // of the first copied ProRes clip: one sample entry holds one
    for (size_t k = 0; k < items.size(); ++k) {
        const EditItem& item = items[k];
        if (item.still) {
            why[k] = "it is a still picture";
        } else if (!job.target.codec.empty() && !(item.info.pixel_aspect == frame.pixel_aspect)) {
            why[k] = "its pixel aspect " + item.info.pixel_aspect.Text(':') +
                     " is not the output's " + frame.pixel_aspect.Text(':');
        } else if (!job.target.codec.empty()) {
            VideoTrack track = ReadVideoTrack(item.path, frame.rate);
            why[k] = CopyRefusal(track, job.target, track.rotated);
            if (why[k].empty() && track.codec == "prores") {
                // The first ProRes clip to pass sets the profile, and later ones must match it, so
                // the order of the clips decides which are copied.
                if (profile.empty()) profile = track.profile_name;
                if (track.profile_name != profile) {
                    why[k] = "its ProRes profile " + track.profile_name +
                             " is not the first copied clip's " + profile;
                }
            }
            if (why[k].empty()) job.tracks[k] = std::move(track);
        } else {
            // An empty target codec means the output itself rules out copying, so every video gets
            // the target's reason and its track is not read.
            why[k] = job.target.refusal;
        }
        if (!why[k].empty() && mode == CopyMode::kAlways) {
            throw Failure("cannot copy " + item.name + ": " + why[k]);
        }
    }
    std::vector<CopySpan> spans;
    std::vector<const VideoTrack*> tracks;
    for (size_t k = 0; k < items.size(); ++k) {
        CopySpan span;
        span.start = plan.items[k].start;
        span.frames = plan.items[k].frames;
        span.first = plan.items[k].first;
        // Transition k - 1 leads into item k and transition k leads out of it, so the first item
        // has no lead and the last no tail. Of 100 frames with 10 in each transition, 80 show the
        // clip alone, and no more than those can be copied.
        if (k > 0) span.lead = plan.transitions[k - 1].frames;
        if (k + 1 < items.size()) span.tail = plan.transitions[k].frames;
        spans.push_back(span);
        // Null marks an item that is not to be copied. The others point into job.tracks, which
        // must not be resized or reset before the layout is done.
        tracks.push_back(job.tracks[k] ? &*job.tracks[k] : nullptr);
    }
    job.layout = LayOutCopies(spans, tracks, plan.total);
    bool any = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const Piece* copied = nullptr;
        for (const Piece& p : job.layout.pieces) {
            if (p.item == static_cast<int>(k)) copied = &p;
        }
        // The layout's reason fills in only where the first round found none, so the item's own
        // reason is the one reported.
        if (copied == nullptr && why[k].empty()) why[k] = job.layout.why[k];
        if (copied == nullptr) {
            if (mode == CopyMode::kAlways) {
                throw Failure("cannot copy " + items[k].name + ": " + why[k]);
            }
            // Clears a track that passed the first round but got no piece, so that a set track
            // always means a copied item.
            job.tracks[k].reset();
            job.lines[k] = items[k].name + ": encoded, as " + why[k];
        } else {
            any = true;
            job.lines[k] =
                items[k].name + ": copied, output " + Range(plan, copied->start, copied->frames);
        }
    }
    job.any = any;
    job.paths.reserve(items.size());
    for (const EditItem& item : items) job.paths.push_back(item.path);
    return job;
}

std::string CopyReport(const CopyJob& job, const JoinPlan& plan, bool sound) {
    std::string text;
    for (const std::string& line : job.lines) text += line + "\n";
    for (const Piece& p : job.layout.pieces) {
        if (p.item < 0) text += "encoded again: output " + Range(plan, p.start, p.frames) + "\n";
    }
    if (sound) text += "sound: encoded once for the whole output\n";
    return text;
}

void WriteCopyJoin(const CopyJob& job, const RenderRange& render, const VideoStream& stream,
                   const std::string& path, const std::string& output, const JoinPlan& plan,
                   bool progress) {
    // Holds the temporary files until WriteSplice has read them at the end; ending one sooner
    // would take away a file that a run still names.
    std::vector<std::unique_ptr<OutputFile>> scratch;
    std::vector<VideoRun> runs;
    const std::vector<Piece>& pieces = job.layout.pieces;
    for (size_t n = 0; n < pieces.size(); ++n) {
        const Piece& p = pieces[n];
        if (p.item >= 0) {
            // A copied piece is a span of the source file between two decode timestamps, so no
            // frame of it is decoded here.
            runs.push_back(VideoRun{job.paths[static_cast<size_t>(p.item)], p.first_dts, p.end_dts,
                                    VideoRun{}.from_frame, p.offset});
            continue;
        }
        // The neighbours' settings; a stretch lies between copied pieces or
        // at an end of the output beside one.
        const VideoTrack* like = nullptr;
        int64_t bits = 0;
        // For the first piece n - 1 wraps to the largest size_t, so the one test m >=
        // pieces.size() drops a neighbour missing on either side.
        for (const size_t m : {n - 1, n + 1}) {
            if (m >= pieces.size() || pieces[m].item < 0) continue;
            const VideoTrack& t = *job.tracks[static_cast<size_t>(pieces[m].item)];
            if (like == nullptr) like = &t;
            // Codec settings come from the left neighbour if it is copied, otherwise from the
            // right, but the bitrate is the higher of the two, so the stretch is not poorer than
            // either side.
            bits = std::max(bits, t.bits_per_second);
        }
        VideoStream s = stream;
        // A stretch holds pictures alone. Sound is encoded in one go below, since cutting it at
        // the seams would break it up.
        s.sound_graph.clear();
        s.sound_inputs.clear();
        s.video_args = StretchArgs(*like, bits);
        scratch.push_back(std::make_unique<OutputFile>(output));
        VideoEncoder encoder(scratch.back()->temp_path(), s);
        Progress bar(static_cast<int>(p.frames), progress);
        // The range leaves out its end: a piece at 90 with 10 frames renders 90 up to but not
        // including 100.
        render(p.start, p.start + p.frames, encoder, bar);
        encoder.Close();
        runs.push_back(VideoRun{scratch.back()->temp_path(), VideoRun{}.first_dts,
                                VideoRun{}.end_dts, VideoRun{}.from_frame, p.start});
    }
    std::vector<SoundRun> sound;
    if (!stream.sound_graph.empty()) {
        scratch.push_back(std::make_unique<OutputFile>(output));
        EncodeSound(scratch.back()->temp_path(), output, stream);
        sound.push_back(SoundRun{scratch.back()->temp_path()});
    }
    WriteSplice(path, plan.rate, runs, sound);
}

}  // namespace dravelin::tool
