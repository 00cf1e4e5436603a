// dravelin join: clips and stills end to end, each wiped off over the next.
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "minihost/Host.h"
#include "tool/base/OutputFile.h"
#include "tool/base/Progress.h"
#include "tool/commands/Commands.h"
#include "tool/commands/JoinJob.h"
#include "tool/commands/TransitionFrames.h"
#include "tool/composite/Background.h"
#include "tool/frames/Frames.h"
#include "tool/frames/WorldToOutput.h"
#include "tool/image/Picture.h"
#include "tool/media/ClipDecoder.h"
#include "tool/media/RawFrames.h"
#include "tool/media/Video.h"
#include "tool/session/Effect.h"
#include "tool/session/Layer.h"

namespace dravelin::tool {

namespace {

// One frame in flight: the encoder's bytes of what it shows, which are also
// the outgoing clip's frame in a transition; the incoming clip's frame there;
// and as worlds both frames and the render of the first laid over the
// second.
struct JoinSlot {
    minihost::ZeroedBytes bytes;
    minihost::ZeroedBytes raw_b;
    minihost::World a, b, out;
    int transition = -1;  // the transition this frame is in, if any
};

// Where one item's frames come from while it shows: its decoder, or a
// still's one frame. `skip` frames of the item are passed over first.
class Source {
public:
    explicit Source(minihost::ZeroedBytes still) : still_(std::move(still)) {}
    Source(const EditItem& item, const PlannedItem& planned, const ClipInfo& frame,
           FrameFormat format, uint64_t memory_limit, int64_t skip) {
        if (item.still) {
            still_ = StillFrame(item, frame, format, memory_limit);
            return;
        }
        // A quarter frame before the picture of the frame to start at, so
        // that it comes first whichever way its time rounds; a picture that
        // starts a little late lies off the output's grid by as much.
        const double late = item.info.picture_start * frame.rate.value();
        const double off_grid = late - std::round(late);
        const double in = skip == 0
                              ? item.in
                              : (static_cast<double>(planned.first + skip) + off_grid - 0.25) /
                                    frame.rate.value();
        clip_ = std::make_unique<ClipDecoder>(item.path, item.info, frame, format,
                                              planned.frames - skip, in);
    }
    void Read(uint8_t* into) {
        if (clip_) {
            clip_->Read(into);
        } else {
            std::copy_n(still_.data(), still_.size(), into);
        }
    }

private:
    std::unique_ptr<ClipDecoder> clip_;
    minihost::ZeroedBytes still_;
};

// The items' pictures in the order the output shows them. At most the two
// clips of one transition are open at once: each opens at its first frame
// (or at the first frame asked for) and closes after its last.
class ItemSources {
public:
    ItemSources(const JoinJob& job, FrameFormat format, int64_t from, int64_t to)
        : items_(job.edit.items),
          plan_(job.edit.plan),
          frame_(job.edit.frame),
          format_(format),
          memory_limit_(job.render.memory_limit),
          to_(to),
          next_still_item_(items_.size()) {
        while (next_ < items_.size() && plan_.items[next_].start < from) {
            const PlannedItem& p = plan_.items[next_];
            if (p.start + p.frames > from) Open(next_, from - p.start);
            ++next_;
        }
    }

    // Output frame `at`: its item's picture into `a`, or in a transition the
    // outgoing item's into `a` and the incoming's into `b`. Returns the
    // transition, or -1.
    int Read(int64_t at, uint8_t* a, uint8_t* b) {
        while (next_ < items_.size() && plan_.items[next_].start == at) Open(next_++, 0);
        int transition = -1;
        if (active_.size() == 2) {
            transition = static_cast<int>(active_[0].item);
            active_[0].source->Read(a);
            active_[1].source->Read(b);
        } else {
            active_.front().source->Read(a);
        }
        while (!active_.empty()) {
            const PlannedItem& p = plan_.items[active_.front().item];
            if (p.start + p.frames != at + 1) break;
            active_.pop_front();
        }
        return transition;
    }

private:
    struct Active {
        size_t item;
        std::unique_ptr<Source> source;
    };

    // The next still is read and fitted while the frames before it are
    // made: done when it is needed, it held the pipeline up for as long.
    void Open(size_t k, int64_t skip) {
        if (k == next_still_item_) {
            active_.push_back({k, std::make_unique<Source>(next_still_.get())});
        } else {
            active_.push_back({k, std::make_unique<Source>(items_[k], plan_.items[k], frame_,
                                                           format_, memory_limit_, skip)});
        }
        next_still_item_ = items_.size();
        if (k + 1 < items_.size() && items_[k + 1].still && plan_.items[k + 1].start < to_) {
            next_still_item_ = k + 1;
            next_still_ = std::async(std::launch::async, [this, k] {
                return StillFrame(items_[k + 1], frame_, format_, memory_limit_);
            });
        }
    }

    const std::vector<EditItem>& items_;
    const JoinPlan& plan_;
    const ClipInfo& frame_;
    FrameFormat format_;
    uint64_t memory_limit_;
    int64_t to_;
    std::deque<Active> active_;
    size_t next_ = 0;
    std::future<minihost::ZeroedBytes> next_still_;
    size_t next_still_item_;
};

// Renders output frames of the job into an encoder: each item's frames as
// decoded, each transition's as the effect renders them.
class FrameRenderer {
public:
    FrameRenderer(const JoinJob& job, Effect& effect)
        : job_(job),
          host_(effect.host()),
          depth_(job.edit.colours.render),
          format_(depth_ == minihost::Depth::k16 ? FrameFormat::kRgba16 : FrameFormat::kRgba8) {
        const ClipInfo& frame = job.edit.frame;
        const Layer layer{minihost::World(0, 0, depth_), frame.width, frame.height,
                          FileDepthOf(depth_)};
        const std::vector<TransitionSettings>& transitions = job.edit.transitions;
        render_of_.resize(transitions.size());
        PF_OutData setup{};  // the last set-up's answer
        // Transitions of the same settings share one instance.
        for (size_t t = 0; t < transitions.size(); ++t) {
            size_t r = 0;
            while (r < renders_.size() && !(renders_[r]->wanted == transitions[t])) ++r;
            render_of_[t] = r;
            if (r < renders_.size()) continue;
            renders_.push_back(MakeTransitionRender(effect, transitions[t], job.render, layer,
                                                    frame.rate, job.edit.plan.transitions[t].frames,
                                                    &setup));
        }
        frame_threads_ = effect.FrameThreads(setup);
    }

    // Output frames [from, to).
    void Run(int64_t from, int64_t to, VideoEncoder& encoder, Progress& progress) {
        const ClipInfo& frame = job_.edit.frame;
        const size_t raw = FrameBytes(format_, frame.width, frame.height);
        const minihost::World sample(frame.width, frame.height, depth_);
        const size_t world_bytes = static_cast<size_t>(sample.rowbytes()) * sample.height();
        const FramePlan frames = PlanFrames(static_cast<size_t>(to - from), frame_threads_,
                                            2 * raw + 3 * world_bytes, true);
        std::vector<JoinSlot> slots;
        slots.reserve(frames.slots);
        for (size_t s = 0; s < frames.slots; ++s) {
            slots.push_back({minihost::ZeroedBytes(raw), minihost::ZeroedBytes(raw),
                             minihost::World(frame.width, frame.height, depth_),
                             minihost::World(frame.width, frame.height, depth_),
                             minihost::World(frame.width, frame.height, depth_)});
        }
        ItemSources sources(job_, format_, from, to);
        FrameStages stages;
        stages.read = [&](size_t i, size_t s) {
            JoinSlot& slot = slots[s];
            slot.transition =
                sources.Read(from + static_cast<int64_t>(i), slot.bytes.data(), slot.raw_b.data());
        };
        stages.render = [&](size_t i, size_t s) {
            Render(from + static_cast<int64_t>(i), slots[s], encoder.keeps_alpha());
        };
        stages.write = [&](size_t, size_t s) { encoder.Write(slots[s].bytes.data()); };
        RunFrames(frames, stages, progress);
    }

private:
    // Output frame `at` into the slot's bytes: an item's frame as read, over
    // black where the encoder drops alpha, or the transition's render.
    void Render(int64_t at, JoinSlot& slot, bool keeps_alpha) {
        if (slot.transition < 0) {
            if (keeps_alpha || Opaque(slot.bytes.data(), format_, slot.bytes.size())) return;
            RawToWorld(slot.bytes.data(), format_, slot.a, host_.pool());
            Finish(slot.a, slot, keeps_alpha);
            return;
        }
        const auto t = static_cast<size_t>(slot.transition);
        RawToWorld(slot.bytes.data(), format_, slot.a, host_.pool());
        RawToWorld(slot.raw_b.data(), format_, slot.b, host_.pool());
        RenderTransitionFrame(host_, *renders_[render_of_[t]],
                              at - job_.edit.plan.transitions[t].start, at, job_.edit.frame.rate,
                              slot.a, slot.b, slot.out);
        Finish(slot.out, slot, keeps_alpha);
    }

    void Finish(minihost::World& world, JoinSlot& slot, bool keeps_alpha) {
        const FrameOutput finish{FileDepthOf(depth_), &none_, false};
        (depth_ == minihost::Depth::k16 ? WorldToBytes16 : WorldToBytes)(
            world, finish, keeps_alpha, slot.bytes.data(), host_.pool());
    }

    const JoinJob& job_;
    minihost::Host& host_;
    const Background none_;
    minihost::Depth depth_;
    FrameFormat format_;
    std::vector<std::unique_ptr<TransitionRender>> renders_;
    std::vector<size_t> render_of_;  // per transition, its render
    unsigned frame_threads_ = 1;     // as the effect's set-up allows
};

}  // namespace

void RunJoinJob(const JoinJob& job) {
    if (job.progress) std::fputs(JoinJobText(job).c_str(), stderr);
    Effect effect(job.render);
    FrameRenderer renderer(job, effect);
    const bool tell = job.progress || Progress::OnTerminal();
    const JoinPlan& plan = job.edit.plan;
    OutputFile file(job.output);
    if (job.copy && job.copy->video.any) {
        WriteCopyJoin(
            *job.copy,
            [&](int64_t from, int64_t to, VideoEncoder& encoder, Progress& progress) {
                renderer.Run(from, to, encoder, progress);
            },
            job.stream, job.curve, file.temp_path(), job.output, plan, tell);
    } else {
        VideoEncoder encoder(file.temp_path(), job.stream);
        Progress progress(static_cast<int>(plan.total), tell);
        renderer.Run(0, plan.total, encoder, progress);
        encoder.Close();
    }
    file.Commit();
}

int RunJoin(const Options& options) {
    const JoinJob job = PlanJoinJob(options);
    if (options.dry_run) {
        std::fputs(JoinJobText(job).c_str(), stdout);
        return 0;
    }
    RunJoinJob(job);
    return 0;
}

}  // namespace dravelin::tool
