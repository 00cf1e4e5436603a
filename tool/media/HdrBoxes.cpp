/*
 * Writes colour tags and HDR metadata into a container without encoding again. AddHdrBoxes has
 * Remux copy the packets to a temporary path, and commits that only once Remux has returned.
 * StateColour fills in the stream's parameters and side data, and has to run before the muxer
 * writes its header. Library errors go through Check, which throws, so the owners release both
 * contexts on the way out.
 */
#include "tool/media/HdrBoxes.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include "tool/base/OutputFile.h"
#include "tool/media/LibAv.h"

namespace dravelin::tool {

namespace {

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        // avformat_free_context does not close pb, so it is closed first. It is still null when a
        // failure comes before avio_open.
        if (c->pb != nullptr) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

void Check(int err, const std::string& path, const char* doing) {
    // Only negative codes are errors; avformat_write_header, for one, may return a positive value
    // on success.
    if (err < 0) throw Failure("cannot " + std::string(doing) + " " + path + ": " + AvError(err));
}

// Copies every stream's packets of `from` into `to`, the first video
// stream's with the colours.
void Remux(const std::string& from, const std::string& to, const OutputColour& colour) {
    // Failures reach the user as one line of ours, not libavformat's.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input leaves raw null, so nothing needs an owner until this has
    // passed.
    Check(avformat_open_input(&raw, from.c_str(), nullptr, nullptr), from, "read");
    const Input in(raw);
    Check(avformat_find_stream_info(in.get(), nullptr), from, "read");
    AVFormatContext* made = nullptr;
    // With no format given, libavformat picks the muxer from the extension of `to`, so the
    // temporary path must end in one it knows.
    Check(avformat_alloc_output_context2(&made, nullptr, nullptr, to.c_str()), to, "write");
    const Output out(made);
    bool video = false;
    for (unsigned k = 0; k < in->nb_streams; ++k) {
        const AVStream* s = in->streams[k];
        AVStream* o = avformat_new_stream(out.get(), nullptr);
        if (o == nullptr) throw Failure("out of memory for a stream of " + to);
        Check(avcodec_parameters_copy(o->codecpar, s->codecpar), to, "write");
        // This is only a request: the muxer may settle on another time base when it writes the
        // header.
        o->time_base = s->time_base;
        o->avg_frame_rate = s->avg_frame_rate;
        o->sample_aspect_ratio = s->sample_aspect_ratio;
        o->disposition = s->disposition;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video) {
            // This has to follow avcodec_parameters_copy, which would overwrite the tags with the
            // input's. Later video streams, such as a cover picture, keep their own.
            StateColour(o, colour);
            video = true;
        }
    }
    Check(avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE), to, "write");
    AVDictionary* options = nullptr;
    // The index is moved ahead of the media data when the trailer is written, so a player can
    // start before it has the whole file.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(out.get(), &options);
    // The dictionary has no owner, so it is freed before Check can throw.
    av_dict_free(&options);
    Check(header, to, "write");
    const Packet p = NewPacket();
    for (;;) {
        const int err = av_read_frame(in.get(), p.get());
        if (err == AVERROR_EOF) break;
        Check(err, from, "read");
        // The output's time base is read here, after the header, because the muxer may have
        // changed it. At 1/24 in and 1/12288 out, a timestamp of 2 becomes 1024.
        av_packet_rescale_ts(p.get(), in->streams[p->stream_index]->time_base,
                             out->streams[p->stream_index]->time_base);
        // The byte position belongs to the input file and means nothing in the output.
        p->pos = -1;
        // The call takes over the packet's reference and leaves p blank, so the same packet serves
        // the next read.
        Check(av_interleaved_write_frame(out.get(), p.get()), to, "write");
    }
    Check(av_write_trailer(out.get()), to, "write");
}

void AttachHdrMetadata(AVStream* stream, const HdrMetadata& hdr) {
    if (const auto& d = hdr.display) {
        auto* m = reinterpret_cast<AVMasteringDisplayMetadata*>(av_stream_new_side_data(
            stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
        // The side data belongs to the stream, so m is never freed here.
        if (m == nullptr) throw Failure("out of memory for HDR metadata");
        *m = AVMasteringDisplayMetadata{};
        const int64_t xy[3][2] = {
            {d->red_x, d->red_y}, {d->green_x, d->green_y}, {d->blue_x, d->blue_y}};
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 2; ++i) {
                // Chromaticities are held in steps of 1/50000: a white x of 15635 is 0.3127.
                m->display_primaries[c][i] = av_make_q(static_cast<int>(xy[c][i]), 50000);
            }
        }
        m->white_point[0] = av_make_q(static_cast<int>(d->white_x), 50000);
        m->white_point[1] = av_make_q(static_cast<int>(d->white_y), 50000);
        // Luminance is held in steps of 0.0001 cd/m2, so 10000000 stands for 1000 cd/m2.
        m->max_luminance = av_make_q(static_cast<int>(d->max_luminance), 10000);
        m->min_luminance = av_make_q(static_cast<int>(d->min_luminance), 10000);
        m->has_primaries = 1;
        m->has_luminance = 1;
    }
    if (const auto& l = hdr.light) {
        auto* c = reinterpret_cast<AVContentLightMetadata*>(av_stream_new_side_data(
            stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
        if (c == nullptr) throw Failure("out of memory for HDR metadata");
        c->MaxCLL = static_cast<unsigned>(l->max_cll);
        c->MaxFALL = static_cast<unsigned>(l->max_fall);
    }
}

}  // namespace

void StateColour(AVStream* stream, const OutputColour& colour) {
    AVCodecParameters* p = stream->codecpar;
    const ColourDescription& c = colour.colour;
    p->color_primaries = static_cast<AVColorPrimaries>(
        std::max(0, av_color_primaries_from_name(c.primaries.c_str())));
    p->color_trc = static_cast<AVColorTransferCharacteristic>(
        std::max(0, av_color_transfer_from_name(c.transfer.c_str())));
    p->color_space =
        static_cast<AVColorSpace>(std::max(0, av_color_space_from_name(c.matrix.c_str())));
    // Only "pc" means full range; any other text, the empty one included, gives limited range.
    p->color_range = c.range == "pc" ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // An unknown name gives a negative error, which becomes 0, the unspecified location.
    p->chroma_location = static_cast<AVChromaLocation>(
        std::max(0, av_chroma_location_from_name(colour.chroma_location.c_str())));
    AttachHdrMetadata(stream, colour.hdr);
}

void AddHdrBoxes(const std::string& path, const OutputColour& colour) {
    OutputFile with(path);
    Remux(path, with.temp_path(), colour);
    // Remux has closed both files by now, so what is committed is complete.
    with.Commit();
}

}  // namespace dravelin::tool
