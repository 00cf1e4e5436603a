#include <gtest/gtest.h>

#include "tests/support/EffectPath.h"
#include "tool/session/Effect.h"

namespace dravelin::tool {
namespace {

// Frames render at once only where the set-up's answer allows it.
TEST(Effect, FramesAtOnceFollowTheSetUpsAnswer) {
    Effect effect(test::EffectPath(), 3);
    PF_OutData setup{};
    effect.NewInstance(&setup);
    ASSERT_NE(setup.out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING, 0);
    EXPECT_EQ(effect.FrameThreads(setup), 3u);
    PF_OutData one_at_a_time = setup;
    one_at_a_time.out_flags2 &= ~PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
    EXPECT_EQ(effect.FrameThreads(one_at_a_time), 1u);
}

}  // namespace
}  // namespace dravelin::tool
