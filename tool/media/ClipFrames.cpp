#include "tool/media/ClipFrames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <map>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/media/LibAv.h"
#include "tool/media/Probe.h"

namespace dravelin::tool {

namespace {

// Frame threads of a decoder: each one more holds the first picture after a
// seek back by a packet, each one fewer slows the decoding from the keyframe.
constexpr int kDecoderThreads = 8;
// Reference pictures a decoder may hold (H.264's most), and the pictures on
// their way through its threads, the filters and a request.
constexpr size_t kHeldPictures = 16 + 2 * kDecoderThreads + 4;
// What ffmpeg's command line gives the scale filters it runs.
constexpr const char* kScaleOptions = "flags=bicubic";

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;
Frame NewFrame() {
    Frame f(av_frame_alloc());
    if (!f) throw Failure("out of memory for a frame");
    return f;
}
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

// A decoded picture, and whether the picture shown after it is known: the
// next one kept, decoded in the same run.
struct Kept {
    Frame frame;
    bool next_known = false;
};

}  // namespace

struct ClipFrames::Impl {
    std::string path;
    ClipInfo frame;
    size_t budget = 0;
    Input input;
    int stream = -1;
    AVRational time_base{1, 1};
    int64_t offset = 0;  // the pts of `in` on the file's time line
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    ClipInfo clip;
    // The filters to one size of frame: the output's, or a smaller one.
    struct Fit {
        int32_t width = 0, height = 0;
        std::unique_ptr<AVFilterGraph, GraphFree> graph;
        AVFilterContext* source = nullptr;
        AVFilterContext* sink = nullptr;
    };
    std::vector<Fit> fits;
    std::map<int64_t, Kept> kept;  // by pts
    size_t kept_bytes = 0;
    int64_t first_pts = AV_NOPTS_VALUE;  // of the clip's first picture
    int64_t last_pts = AV_NOPTS_VALUE;   // of its last, once decoded
    // Where the decoder stands: the pts of its last picture, if it can go on.
    int64_t position = AV_NOPTS_VALUE;

    [[noreturn]] void Fail(const std::string& what, int err) const {
        throw Failure("cannot decode " + path + ": " + what + " (" + AvError(err) + ")");
    }

    // The output frame (from `in`) a picture falls on, as ffmpeg's fps
    // filter rounds it.
    int64_t SlotOf(int64_t pts) const {
        return av_rescale_q_rnd(
            pts - offset, time_base,
            AVRational{static_cast<int>(frame.rate.den), static_cast<int>(frame.rate.num)},
            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }
    int64_t PtsOfSlot(int64_t n) const {
        return offset + av_rescale_q(n,
                                     AVRational{static_cast<int>(frame.rate.den),
                                                static_cast<int>(frame.rate.num)},
                                     time_base);
    }

    void Open(double in);
    std::string SourceArgs() const;
    Fit& FitTo(int32_t width, int32_t height);
    const AVFrame* Find(int64_t n) const;
    void Seek(int64_t n);
    bool DecodeOne();
    void Keep(Frame f);
    void Evict(int64_t around);
};

void ClipFrames::Impl::Open(double in) {
    // Failures reach the user as one line of ours, not libavformat's.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, MediaUrl(path).c_str(), nullptr, nullptr);
        err < 0) {
        Fail("cannot open it", err);
    }
    input.reset(raw);
    if (const int err = avformat_find_stream_info(raw, nullptr); err < 0) {
        Fail("cannot read its streams", err);
    }
    // The probe's stream: the first video that is no cover picture.
    for (unsigned k = 0; k < raw->nb_streams && stream < 0; ++k) {
        const AVStream* st = raw->streams[k];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            stream = static_cast<int>(k);
        }
    }
    const AVCodec* decoder =
        stream < 0 ? nullptr : avcodec_find_decoder(raw->streams[stream]->codecpar->codec_id);
    if (decoder == nullptr) Fail("no video stream it can decode", AVERROR_DECODER_NOT_FOUND);
    const AVStream* st = raw->streams[stream];
    time_base = st->time_base;
    // As ffmpeg's command line times a file: from its first stream's start.
    const int64_t start = raw->start_time == AV_NOPTS_VALUE ? 0 : raw->start_time;
    offset = av_rescale_q(start, AV_TIME_BASE_Q, time_base) +
             av_rescale_q(static_cast<int64_t>(in * AV_TIME_BASE), AV_TIME_BASE_Q, time_base);
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) throw Failure("out of memory for a decoder");
    avcodec_parameters_to_context(codec.get(), st->codecpar);
    codec->thread_count = kDecoderThreads;
    if (const int err = avcodec_open2(codec.get(), decoder, nullptr); err < 0) {
        Fail("cannot start its decoder", err);
    }
}

// The buffer source's description of the decoded pictures.
std::string ClipFrames::Impl::SourceArgs() const {
    const AVCodecParameters* par = input->streams[stream]->codecpar;
    const AVRational sar =
        par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : AVRational{0, 1};
    return "video_size=" + std::to_string(par->width) + "x" + std::to_string(par->height) +
           ":pix_fmt=" + std::to_string(par->format) +
           ":time_base=" + std::to_string(time_base.num) + "/" + std::to_string(time_base.den) +
           ":pixel_aspect=" + std::to_string(sar.num) + "/" + std::to_string(sar.den);
}

ClipFrames::Impl::Fit& ClipFrames::Impl::FitTo(int32_t width, int32_t height) {
    for (Fit& f : fits) {
        if (f.width == width && f.height == height) return f;
    }
    Fit& fit = fits.emplace_back();
    fit.width = width;
    fit.height = height;
    fit.graph.reset(avfilter_graph_alloc());
    if (!fit.graph) throw Failure("out of memory for a filter graph");
    AVFilterGraph* graph = fit.graph.get();
    graph->scale_sws_opts = av_strdup(kScaleOptions);
    const std::string args = SourceArgs();
    int err = avfilter_graph_create_filter(&fit.source, avfilter_get_by_name("buffer"), "in",
                                           args.c_str(), nullptr, graph);
    if (err >= 0) {
        err = avfilter_graph_create_filter(&fit.sink, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph);
    }
    if (err < 0) Fail("cannot set up its filters", err);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = fit.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = fit.sink;
    std::string filters = FitFilters(clip, frame, FrameFormat::kRgba8);
    // A smaller frame is the output's frame scaled down, as a whole.
    if (width != frame.width || height != frame.height) {
        filters += ",scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=area";
    }
    err = avfilter_graph_parse_ptr(graph, filters.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (err >= 0) err = avfilter_graph_config(graph, nullptr);
    if (err < 0) {
        fits.pop_back();
        Fail("cannot set up its filters", err);
    }
    return fit;
}

ClipFrames::ClipFrames(const std::string& path, const ClipInfo& clip, const ClipInfo& frame,
                       double in, size_t cache_bytes)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.path = path;
    s.frame = frame;
    s.budget = cache_bytes;
    s.clip = clip;
    s.Open(in);
    // The first picture tells where the clip starts; a file that has none
    // fails here, as the join would.
    s.Seek(0);
    if (s.kept.empty() && !s.DecodeOne()) {
        throw Failure("cannot decode " + path + ": it has no picture");
    }
    s.first_pts = s.kept.begin()->first;
}

ClipFrames::~ClipFrames() = default;

size_t ClipFrames::HeldBytes(const ClipInfo& clip) {
    // 4:2:0 at 8 bits; deeper or fuller samples hold up to twice as much.
    return kHeldPictures * static_cast<size_t>(clip.width) * clip.height * 3 / 2;
}

size_t ClipFrames::frame_bytes() const {
    return FrameBytes(FrameFormat::kRgba8, impl_->frame.width, impl_->frame.height);
}

// The picture the join shows as frame n, if what is kept settles it: the
// last picture on a slot at or before n whose successor falls after n.
const AVFrame* ClipFrames::Impl::Find(int64_t n) const {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const int64_t slot = SlotOf(it->first);
        // Before the clip's first picture the join holds it.
        if (slot > n) return it->first == first_pts ? it->second.frame.get() : nullptr;
        if (it->first == last_pts) return it->second.frame.get();
        const auto next = std::next(it);
        if (it->second.next_known && next != kept.end() && SlotOf(next->first) > n) {
            return it->second.frame.get();
        }
    }
    return nullptr;
}

void ClipFrames::Impl::Seek(int64_t n) {
    const int64_t target = PtsOfSlot(n);
    if (position != AV_NOPTS_VALUE && target >= position) {
        // Ahead in the GOP the decoder is in, it decodes on: a seek would
        // decode that GOP's start again.
        AVStream* st = input->streams[stream];
        const int key = av_index_search_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* entry = key >= 0 ? avformat_index_get_entry(st, key) : nullptr;
        if (entry == nullptr || entry->timestamp <= position) return;
    }
    // The nearest keyframe at or before the frame; the pictures from it on
    // are decoded.
    if (const int err = av_seek_frame(input.get(), stream, target, AVSEEK_FLAG_BACKWARD); err < 0) {
        if (const int again = av_seek_frame(input.get(), stream, INT64_MIN, AVSEEK_FLAG_BACKWARD);
            again < 0) {
            Fail("cannot seek in it", again);
        }
    }
    avcodec_flush_buffers(codec.get());
    position = AV_NOPTS_VALUE;
}

void ClipFrames::Impl::Keep(Frame f) {
    const int64_t pts = f->best_effort_timestamp;
    // Pictures before `in` are dropped, as ffmpeg's seek on its input does.
    if (pts == AV_NOPTS_VALUE || pts < offset) {
        position = pts;
        return;
    }
    if (position != AV_NOPTS_VALUE) {
        if (auto before = kept.find(position); before != kept.end())
            before->second.next_known = true;
    }
    position = pts;
    if (kept.count(pts) != 0) return;
    for (int p = 0; p < AV_NUM_DATA_POINTERS && f->buf[p] != nullptr; ++p) {
        kept_bytes += f->buf[p]->size;
    }
    kept.emplace(pts, Kept{std::move(f), false});
}

// Decodes the next picture into what is kept; false at the clip's end.
bool ClipFrames::Impl::DecodeOne() {
    Frame f = NewFrame();
    Packet packet = NewPacket();
    while (true) {
        const int got = avcodec_receive_frame(codec.get(), f.get());
        if (got == 0) {
            Keep(std::move(f));
            return true;
        }
        if (got == AVERROR_EOF) {
            if (position != AV_NOPTS_VALUE && kept.count(position) != 0) last_pts = position;
            position = AV_NOPTS_VALUE;
            return false;
        }
        if (got != AVERROR(EAGAIN)) Fail("a picture is damaged", got);
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) {
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (read < 0) Fail("cannot read it", read);
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            if (sent < 0 && sent != AVERROR_INVALIDDATA) Fail("a picture is damaged", sent);
        }
        av_packet_unref(packet.get());
    }
}

// Gives up the kept pictures farthest from `around` until within budget.
void ClipFrames::Impl::Evict(int64_t around) {
    while (kept_bytes > budget && kept.size() > 2) {
        auto far = std::llabs(kept.begin()->first - around) >
                           std::llabs(std::prev(kept.end())->first - around)
                       ? kept.begin()
                       : std::prev(kept.end());
        if (far != kept.begin()) std::prev(far)->second.next_known = false;
        for (int p = 0; p < AV_NUM_DATA_POINTERS && far->second.frame->buf[p] != nullptr; ++p) {
            kept_bytes -= far->second.frame->buf[p]->size;
        }
        if (far->first == position) position = AV_NOPTS_VALUE;
        kept.erase(far);
    }
}

void ClipFrames::Read(int64_t n, uint8_t* into) {
    Read(n, into, impl_->frame.width, impl_->frame.height);
}

void ClipFrames::Read(int64_t n, uint8_t* into, int32_t width, int32_t height) {
    Impl& s = *impl_;
    const AVFrame* picture = s.Find(n);
    if (picture == nullptr) {
        s.Seek(n);
        while ((picture = s.Find(n)) == nullptr && s.DecodeOne()) {
        }
        if (picture == nullptr) picture = s.Find(n);
        if (picture == nullptr)
            throw Failure("cannot decode " + s.path + ": no picture for frame " +
                          std::to_string(n));
    }
    Impl::Fit& fit = s.FitTo(width, height);
    Frame fitted = NewFrame();
    int err = av_buffersrc_add_frame_flags(fit.source, const_cast<AVFrame*>(picture),
                                           AV_BUFFERSRC_FLAG_KEEP_REF);
    if (err >= 0) err = av_buffersink_get_frame(fit.sink, fitted.get());
    if (err < 0) s.Fail("cannot fit a picture", err);
    if (fitted->width != width || fitted->height != height) {
        throw Failure("cannot decode " + s.path + ": a picture came out " +
                      std::to_string(fitted->width) + "x" + std::to_string(fitted->height) +
                      ", not " + std::to_string(width) + "x" + std::to_string(height));
    }
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(into + y * row,
                    fitted->data[0] + static_cast<ptrdiff_t>(y) * fitted->linesize[0], row);
    }
    s.Evict(s.PtsOfSlot(n));
}

}  // namespace dravelin::tool
