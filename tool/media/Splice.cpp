#include "tool/media/Splice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "tool/base/Failure.h"
#include "tool/media/Codecs.h"
#include "tool/media/DirectOutput.h"
#include "tool/media/HdrBoxes.h"
#include "tool/media/LibAv.h"
#include "tool/media/Packets.h"

namespace dravelin::tool {

void FileReady::Done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_ = 1;
    changed_.notify_all();
}

void FileReady::GiveUp() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == 0) state_ = -1;
    changed_.notify_all();
}

bool FileReady::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return state_ != 0; });
    return state_ > 0;
}

namespace {

// Waits for a run's file, when another thread writes it.
void AwaitFile(const std::shared_ptr<FileReady>& ready, const std::string& path) {
    if (ready && !ready->Wait()) throw Failure("gave up on " + path);
}

// One run's file, open on the stream of `type`.
class RunInput {
public:
    RunInput(const std::string& path, AVMediaType type) : path_(path) {
        // Failures reach the user as one line of ours, not libavformat's.
        av_log_set_level(AV_LOG_QUIET);
        AVFormatContext* raw = nullptr;
        int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
        if (err < 0) throw Failure("cannot read " + path + ": " + AvError(err));
        input_.reset(raw);
        // MOV's video packets are whole frames with the container's
        // timestamps and sync flags: the H.264 parser libavformat would run
        // over each, for headers the copy does not need, costs more than
        // copying it.
        if (type == AVMEDIA_TYPE_VIDEO && IsMovDemuxer(raw)) raw->flags |= AVFMT_FLAG_NOPARSE;
        err = avformat_find_stream_info(raw, nullptr);
        if (err < 0) throw Failure("cannot read " + path + ": " + AvError(err));
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            const AVStream* s = raw->streams[i];
            if (index_ < 0 && s->codecpar->codec_type == type &&
                !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                index_ = static_cast<int>(i);
            } else {
                raw->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        if (index_ < 0) throw Failure(path + " has no such stream to copy");
        start_ = raw->start_time == AV_NOPTS_VALUE
                     ? 0.0
                     : static_cast<double>(raw->start_time) / AV_TIME_BASE;
    }
    AVStream* stream() const { return input_->streams[index_]; }
    double start() const { return start_; }
    // Starts reading at the packet with decode time dts or before it.
    void SeekBefore(int64_t dts) {
        if (av_seek_frame(input_.get(), index_, dts, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(input_.get(), index_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
        }
    }
    // The next packet of the stream, or false at its end.
    bool Next(AVPacket* into) {
        if (ahead_.empty()) return Read(into);
        av_packet_move_ref(into, ahead_.front().get());
        spare_.push_back(std::move(ahead_.front()));
        ahead_.pop_front();
        return true;
    }
    // The packet `n` packets after the one Next gave last, or nullptr past
    // the stream's end; valid until the next call.
    const AVPacket* Peek(size_t n) {
        while (ahead_.size() <= n) {
            Packet p;
            if (spare_.empty()) {
                p = NewPacket();
            } else {
                p = std::move(spare_.back());
                spare_.pop_back();
            }
            if (!Read(p.get())) {
                spare_.push_back(std::move(p));
                return nullptr;
            }
            ahead_.push_back(std::move(p));
        }
        return ahead_[n].get();
    }

private:
    bool Read(AVPacket* into) {
        while (true) {
            const int err = av_read_frame(input_.get(), into);
            if (err == AVERROR_EOF) return false;
            if (err < 0) throw Failure("cannot read " + path_ + ": " + AvError(err));
            if (into->stream_index == index_) return true;
            av_packet_unref(into);
        }
    }

    std::string path_;
    Input input_;
    int index_ = -1;
    double start_ = 0;
    std::deque<Packet> ahead_;
    std::vector<Packet> spare_;
};

// The bitstream filter `text` (libavcodec's form) over a stream's packets.
BitstreamFilter OpenFilter(const std::string& text, const AVStream* stream,
                           const std::string& path) {
    AVBSFContext* raw = nullptr;
    int err = av_bsf_list_parse_str(text.c_str(), &raw);
    BitstreamFilter filter(raw);
    if (err >= 0) err = avcodec_parameters_copy(raw->par_in, stream->codecpar);
    if (err >= 0) {
        raw->time_base_in = stream->time_base;
        err = av_bsf_init(raw);
    }
    if (err < 0) throw Failure("cannot restate the colours of " + path + ": " + AvError(err));
    return filter;
}

// Packets of a list of runs of one stream, on the output's time base, in
// order, each decode time above the one before.
class Feed {
public:
    virtual ~Feed() = default;
    // The next packet, or nullptr at the end; valid until the next call.
    AVPacket* Next() {
        while (true) {
            if (!input_) {
                if (run_ == runs()) return nullptr;
                Open(run_++);
                continue;
            }
            av_packet_unref(packet_.get());
            if (!input_->Next(packet_.get())) {
                Finish();
                input_.reset();
                continue;
            }
            const int keep = Map(packet_.get());
            if (keep < 0) {
                Finish();
                input_.reset();
                continue;
            }
            if (keep == 0) continue;
            if (last_dts_ && packet_->dts <= *last_dts_) packet_->dts = *last_dts_ + 1;
            if (packet_->pts != AV_NOPTS_VALUE && packet_->dts > packet_->pts) {
                throw Failure("cannot splice " + path_ + ": its frames overlap the ones before");
            }
            last_dts_ = packet_->dts;
            return packet_.get();
        }
    }
    AVRational time_base() const { return time_base_; }
    // The stream of the first run, which the output's stream is made like;
    // opened here, it goes on to give the run's packets.
    const AVStream* First() {
        if (!input_ && run_ == 0) Open(run_++);
        return input_->stream();
    }

protected:
    virtual size_t runs() const = 0;
    virtual void Open(size_t run) = 0;
    // Sets the packet's output timestamps: 1 to write it, 0 to skip it,
    // -1 when the run has ended.
    virtual int Map(AVPacket* packet) = 0;
    // At the end of a run's packets.
    virtual void Finish() {}
    // The run's file on its stream of `type`, once it is written.
    void OpenInput(const std::string& path, const std::shared_ptr<FileReady>& ready,
                   AVMediaType type) {
        path_ = path;
        AwaitFile(ready, path);
        input_ = std::make_unique<RunInput>(path, type);
    }

    Packet packet_ = NewPacket();
    std::unique_ptr<RunInput> input_;
    std::string path_;
    AVRational time_base_{1, 1};
    size_t run_ = 0;
    std::optional<int64_t> last_dts_;
};

class VideoFeed : public Feed {
public:
    VideoFeed(const std::vector<VideoRun>& runs, const Ratio& rate, const VideoLabel& label)
        : runs_(runs), rate_(rate), label_(label) {
        // Whole ticks per frame, and enough of them for the decode times
        // moved up at a splice.
        const int64_t per = std::max<int64_t>(1, (15360 + rate.num - 1) / rate.num);
        time_base_ = AVRational{1, static_cast<int>(rate.num * per)};
        frame_ticks_ = rate.den * per;
    }

protected:
    size_t runs() const override { return runs_.size(); }
    void Open(size_t run) override {
        const VideoRun& r = runs_[run];
        OpenInput(r.path, r.ready, AVMEDIA_TYPE_VIDEO);
        checked_ = r.first_dts != std::numeric_limits<int64_t>::min();
        if (checked_) input_->SeekBefore(r.first_dts);
        checked_ = checked_ && r.to_frame != std::numeric_limits<int64_t>::max() &&
                   r.from_frame != std::numeric_limits<int64_t>::min();
        shown_.assign(checked_ ? static_cast<size_t>(r.to_frame - r.from_frame) : 0, false);
        shown_count_ = 0;
        const AVCodecParameters* par = input_->stream()->codecpar;
        const std::vector<uint8_t> record(par->extradata, par->extradata + par->extradata_size);
        const CodecRow* row = CodecNamed(avcodec_get_name(par->codec_id));
        units_ = row == nullptr ? CodedUnits::kOpaque : row->units;
        const std::string restate =
            CopiedStreamFilter(label_.colour, avcodec_get_name(par->codec_id));
        filter_.reset();
        if (!restate.empty()) filter_ = OpenFilter(restate, input_->stream(), r.path);
        dolby_vision_ =
            av_stream_get_side_data(input_->stream(), AV_PKT_DATA_DOVI_CONF, nullptr) != nullptr;
        in_band_.clear();
        repeat_sets_ = false;
        first_ = true;
        if (!label_.in_band_sets) return;
        if (units_ == CodedUnits::kAvc) {
            const AvcConfig config = ParseAvcConfig(record);
            for (const auto& sets : {config.sps, config.pps}) {
                for (const auto& unit : sets)
                    in_band_.insert(in_band_.end(), unit.begin(), unit.end());
            }
        } else if (units_ == CodedUnits::kHevc) {
            repeat_sets_ = true;
            for (const auto& unit : ParseHevcConfig(record).sets) {
                in_band_.insert(in_band_.end(), unit.begin(), unit.end());
            }
        }
    }
    int Map(AVPacket* p) override {
        const VideoRun& r = runs_[run_ - 1];
        const int64_t dts = p->dts == AV_NOPTS_VALUE ? p->pts : p->dts;
        if (dts < r.first_dts) return 0;
        if (dts >= r.end_dts) return -1;
        const AVRational source = input_->stream()->time_base;
        const int64_t frame = FrameOf(p);
        if (frame < r.from_frame) return 0;
        if (checked_ && r.own_times && frame >= r.to_frame) Uneven();
        if (checked_ && !r.own_times) {
            const auto at = static_cast<size_t>(frame - r.from_frame);
            if (frame >= r.to_frame || shown_[at]) Uneven();
            shown_[at] = true;
            ++shown_count_;
        }
        if (checked_) MarkSync(p, r, dts, frame);
        const int64_t pts = r.own_times ? std::llround((Frames(p) + static_cast<double>(r.offset)) *
                                                       static_cast<double>(frame_ticks_))
                                        : (frame + r.offset) * frame_ticks_;
        p->dts = pts - av_rescale_q(p->pts - dts, source, time_base_);
        p->pts = pts;
        p->duration = frame_ticks_;
        p->pos = -1;
        if (units_ == CodedUnits::kHevc && dolby_vision_) {
            // The output declares a Dolby Vision clip's HLG or PQ base alone.
            if (av_packet_make_writable(p) < 0) throw Failure("out of memory for a packet");
            av_shrink_packet(
                p, static_cast<int>(WithoutDolbyVision(p->data, static_cast<size_t>(p->size), 4)));
        }
        if (first_ && checked_ && units_ != CodedUnits::kOpaque) {
            if (!(p->flags & AV_PKT_FLAG_KEY)) {
                throw Failure("cannot copy " + path_ +
                              ": its copy would start at a picture "
                              "that needs the ones before it");
            }
            if (units_ == CodedUnits::kHevc) {
                if (av_packet_make_writable(p) < 0) throw Failure("out of memory for a packet");
                MarkBrokenLink(p->data, static_cast<size_t>(p->size), 4);
            }
        }
        const bool first_run_packet = first_;
        first_ = false;
        if (!in_band_.empty() &&
            (first_run_packet || (repeat_sets_ && (p->flags & AV_PKT_FLAG_KEY)))) {
            InBand(p);
        }
        // The colours are stated in the sequence parameter sets alone, so
        // the packets without any pass as they are.
        if (filter_ && HoldsParameterSets(units_, p->data, static_cast<size_t>(p->size), 4)) {
            Restate(p);
        }
        return 1;
    }

    // The output's sync table from the packets, not from the source's.
    void MarkSync(AVPacket* p, const VideoRun& r, int64_t dts, int64_t frame) {
        if (units_ != CodedUnits::kOpaque) {
            const bool key = StartsDecoding(units_, p->data, static_cast<size_t>(p->size), 4);
            p->flags = key ? (p->flags | AV_PKT_FLAG_KEY) : (p->flags & ~AV_PKT_FLAG_KEY);
        }
        // An HEVC CRA stays a sync sample: a decoder that starts there drops
        // its leading pictures, as the format says, and seeks stay short.
        if (units_ != CodedUnits::kHevc && (p->flags & AV_PKT_FLAG_KEY) && dts > r.first_dts &&
            Leads(frame)) {
            p->flags &= ~AV_PKT_FLAG_KEY;
        }
    }

    void Finish() override {
        if (checked_ && !runs_[run_ - 1].own_times && shown_count_ != shown_.size()) Uneven();
    }

public:
    // Gives the output's stream the first run's configuration record as
    // its filter rewrote it.
    void RestateRecord(AVStream* stream) const {
        if (!filter_) return;
        AVCodecParameters* par = stream->codecpar;
        const std::vector<uint8_t> record = RecordWithSets(
            units_, std::vector<uint8_t>(par->extradata, par->extradata + par->extradata_size),
            filter_->par_out->extradata, static_cast<size_t>(filter_->par_out->extradata_size));
        av_freep(&par->extradata);
        par->extradata_size = 0;
        par->extradata =
            static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) throw Failure("out of memory for a stream");
        std::memcpy(par->extradata, record.data(), record.size());
        par->extradata_size = static_cast<int>(record.size());
    }

private:
    // The packet with its parameter sets' colour tags rewritten, its
    // pictures' data as they are; the filter gives Annex B, which goes
    // back to 4-byte lengths.
    void Restate(AVPacket* p) {
        int err = av_bsf_send_packet(filter_.get(), p);
        if (err >= 0) err = av_bsf_receive_packet(filter_.get(), p);
        if (err < 0) {
            throw Failure("cannot restate the colours of " + path_ + ": " + AvError(err));
        }
        const std::vector<uint8_t> units = LengthPrefixed(p->data, static_cast<size_t>(p->size));
        Packet with = NewPacket();
        if (av_new_packet(with.get(), static_cast<int>(units.size())) < 0) {
            throw Failure("out of memory for a packet");
        }
        std::memcpy(with->data, units.data(), units.size());
        av_packet_copy_props(with.get(), p);
        av_packet_unref(p);
        av_packet_move_ref(p, with.get());
    }

    // The run's parameter sets ahead of its first picture (after its
    // delimiter, which leads an access unit), so that a decoder holding
    // another run's sets of the same ids takes these.
    void InBand(AVPacket* p) {
        const size_t lead = StartsWithDelimiter(units_, p->data, static_cast<size_t>(p->size), 4)
                                ? 4 + SplitUnits(p->data, static_cast<size_t>(p->size), 4)[0].size
                                : 0;
        Packet with = NewPacket();
        if (av_new_packet(with.get(), static_cast<int>(in_band_.size()) + p->size) < 0) {
            throw Failure("out of memory for a packet");
        }
        std::memcpy(with->data, p->data, lead);
        std::memcpy(with->data + lead, in_band_.data(), in_band_.size());
        std::memcpy(with->data + lead + in_band_.size(), p->data + lead,
                    static_cast<size_t>(p->size) - lead);
        av_packet_copy_props(with.get(), p);
        av_packet_unref(p);
        av_packet_move_ref(p, with.get());
    }

    // The packet's display time in frames of the output's rate from its
    // file's start, and the frame it falls on.
    double Frames(const AVPacket* p) const {
        return (static_cast<double>(p->pts) * av_q2d(input_->stream()->time_base) -
                input_->start()) *
               rate_.value();
    }
    int64_t FrameOf(const AVPacket* p) const { return std::llround(Frames(p)); }
    // Whether a packet among the few decoded after a keyframe shows a frame
    // before it.
    bool Leads(int64_t key_frame) {
        constexpr size_t kReorder = 64;
        for (size_t n = 0; n < kReorder; ++n) {
            const AVPacket* later = input_->Peek(n);
            if (later == nullptr) return false;
            if (later->pts != AV_NOPTS_VALUE && FrameOf(later) < key_frame) return true;
        }
        return false;
    }
    [[noreturn]] void Uneven() const {
        throw CopyRefused("cannot copy " + path_ +
                          ": its frames between the cuts are not one each at a constant rate");
    }

    const std::vector<VideoRun>& runs_;
    Ratio rate_;
    const VideoLabel& label_;
    int64_t frame_ticks_ = 1;
    CodedUnits units_ = CodedUnits::kOpaque;
    bool first_ = true;         // no packet of the run written yet
    bool repeat_sets_ = false;  // the sets go ahead of each keyframe, for a seek there
    std::vector<uint8_t> in_band_;
    BitstreamFilter filter_;     // the run's colours restated, for H.264 and HEVC
    bool dolby_vision_ = false;  // the run's clip carries Dolby Vision units
    bool checked_ = false;       // a copied run, whose frames are known
    std::vector<bool> shown_;
    size_t shown_count_ = 0;
};

class SoundFeed : public Feed {
public:
    explicit SoundFeed(const std::vector<SoundRun>& runs) : runs_(runs) {}

protected:
    size_t runs() const override { return runs_.size(); }
    // Samples, at the first run's rate.
    void Open(size_t run) override {
        const SoundRun& r = runs_[run];
        OpenInput(r.path, r.ready, AVMEDIA_TYPE_AUDIO);
        if (run == 0) time_base_ = AVRational{1, input_->stream()->codecpar->sample_rate};
        if (r.from != std::numeric_limits<int64_t>::min()) {
            input_->SeekBefore(av_rescale_q(r.from, time_base_, input_->stream()->time_base) - 1);
        }
    }
    int Map(AVPacket* p) override {
        const SoundRun& r = runs_[run_ - 1];
        const AVRational source = input_->stream()->time_base;
        const int64_t at = av_rescale_q(p->pts, source, time_base_);
        if (at < r.from) return 0;
        if (at >= r.to) return -1;
        p->pts = at + r.offset;
        p->dts = p->pts;
        p->duration = av_rescale_q(p->duration, source, time_base_);
        p->pos = -1;
        return 1;
    }

private:
    const std::vector<SoundRun>& runs_;
};

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        c->pb = nullptr;  // the DirectOutput's
        avformat_free_context(c);
    }
};

AVStream* AddStream(AVFormatContext* out, Feed& feed) {
    const AVStream* first = feed.First();
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (stream == nullptr || avcodec_parameters_copy(stream->codecpar, first->codecpar) < 0) {
        throw Failure("out of memory for a stream");
    }
    stream->codecpar->codec_tag = 0;
    stream->time_base = feed.time_base();
    stream->sample_aspect_ratio = first->sample_aspect_ratio;
    return stream;
}

// The picture stream's colours, sample entry, display matrix and rate as
// the label says.
void LabelPictures(AVStream* picture, const VideoLabel& label, const Ratio& rate) {
    StateColour(picture, label.colour);
    if (!label.tag.empty()) {
        picture->codecpar->codec_tag =
            MKTAG(label.tag[0], label.tag[1], label.tag[2], label.tag[3]);
    }
    if (!label.display_matrix.empty()) {
        uint8_t* matrix = av_stream_new_side_data(picture, AV_PKT_DATA_DISPLAYMATRIX,
                                                  label.display_matrix.size());
        if (matrix == nullptr) throw Failure("out of memory for a stream");
        std::memcpy(matrix, label.display_matrix.data(), label.display_matrix.size());
    }
    if (label.in_band_sets && picture->codecpar->codec_id == AV_CODEC_ID_HEVC) {
        const std::vector<uint8_t> bare = HevcConfigWithoutSets(
            std::vector<uint8_t>(picture->codecpar->extradata,
                                 picture->codecpar->extradata + picture->codecpar->extradata_size));
        std::memcpy(picture->codecpar->extradata, bare.data(), bare.size());
        picture->codecpar->extradata_size = static_cast<int>(bare.size());
    }
    picture->avg_frame_rate = AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
}

// The index goes first, for players that stream the file, into room kept
// for it: moving it there afterwards, as +faststart does, would write the
// whole file twice. At most 36 bytes of index for a picture and 20 for a
// packet of sound (up to 100 a second), each in a chunk of its own, and
// 64 KiB for the boxes around them: the room left over stays in the file,
// empty.
int64_t IndexRoom(int64_t frames, const Ratio& rate, bool has_sound) {
    const auto seconds =
        static_cast<int64_t>(static_cast<double>(frames) * static_cast<double>(rate.den) /
                             static_cast<double>(rate.num));
    return 36 * frames + (has_sound ? 20 * 100 * (seconds + 1) : 0) + (1 << 16);
}

// Both feeds in decode-time order, so the muxer's interleaving holds a few
// packets, not a whole stream.
void WritePackets(AVFormatContext* raw, VideoFeed& pictures, AVStream* picture, SoundFeed* sounds,
                  AVStream* voice, const std::string& path) {
    AVPacket* v = pictures.Next();
    AVPacket* a = sounds ? sounds->Next() : nullptr;
    while (v != nullptr || a != nullptr) {
        const bool video_first =
            a == nullptr || (v != nullptr && av_compare_ts(v->dts, pictures.time_base(), a->dts,
                                                           sounds->time_base()) <= 0);
        AVPacket* p = video_first ? v : a;
        p->stream_index = video_first ? picture->index : voice->index;
        av_packet_rescale_ts(p, video_first ? pictures.time_base() : sounds->time_base(),
                             (video_first ? picture : voice)->time_base);
        const int err = av_write_frame(raw, p);
        if (err < 0) throw Failure("cannot write " + path + ": " + AvError(err));
        if (video_first) {
            v = pictures.Next();
        } else {
            a = sounds->Next();
        }
    }
}

}  // namespace

void WriteSplice(const std::string& path, const Ratio& rate, int64_t frames,
                 const VideoLabel& label, const std::vector<VideoRun>& video,
                 const std::vector<SoundRun>& sound) {
    if (video.empty()) throw Failure("nothing to write to " + path);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()) < 0 ||
        raw == nullptr) {
        throw Failure("cannot write " + path + ": not a format libavformat writes");
    }
    std::unique_ptr<AVFormatContext, OutputCloser> out(raw);
    VideoFeed pictures(video, rate, label);
    AVStream* picture = AddStream(raw, pictures);
    pictures.RestateRecord(picture);
    LabelPictures(picture, label, rate);
    std::unique_ptr<SoundFeed> sounds;
    AVStream* voice = nullptr;
    if (!sound.empty()) {
        sounds = std::make_unique<SoundFeed>(sound);
        voice = AddStream(raw, *sounds);
    }
    DirectOutput file(path);
    raw->pb = file.pb();
    raw->flush_packets = 0;  // a system call for each packet
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "moov_size", IndexRoom(frames, rate, !sound.empty()), 0);
    int err = avformat_write_header(raw, &options);
    av_dict_free(&options);
    if (err < 0) throw Failure("cannot write " + path + ": " + AvError(err));

    WritePackets(raw, pictures, picture, sounds.get(), voice, path);
    err = av_write_trailer(raw);
    if (err < 0) throw Failure("cannot write " + path + ": " + AvError(err));
    file.Close();
}

}  // namespace dravelin::tool
