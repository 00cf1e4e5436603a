#include "tool/media/SoundCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tool/base/OutputFile.h"
#include "tool/media/Probe.h"

namespace dravelin::tool {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr int64_t kAacFrame = 1024;
// Packets encoded and dropped at each end of a chunk of sound.
constexpr int64_t kRoll = 8;

// Each clip's sound track, when every one can be copied into the output's
// sound; else none, and s->why says why.
std::optional<std::vector<SoundTrack>> CopiedTracks(const std::vector<CopyClip>& clips,
                                                    const SoundFormat& format, SoundCopy* s) {
    const int32_t sr = format.sample_rate;
    // Seeks land on whole samples at multiples of 20 ms.
    if ((static_cast<int64_t>(sr) * 20) % 1000 != 0) {
        s->why = "its sample rate " + std::to_string(sr) + " Hz has no whole samples in 20 ms";
        return std::nullopt;
    }
    if (clips.front().info.has_audio && clips.front().span.first != 0) {
        s->why = "the first clip is trimmed at its start";
        return std::nullopt;
    }
    std::vector<SoundTrack> tracks;
    for (const CopyClip& clip : clips) {
        if (clip.still || !clip.info.has_audio) {
            s->why = clip.name + " has no sound to copy";
            return std::nullopt;
        }
        SoundTrack t = ReadSoundTrack(clip.path);
        if (t.codec != "aac" || t.profile_name != "LC" || t.frame_samples != kAacFrame) {
            s->why = clip.name + "'s sound is " + t.codec + " " + t.profile_name +
                     ", not the output's AAC-LC";
            return std::nullopt;
        }
        if (t.sample_rate != sr || clip.info.channel_layout != format.layout) {
            s->why = clip.name + "'s sound is " + std::to_string(t.sample_rate) + " Hz " +
                     clip.info.channel_layout + ", not the output's " + std::to_string(sr) +
                     " Hz " + format.layout;
            return std::nullopt;
        }
        if (std::fabs(t.start) * sr > 0.5) {
            s->why = clip.name + "'s sound does not start with its file";
            return std::nullopt;
        }
        tracks.push_back(t);
    }
    return tracks;
}

// Per clip, the output sample minus the source sample that keeps its sound
// with its picture; or s->why, when a clip's sound ends before its picture.
std::vector<int64_t> IdealOffsets(const std::vector<CopyClip>& clips,
                                  const std::vector<SoundTrack>& tracks, const Ratio& rate,
                                  SoundCopy* s) {
    const int32_t sr = s->sample_rate;
    auto at = [&](int64_t frame) { return SamplesIn(frame, rate, sr); };
    std::vector<int64_t> ideal(clips.size());
    for (size_t k = 0; k < clips.size(); ++k) {
        const CopySpan& it = clips[k].span;
        ideal[k] = at(it.start) - at(it.first);
        // A picture that starts late ends late by as much, within a frame.
        const int64_t frame = at(1);
        if (tracks[k].end > 0 && tracks[k].end * sr + 0.5 + static_cast<double>(frame) <
                                     static_cast<double>(at(it.first + it.frames))) {
            s->why = clips[k].name + "'s sound ends before its picture";
            break;
        }
    }
    return ideal;
}

// The runs and chunks of sound over the clips' tracks, each clip's sound
// moved by less than a packet so that its packets stay whole; or s->why,
// when a clip is too short or its sound starts too late for that.
void LayOutSound(const std::vector<CopyClip>& clips, const std::vector<SoundTrack>& tracks,
                 const Ratio& rate, int64_t total, SoundCopy* s) {
    auto at = [&](int64_t frame) { return SamplesIn(frame, rate, s->sample_rate); };
    const std::vector<int64_t> ideal = IdealOffsets(clips, tracks, rate, s);
    if (!s->why.empty()) return;
    std::vector<int64_t> off(clips.size());
    off[0] = ideal[0];
    constexpr int64_t kFrom = std::numeric_limits<int64_t>::min();
    int64_t copied_from = kFrom;  // output sample the next copied run starts at
    for (size_t k = 0; k + 1 < clips.size(); ++k) {
        const CopySpan& span = clips[k].span;
        const int64_t t_start = span.start + span.frames - span.tail;
        const int64_t f0 = at(t_start), f1 = at(t_start + span.tail);
        const int64_t grid_a = off[k] + tracks[k].first_pts;
        const int64_t sa = grid_a + kAacFrame * FloorDiv(f0 - grid_a, kAacFrame);
        if (copied_from != kFrom && sa <= copied_from) {
            s->why = clips[k].name + " is too short between its crossfades to copy its sound";
            return;
        }
        const int64_t n = std::max<int64_t>(1, (f1 - sa + kAacFrame - 1) / kAacFrame);
        const int64_t sb = sa + kAacFrame * n;
        const int64_t grid_b = sb - tracks[k + 1].first_pts - ideal[k + 1];
        const int64_t m = static_cast<int64_t>(
            std::llround(static_cast<double>(grid_b) / static_cast<double>(kAacFrame)));
        off[k + 1] = sb - tracks[k + 1].first_pts - kAacFrame * m;
        if (sb - off[k + 1] < tracks[k + 1].first_pts) {
            s->why = clips[k + 1].name + "'s sound starts too late to copy";
            return;
        }
        s->runs.push_back(SoundRun{clips[k].path,
                                   copied_from == kFrom ? kFrom : copied_from - off[k], sa - off[k],
                                   off[k], nullptr});
        s->chunk.push_back(-1);
        // The encoder meets the start and end of a chunk as sudden sound
        // and may switch to short windows there; packets that far from the
        // seams are dropped, so that the windows on both sides of a seam
        // have the same shape and the decoder's overlap cancels.
        // Fewer ahead of a crossfade that starts within kRoll packets of the
        // outgoing clip's first sample: none are there to encode.
        const int64_t roll =
            std::clamp<int64_t>(FloorDiv(sa - std::max<int64_t>(0, off[k]), kAacFrame), 0, kRoll);
        const int64_t w0 = sa - roll * kAacFrame;
        s->chunks.push_back(SoundChunk{k, w0, sb + kRoll * kAacFrame, f0, f1, off[k], off[k + 1]});
        s->runs.push_back(SoundRun{"", sa - w0, sb - w0, w0, nullptr});
        s->chunk.push_back(static_cast<int>(s->chunks.size() - 1));
        copied_from = sb;
    }
    const size_t last = clips.size() - 1;
    s->runs.push_back(SoundRun{clips[last].path,
                               copied_from == kFrom ? kFrom : copied_from - off[last],
                               at(total) - off[last], off[last], nullptr});
    s->chunk.push_back(-1);
    for (size_t k = 0; k < clips.size(); ++k) s->shift.push_back(off[k] - ideal[k]);
}

}  // namespace

int64_t SamplesIn(int64_t frames, const Ratio& rate, int32_t sample_rate) {
    using I128 = __int128;
    const I128 scaled = static_cast<I128>(frames) * rate.den * sample_rate;
    return static_cast<int64_t>((2 * scaled + rate.num) / (2 * static_cast<I128>(rate.num)));
}

SoundCopy PlanSoundCopy(const std::vector<CopyClip>& clips, const Ratio& rate, int64_t total,
                        const std::optional<SoundFormat>& format, const std::string& output,
                        const CodecRow& codec) {
    SoundCopy s;
    const std::vector<std::string>& sound = codec.sound_args;
    if (sound.size() < 2 || sound[1] != "aac") {
        s.why = "a " + ExtensionOf(output) + " output in " + codec.name() + " has no AAC sound";
        return s;
    }
    if (!format) return s;
    s.sample_rate = format->sample_rate;
    s.layout = format->layout;
    const std::optional<std::vector<SoundTrack>> tracks = CopiedTracks(clips, *format, &s);
    if (tracks) LayOutSound(clips, *tracks, rate, total, &s);
    return s;
}

std::string ChunkGraph(const SoundCopy& s, const SoundChunk& c,
                       const std::vector<std::string>& paths, AudioCurve curve,
                       std::vector<std::vector<std::string>>* inputs) {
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
    seek(paths[c.a], c.w0 - c.off_a, &skip_a);
    int64_t b_source = c.f0 - c.off_b;
    const int64_t late = std::max<int64_t>(0, -b_source);
    b_source = std::max<int64_t>(0, b_source);
    seek(paths[c.a + 1], b_source, &skip_b);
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

}  // namespace dravelin::tool
