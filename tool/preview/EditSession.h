// The preview of a join: the edit read and planned as join reads and plans
// it, any output frame of it rendered as join renders it (at full size, the
// very bytes join hands its encoder), and the transitions as the page sets
// them, each change planned again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tool/cli/Options.h"
#include "tool/commands/JoinEdit.h"
#include "tool/commands/TransitionFrames.h"
#include "tool/media/ClipFrames.h"
#include "tool/preview/PreviewFrames.h"
#include "tool/session/Effect.h"

namespace dravelin::tool {

// The settings a transition of the edit page sets: its query's keys and the
// page's controls.
inline constexpr unsigned kTransitionPlaces = kInEdit | kInPreview;

class EditSession {
public:
    // Fails as join fails on the same command line.
    explicit EditSession(const Options& options);
    ~EditSession();

    // The plan as JSON: the frame, the rate, each item and each transition
    // with its settings, and the join command (or edit file) that makes it.
    std::string PlanJson();
    // Transition k takes `settings` and the edit is planned again; a usage
    // Failure, and nothing changed, when the plan refuses it.
    void SetTransition(size_t k, const TransitionSettings& settings);
    size_t transitions();
    // Output frame `at` at 1 / downsample of the frame's size, over black
    // as an encoder without alpha takes it.
    PreviewFrame Render(int64_t at, int32_t downsample);

private:
    struct Source;
    struct Wipe;
    struct Plan {
        std::vector<TransitionSettings> transitions;
        JoinPlan plan;
    };

    std::shared_ptr<const Plan> Current();
    Source& SourceOf(size_t item);
    std::shared_ptr<Wipe> RenderFor(const TransitionSettings& wanted, int64_t frames,
                                    int32_t downsample);
    std::vector<uint8_t> ItemFrame(size_t item, int64_t n, int32_t width, int32_t height);
    std::string CommandJson(const Plan& plan) const;

    Options options_;
    Effect effect_;
    JoinEdit edit_;
    size_t cache_bytes_;      // for each clip's decoded pictures
    GivenSettings defaults_;  // the effect's, of the settings an edit file's transition keys
    std::string controls_;    // the page's controls of the settings a transition query sets

    std::mutex mutex_;
    std::shared_ptr<const Plan> plan_;
    std::vector<std::unique_ptr<Source>> sources_;  // by item, opened when first shown
    uint64_t clock_ = 0;                            // counts the frames asked of clips
    std::vector<std::shared_ptr<Wipe>> renders_;    // the most recently used last
};

}  // namespace dravelin::tool
