#include "tool/media/Packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

#include "tool/base/Failure.h"

namespace dravelin::tool {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

std::string AvError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

Input Open(const std::string& path) {
    // Failures reach the user as one line of ours, not libavformat's.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) throw Failure("cannot read " + path + ": " + AvError(err));
    Input input(raw);
    err = avformat_find_stream_info(raw, nullptr);
    if (err < 0) throw Failure("cannot read " + path + ": " + AvError(err));
    return input;
}

int FindStream(AVFormatContext* input, AVMediaType type) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type != type) continue;
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        return static_cast<int>(i);
    }
    return -1;
}

double FileStart(const AVFormatContext* input) {
    return input->start_time == AV_NOPTS_VALUE
               ? 0.0
               : static_cast<double>(input->start_time) / AV_TIME_BASE;
}

const char* FieldOrder(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE:
            return "progressive";
        case AV_FIELD_TT:
            return "tt";
        case AV_FIELD_BB:
            return "bb";
        case AV_FIELD_TB:
            return "tb";
        case AV_FIELD_BT:
            return "bt";
        default:
            return "";
    }
}

}  // namespace

AvcConfig ParseAvcConfig(const std::vector<uint8_t>& r) {
    AvcConfig config;
    if (r.size() < 7 || r[0] != 1) return {};
    config.length_size = (r[4] & 3) + 1;
    size_t at = 5;
    auto take = [&](std::vector<std::vector<uint8_t>>& into, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            if (at + 2 > r.size()) return false;
            const size_t n = (static_cast<size_t>(r[at]) << 8) | r[at + 1];
            at += 2;
            if (n == 0 || at + n > r.size()) return false;
            std::vector<uint8_t> unit = {static_cast<uint8_t>(n >> 24),
                                         static_cast<uint8_t>(n >> 16),
                                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            unit.insert(unit.end(), r.begin() + static_cast<std::ptrdiff_t>(at),
                        r.begin() + static_cast<std::ptrdiff_t>(at + n));
            into.push_back(std::move(unit));
            at += n;
        }
        return true;
    };
    if (!take(config.sps, r[at++] & 0x1f)) return {};
    if (at >= r.size() || !take(config.pps, r[at++])) return {};
    return config;
}

VideoTrack ReadVideoTrack(const std::string& path, const Ratio& rate) {
    Input input = Open(path);
    const int index = FindStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (index < 0) throw Failure(path + " has no video stream");
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    VideoTrack track;
    track.codec = avcodec_get_name(par->codec_id);
    track.profile = par->profile;
    track.level = par->level;
    if (const char* name = avcodec_profile_name(par->codec_id, par->profile)) {
        track.profile_name = name;
    }
    if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format))) {
        track.pix_fmt = name;
    }
    track.field_order = FieldOrder(par->field_order);
    if (const uint8_t* matrix =
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        track.rotated = std::isfinite(degrees) && std::lround(degrees) % 360 != 0;
    }
    track.width = par->width;
    track.height = par->height;
    track.time_base = Ratio{stream->time_base.num, stream->time_base.den};
    track.rate = rate;
    track.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    const bool intra_only = par->codec_id == AV_CODEC_ID_PRORES;

    const double start = FileStart(input.get());
    const double tb = av_q2d(stream->time_base);
    bool on_grid = true;
    int64_t bytes = 0;
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> owned(packet,
                                                         [](AVPacket* p) { av_packet_free(&p); });
    int err = 0;
    while ((err = av_read_frame(input.get(), packet)) >= 0) {
        if (packet->stream_index == index) {
            VideoPacket p;
            p.pts = packet->pts;
            p.dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts;
            p.duration = packet->duration;
            p.key = intra_only || (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (packet->pts == AV_NOPTS_VALUE) {
                on_grid = false;
            } else {
                const double at = (static_cast<double>(packet->pts) * tb - start) * rate.value();
                p.frame = std::llround(at);
                if (std::fabs(at - static_cast<double>(p.frame)) > 0.05) on_grid = false;
            }
            bytes += packet->size;
            track.packets.push_back(p);
        }
        av_packet_unref(packet);
    }
    if (err != AVERROR_EOF) throw Failure("cannot read " + path + ": " + AvError(err));
    if (track.packets.empty()) throw Failure(path + " has no video frames");

    // The frames a keyframe leads come within a few packets after it.
    constexpr size_t kReorder = 64;
    for (size_t k = 0; k < track.packets.size(); ++k) {
        VideoPacket& key = track.packets[k];
        for (size_t j = k + 1; key.key && j < track.packets.size() && j <= k + kReorder; ++j) {
            if (track.packets[j].frame < key.frame) key.leads = true;
        }
    }
    std::vector<int64_t> frames;
    frames.reserve(track.packets.size());
    for (const VideoPacket& p : track.packets) frames.push_back(p.frame);
    std::sort(frames.begin(), frames.end());
    bool contiguous = true;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k] != static_cast<int64_t>(k)) contiguous = false;
    }
    track.constant_rate = on_grid && contiguous;
    const double seconds = static_cast<double>(track.packets.size()) / rate.value();
    track.bits_per_second = static_cast<int64_t>(static_cast<double>(bytes) * 8 / seconds);
    return track;
}

SoundTrack ReadSoundTrack(const std::string& path) {
    Input input = Open(path);
    SoundTrack sound;
    const int index = FindStream(input.get(), AVMEDIA_TYPE_AUDIO);
    if (index < 0) return sound;
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    sound.present = true;
    sound.codec = avcodec_get_name(par->codec_id);
    sound.sample_rate = par->sample_rate;
    sound.channels = par->ch_layout.nb_channels;
    char layout[64] = {};
    if (par->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
        av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) {
        sound.layout = layout;
    }
    if (const char* name = avcodec_profile_name(par->codec_id, par->profile)) {
        sound.profile_name = name;
    }
    sound.frame_samples = par->frame_size;
    const double file_start = FileStart(input.get());
    const double tb = av_q2d(stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) {
        sound.start = static_cast<double>(stream->start_time) * tb - file_start;
    }
    if (stream->duration != AV_NOPTS_VALUE) {
        sound.end = sound.start + static_cast<double>(stream->duration) * tb;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
    }
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> owned(packet,
                                                         [](AVPacket* p) { av_packet_free(&p); });
    while (av_read_frame(input.get(), packet) >= 0) {
        const bool ours = packet->stream_index == index && packet->pts != AV_NOPTS_VALUE;
        if (ours) {
            sound.first_pts =
                av_rescale_q(packet->pts, stream->time_base, AVRational{1, par->sample_rate});
        }
        av_packet_unref(packet);
        if (ours) break;
    }
    return sound;
}

}  // namespace dravelin::tool
