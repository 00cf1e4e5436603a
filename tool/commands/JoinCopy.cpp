#include "tool/commands/JoinCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "tool/base/Failure.h"
#include "tool/base/OutputFile.h"
#include "tool/media/Splice.h"

namespace dravelin::tool {

namespace {

std::string Range(const JoinPlan& plan, int64_t start, int64_t frames) {
    return "frames " + std::to_string(start) + "-" + std::to_string(start + frames - 1) + " (" +
           FormatSeconds(plan.Seconds(start)) + "-" + FormatSeconds(plan.Seconds(start + frames)) +
           " s)";
}

// Samples at sample_rate in `frames` frames at rate, rounded to nearest, as
// the plan's sound graph counts them.
int64_t SamplesAt(int64_t frames, const Ratio& rate, int32_t sample_rate) {
    using I128 = __int128;
    const I128 scaled = static_cast<I128>(frames) * rate.den * sample_rate;
    return static_cast<int64_t>((2 * scaled + rate.num) / (2 * static_cast<I128>(rate.num)));
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr int64_t kAacFrame = 1024;
// Packets encoded and dropped at each end of a chunk of sound.
constexpr int64_t kRoll = 8;

// Plans copying the sound's packets, or says why it is encoded whole.
SoundCopy PlanSoundCopy(const std::vector<EditItem>& items, const JoinPlan& plan,
                        const std::string& output, const CodecRow& codec) {
    SoundCopy s;
    const std::optional<SoundFormat> format = SoundFormatOf(items);
    const std::vector<std::string>& sound = codec.sound_args;
    if (sound.size() < 2 || sound[1] != "aac") {
        s.why = "a " + ExtensionOf(output) + " output in " + codec.name() + " has no AAC sound";
        return s;
    }
    if (!format) return s;
    const int32_t sr = format->sample_rate;
    s.sample_rate = sr;
    s.layout = format->layout;
    // Seeks land on whole samples at multiples of 20 ms.
    if ((static_cast<int64_t>(sr) * 20) % 1000 != 0) {
        s.why = "its sample rate " + std::to_string(sr) + " Hz has no whole samples in 20 ms";
        return s;
    }
    if (items.front().info.has_audio && plan.items.front().first != 0) {
        s.why = "the first clip is trimmed at its start";
        return s;
    }
    std::vector<SoundTrack> tracks;
    for (const EditItem& item : items) {
        if (item.still || !item.info.has_audio) {
            s.why = item.name + " has no sound to copy";
            return s;
        }
        SoundTrack t = ReadSoundTrack(item.path);
        if (t.codec != "aac" || t.profile_name != "LC" || t.frame_samples != kAacFrame) {
            s.why = item.name + "'s sound is " + t.codec + " " + t.profile_name +
                    ", not the output's AAC-LC";
            return s;
        }
        if (t.sample_rate != sr || item.info.channel_layout != format->layout) {
            s.why = item.name + "'s sound is " + std::to_string(t.sample_rate) + " Hz " +
                    item.info.channel_layout + ", not the output's " + std::to_string(sr) + " Hz " +
                    format->layout;
            return s;
        }
        if (std::fabs(t.start) * sr > 0.5) {
            s.why = item.name + "'s sound does not start with its file";
            return s;
        }
        tracks.push_back(t);
    }
    auto at = [&](int64_t frame) { return SamplesAt(frame, plan.rate, sr); };
    std::vector<int64_t> ideal(items.size()), off(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
        const PlannedItem& it = plan.items[k];
        ideal[k] = at(it.start) - at(it.first);
        // A picture that starts late ends late by as much, within a frame.
        const int64_t frame = at(1);
        if (tracks[k].end > 0 && tracks[k].end * sr + 0.5 + static_cast<double>(frame) <
                                     static_cast<double>(at(it.first + it.frames))) {
            s.why = items[k].name + "'s sound ends before its picture";
            return s;
        }
    }
    off[0] = ideal[0];
    constexpr int64_t kFrom = std::numeric_limits<int64_t>::min();
    int64_t copied_from = kFrom;  // output sample the next copied run starts at
    for (size_t k = 0; k + 1 < items.size(); ++k) {
        const PlannedTransition& t = plan.transitions[k];
        const int64_t f0 = at(t.start), f1 = at(t.start + t.frames);
        const int64_t grid_a = off[k] + tracks[k].first_pts;
        const int64_t sa = grid_a + kAacFrame * FloorDiv(f0 - grid_a, kAacFrame);
        if (copied_from != kFrom && sa <= copied_from) {
            s.why = items[k].name + " is too short between its crossfades to copy its sound";
            return s;
        }
        const int64_t n = std::max<int64_t>(1, (f1 - sa + kAacFrame - 1) / kAacFrame);
        const int64_t sb = sa + kAacFrame * n;
        const int64_t grid_b = sb - tracks[k + 1].first_pts - ideal[k + 1];
        const int64_t m = static_cast<int64_t>(
            std::llround(static_cast<double>(grid_b) / static_cast<double>(kAacFrame)));
        off[k + 1] = sb - tracks[k + 1].first_pts - kAacFrame * m;
        if (sb - off[k + 1] < tracks[k + 1].first_pts) {
            s.why = items[k + 1].name + "'s sound starts too late to copy";
            return s;
        }
        s.runs.push_back(SoundRun{items[k].path,
                                  copied_from == kFrom ? kFrom : copied_from - off[k], sa - off[k],
                                  off[k], nullptr});
        s.chunk.push_back(-1);
        // The encoder meets the start and end of a chunk as sudden sound
        // and may switch to short windows there; packets that far from the
        // seams are dropped, so that the windows on both sides of a seam
        // have the same shape and the decoder's overlap cancels.
        // Fewer ahead of a crossfade that starts within kRoll packets of the
        // outgoing clip's first sample: none are there to encode.
        const int64_t roll =
            std::clamp<int64_t>(FloorDiv(sa - std::max<int64_t>(0, off[k]), kAacFrame), 0, kRoll);
        const int64_t w0 = sa - roll * kAacFrame;
        s.chunks.push_back(SoundChunk{k, w0, sb + kRoll * kAacFrame, f0, f1, off[k], off[k + 1]});
        s.runs.push_back(SoundRun{"", sa - w0, sb - w0, w0, nullptr});
        s.chunk.push_back(static_cast<int>(s.chunks.size() - 1));
        copied_from = sb;
    }
    const size_t last = items.size() - 1;
    s.runs.push_back(SoundRun{items[last].path,
                              copied_from == kFrom ? kFrom : copied_from - off[last],
                              at(plan.total) - off[last], off[last], nullptr});
    s.chunk.push_back(-1);
    for (size_t k = 0; k < items.size(); ++k) s.shift.push_back(off[k] - ideal[k]);
    return s;
}

// The chunk's sound as an ffmpeg graph over inputs 0 (the outgoing clip)
// and 1 (the incoming), with their input options: the crossfade of the plan
// over the chunk's samples, each clip shifted as its copied packets are.
std::string ChunkGraph(const SoundCopy& s, const SoundChunk& c, const std::vector<EditItem>& items,
                       AudioCurve curve, std::vector<std::vector<std::string>>* inputs) {
    const int64_t sr = s.sample_rate;
    const int64_t step = sr / 50;  // 20 ms
    auto seek = [&](const std::string& path, int64_t sample, int64_t* skip) {
        const int64_t from = std::max<int64_t>(0, FloorDiv(sample - sr / 2, step) * step);
        *skip = sample - from;
        char text[32];
        std::snprintf(text, sizeof text, "%.6f",
                      static_cast<double>(from) / static_cast<double>(sr));
        inputs->push_back({"-ss", text, "-i", MediaUrl(path)});
    };
    const std::string conform = "aformat=sample_fmts=fltp:sample_rates=" + std::to_string(sr) +
                                ":channel_layouts=" + s.layout;
    const char* shape = curve == AudioCurve::kEqualPower ? "qsin" : "tri";
    const int64_t fade = c.f1 - c.f0;
    int64_t skip_a = 0, skip_b = 0;
    seek(items[c.a].path, c.w0 - c.off_a, &skip_a);
    int64_t b_source = c.f0 - c.off_b;
    const int64_t late = std::max<int64_t>(0, -b_source);
    b_source = std::max<int64_t>(0, b_source);
    seek(items[c.a + 1].path, b_source, &skip_b);
    const std::string a_len = std::to_string(c.f1 - c.w0);
    const std::string b_len = std::to_string(c.w1 - c.f0);
    std::string g = "[0:a]" + conform + ",atrim=start_sample=" + std::to_string(skip_a) +
                    ",asetpts=PTS-STARTPTS,apad=whole_len=" + a_len + ",atrim=end_sample=" + a_len;
    if (fade > 0) {
        g += ",afade=t=out:ss=" + std::to_string(c.f0 - c.w0) + ":ns=" + std::to_string(fade) +
             ":curve=" + shape;
    }
    g += "[a];[1:a]" + conform + ",atrim=start_sample=" + std::to_string(skip_b) +
         ",asetpts=PTS-STARTPTS";
    if (late > 0) g += ",adelay=delays=" + std::to_string(late) + "S:all=1";
    g += ",apad=whole_len=" + b_len + ",atrim=end_sample=" + b_len;
    if (fade > 0) g += ",afade=t=in:ss=0:ns=" + std::to_string(fade) + ":curve=" + shape;
    g += ",adelay=delays=" + std::to_string(c.f0 - c.w0) + "S:all=1[b];";
    g += "[a][b]amix=inputs=2:normalize=0:duration=longest,atrim=end_sample=" +
         std::to_string(c.w1 - c.w0) + "[sound]";
    return g;
}
// What the output's video stream says of itself. Runs that bring other
// parameter sets of the same ids carry them in band, which for HEVC is the
// hev1 form: an hvc1 sample entry holds every parameter set of the track.
void LabelVideo(CopyJob* job) {
    const VideoTrack* first = nullptr;
    bool alike = true;  // every piece a copy with the first's configuration
    for (const Piece& p : job->layout.pieces) {
        if (p.item < 0) {
            alike = false;
            continue;
        }
        const VideoTrack& t = *job->tracks[static_cast<size_t>(p.item)];
        if (first == nullptr) first = &t;
        alike = alike && t.extradata == first->extradata;
    }
    if (first == nullptr) return;
    if (first->dolby_vision) {
        job->notes.push_back(
            "video: without the clips' Dolby Vision configuration, as plain HLG or PQ");
    }
    job->label.display_matrix = first->display_matrix;
    const CodedUnits units = job->target.row->units;
    job->label.in_band_sets = !alike && units != CodedUnits::kIntra;
    if (units == CodedUnits::kHevc) {
        job->label.tag = job->label.in_band_sets ? "hev1" : first->tag;
        if (job->label.tag != first->tag) {
            job->notes.push_back("video: HEVC in hev1, not the clips' " + first->tag +
                                 ", with each piece's parameter sets in the stream");
        }
    }
}

}  // namespace

std::optional<CopyJob> PlanCopy(CopyMode mode, const std::vector<EditItem>& items,
                                const JoinPlan& plan, const ClipInfo& frame,
                                const std::string& output, const CodecRow& codec, bool has_sound) {
    if (mode == CopyMode::kNever) return std::nullopt;
    CopyJob job;
    job.codec = codec.codec;
    job.has_sound = has_sound;
    if (has_sound) job.sound = PlanSoundCopy(items, plan, output, codec);
    job.target =
        TargetFor(output, codec.name(), frame.width, frame.height, frame.rate, frame.pixel_aspect);
    job.tracks.resize(items.size());
    job.lines.resize(items.size());
    std::vector<std::string> why(items.size());
    std::vector<CopySpan> spans;
    for (size_t k = 0; k < items.size(); ++k) {
        CopySpan span;
        span.start = plan.items[k].start;
        span.frames = plan.items[k].frames;
        span.first = plan.items[k].first;
        if (k > 0) span.lead = plan.transitions[k - 1].frames;
        if (k + 1 < items.size()) span.tail = plan.transitions[k].frames;
        spans.push_back(span);
    }
    std::string profile;  // of the first copied clip, where one sample entry holds one
    bool turned = false;  // the output is shown as the first video clip
    for (size_t k = 0; k < items.size(); ++k) {
        const EditItem& item = items[k];
        if (item.still) {
            why[k] = "it is a still picture";
        } else if (!job.target.codec.empty() && !(item.info.pixel_aspect == frame.pixel_aspect)) {
            why[k] = "its pixel aspect " + item.info.pixel_aspect.Text(':') +
                     " is not the output's " + frame.pixel_aspect.Text(':');
        } else if (!job.target.codec.empty() && !(item.info.colour == frame.colour)) {
            const ColourDescription& c = item.info.colour;
            why[k] = "its colours (" + c.matrix + ", " + c.primaries + ", " + c.transfer + ", " +
                     c.range + ") are not the output's";
        } else if (!job.target.codec.empty() &&
                   (item.info.signal.bits > 8) != (frame.signal.bits > 8)) {
            why[k] = "its " + std::to_string(item.info.signal.bits) +
                     " bits are not the output's " + std::to_string(frame.signal.bits);
        } else if (!job.target.codec.empty()) {
            // The cuts are sought near the first and last frames it shows
            // outside the transitions.
            const CopySpan& span = spans[k];
            VideoTrack track =
                ReadVideoTrack(item.path, frame.rate,
                               {span.first + span.lead, span.first + span.frames - span.tail});
            if (!track.left_out.empty()) {
                std::string list;
                for (const std::string& t : track.left_out) list += (list.empty() ? "" : ", ") + t;
                job.notes.push_back(item.name + ": left out its other tracks: " + list);
            }
            if (!turned) SetRotation(&job.target, track.rotation);
            turned = true;
            why[k] = CopyRefusal(track, job.target);
            if (!(track.constant_rate || track.variable_rate) && IsFragmented(item.path)) {
                why[k] = "it is a fragmented .mp4, whose frames are not copied";
            }
            if (why[k].empty() && codec.one_profile) {
                if (profile.empty()) profile = track.profile_name;
                if (track.profile_name != profile) {
                    why[k] = "its " + job.target.codec + " profile " + track.profile_name +
                             " is not the first copied clip's " + profile;
                }
            }
            if (why[k].empty()) job.tracks[k] = std::move(track);
        } else {
            why[k] = job.target.refusal;
        }
        if (!why[k].empty() && mode == CopyMode::kAlways) {
            throw Failure("cannot copy " + item.name + ": " + why[k]);
        }
    }
    std::vector<const VideoTrack*> tracks;
    for (size_t k = 0; k < items.size(); ++k) {
        tracks.push_back(job.tracks[k] ? &*job.tracks[k] : nullptr);
    }
    job.layout = LayOutCopies(spans, tracks, plan.total);
    bool any = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const Piece* copied = nullptr;
        for (const Piece& p : job.layout.pieces) {
            if (p.item == static_cast<int>(k)) copied = &p;
        }
        if (copied == nullptr && why[k].empty()) why[k] = job.layout.why[k];
        if (copied == nullptr) {
            if (mode == CopyMode::kAlways) {
                throw Failure("cannot copy " + items[k].name + ": " + why[k]);
            }
            job.tracks[k].reset();
            job.lines[k] = items[k].name + ": encoded, as " + why[k];
        } else {
            any = true;
            job.lines[k] =
                items[k].name + ": copied, output " + Range(plan, copied->start, copied->frames);
        }
    }
    job.any = any;
    LabelVideo(&job);
    job.paths.reserve(items.size());
    for (const EditItem& item : items) job.paths.push_back(item.path);
    return job;
}

std::string CopyReport(const CopyJob& job, const JoinPlan& plan) {
    std::string text;
    for (const std::string& line : job.lines) text += line + "\n";
    for (const Piece& p : job.layout.pieces) {
        if (p.item < 0) text += "encoded again: output " + Range(plan, p.start, p.frames) + "\n";
    }
    for (const std::string& note : job.notes) text += note + "\n";
    if (!job.has_sound) return text;
    const SoundCopy& s = job.sound;
    if (!s.why.empty())
        return text + "sound: encoded once for the whole output, as " + s.why + "\n";
    text += "sound: copied outside the crossfades, encoded around each";
    int64_t most = 0;
    for (const int64_t shift : s.shift) most = std::max(most, shift < 0 ? -shift : shift);
    if (most > 0) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", 1000.0 * static_cast<double>(most) / s.sample_rate);
        text += std::string(" (a clip's sound moves by up to ") + ms + " ms to keep whole packets)";
    }
    return text + "\n";
}

void WriteCopyJoin(const CopyJob& job, const RenderRange& render, const VideoStream& stream,
                   AudioCurve curve, const std::vector<EditItem>& items, const std::string& path,
                   const std::string& output, const JoinPlan& plan, bool progress) {
    std::vector<std::unique_ptr<OutputFile>> scratch;
    std::vector<std::shared_ptr<FileReady>> readies;
    auto add_scratch = [&] {
        scratch.push_back(std::make_unique<OutputFile>(output));
        readies.push_back(std::make_shared<FileReady>());
    };
    // What is encoded, into scratch files with the same index.
    struct Stretch {
        const Piece* piece;
        VideoStream settings;
    };
    std::vector<Stretch> stretches;
    struct Sound {
        std::vector<std::vector<std::string>> inputs;
        std::string graph;
        bool whole = false;  // the stream's whole mix, not a chunk
    };
    std::vector<Sound> sounds;

    std::vector<VideoRun> runs;
    const std::vector<Piece>& pieces = job.layout.pieces;
    for (size_t n = 0; n < pieces.size(); ++n) {
        const Piece& p = pieces[n];
        if (p.item >= 0) {
            runs.push_back(VideoRun{job.paths[static_cast<size_t>(p.item)], p.first_dts, p.end_dts,
                                    p.start - p.offset, p.offset, p.start - p.offset + p.frames,
                                    nullptr,
                                    job.tracks[static_cast<size_t>(p.item)]->variable_rate});
            continue;
        }
        // The neighbours' settings; a stretch lies between copied pieces or
        // at an end of the output beside one.
        const VideoTrack* like = nullptr;
        int64_t bits = 0;
        for (const size_t m : {n - 1, n + 1}) {
            if (m >= pieces.size() || pieces[m].item < 0) continue;
            const VideoTrack& t = *job.tracks[static_cast<size_t>(pieces[m].item)];
            if (like == nullptr) like = &t;
            bits = std::max(bits, t.bits_per_second);
        }
        VideoStream s = stream;
        s.sound = {};
        s.video_args = job.target.row->stretch(*like, bits);
        // Stored as the copied frames are, turned by the display matrix.
        static const char* const kTurnBack[] = {"", "transpose=cclock", "hflip,vflip",
                                                "transpose=clock"};
        s.turn = kTurnBack[job.target.rotation / 90];
        add_scratch();
        stretches.push_back(Stretch{&p, std::move(s)});
        runs.push_back(VideoRun{scratch.back()->temp_path(), VideoRun{}.first_dts,
                                VideoRun{}.end_dts, VideoRun{}.from_frame, p.start,
                                VideoRun{}.to_frame, readies.back()});
    }
    std::vector<SoundRun> sound;
    if (job.has_sound && job.sound.why.empty()) {
        sound = job.sound.runs;
        for (size_t r = 0; r < sound.size(); ++r) {
            if (job.sound.chunk[r] < 0) continue;
            const SoundChunk& c = job.sound.chunks[static_cast<size_t>(job.sound.chunk[r])];
            Sound chunk;
            chunk.graph = ChunkGraph(job.sound, c, items, curve, &chunk.inputs);
            sounds.push_back(std::move(chunk));
            add_scratch();
            sound[r].path = scratch.back()->temp_path();
            sound[r].ready = readies.back();
        }
    } else if (job.has_sound) {
        sounds.push_back(Sound{{}, {}, true});
        add_scratch();
        sound.push_back(SoundRun{scratch.back()->temp_path(), SoundRun{}.from, SoundRun{}.to, 0,
                                 readies.back()});
    }

    // The copying goes on while the stretches and the sound around the
    // crossfades are encoded, and waits for each where it comes to it.
    std::exception_ptr failed;
    VideoLabel label = job.label;
    label.colour = stream.colour;
    std::thread splice([&] {
        try {
            WriteSplice(path, plan.rate, plan.total, label, runs, sound);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    try {
        size_t made = 0;
        for (const Stretch& stretch : stretches) {
            const Piece& p = *stretch.piece;
            VideoEncoder encoder(scratch[made]->temp_path(), stretch.settings);
            Progress bar(static_cast<int>(p.frames), progress);
            render(p.start, p.start + p.frames, encoder, bar);
            encoder.Close();
            readies[made++]->Done();
        }
        for (const Sound& s : sounds) {
            if (s.whole) {
                EncodeSound(scratch[made]->temp_path(), output, job.codec, stream.sound);
            } else {
                EncodeSound(scratch[made]->temp_path(), output, job.codec, s.inputs, s.graph);
            }
            readies[made++]->Done();
        }
    } catch (...) {
        for (const auto& ready : readies) ready->GiveUp();
        splice.join();
        throw;
    }
    splice.join();
    if (failed) std::rethrow_exception(failed);
}

}  // namespace dravelin::tool
