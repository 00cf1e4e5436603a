// Parameter set-up and the host's keyframed values.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "minihost/testing/Probe.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Instance;
using minihost::ParamValue;
using minihost::RenderSettings;
using minihost::testing::CallStats;

// Clears the whole struct with memset, since the definitions are later compared with memcmp and
// padding or unused union bytes count too. The name must fit the field with its terminator.
PF_ParamDef Zeroed(PF_ParamType type, const char* name, int32_t id) {
    PF_ParamDef d;
    std::memset(&d, 0, sizeof d);
    d.param_type = type;
    std::strcpy(d.name, name);
    d.uu.id = id;
    return d;
}

// The upper limits are 1.0 in 16.16 fixed point, 65536. The minimums and the default stay zero
// from Zeroed.
PF_ParamDef ExpectedCompletion() {
    PF_ParamDef d = Zeroed(2, "Completion", 1);
    d.u.fd.valid_max = 65536;
    d.u.fd.slider_max = 65536;
    d.u.fd.precision = 1;
    d.u.fd.display_flags = 1;
    return d;
}

PF_ParamDef ExpectedCenter() {
    PF_ParamDef d = Zeroed(6, "Center", 2);
    // 0x00320000 is 50 times 65536, so 50.0 in 16.16 fixed point, for the current value and the
    // default alike.
    d.u.td.x_value = d.u.td.y_value = 0x00320000;
    d.u.td.x_dephault = d.u.td.y_dephault = 0x00320000;
    return d;
}

// The name is empty because the checkbox's text sits behind a pointer, which DefCase checks
// through its label.
PF_ParamDef ExpectedReverse() { return Zeroed(4, "", 3); }

struct DefCase {
    int32_t index;
    PF_ParamDef (*expected)();
    const char* label;  // checkbox label, or null
};

// GoogleTest finds this by argument-dependent lookup and prints the index instead of the raw bytes
// of the case.
void PrintTo(const DefCase& c, std::ostream* os) { *os << c.index; }

class DefinitionTest : public ::testing::TestWithParam<DefCase> {};

TEST_P(DefinitionTest, MatchesFieldByField) {
    const DefCase& c = GetParam();
    Instance inst = SetUpInstance();
    ASSERT_EQ(inst.params.count(), 3);
    PF_ParamDef got = inst.params.definition(c.index);
    PF_ParamDef want = c.expected();
    EXPECT_EQ(got.param_type, want.param_type);
    EXPECT_STREQ(got.name, want.name);
    EXPECT_EQ(got.uu.id, want.uu.id);
    EXPECT_EQ(got.flags, 0);
    EXPECT_EQ(got.ui_flags, 0);
    if (c.label != nullptr) {
        ASSERT_NE(got.u.bd.u.nameptr, nullptr);
        EXPECT_STREQ(got.u.bd.u.nameptr, c.label);
        // The text has been compared; the address itself can't be predicted, so it is cleared in
        // this copy to match the zero in the expected definition.
        got.u.bd.u.nameptr = nullptr;
    }
    // Every field not named above, and every byte of the rest, is zero.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DefinitionTest,
                         ::testing::Values(DefCase{1, ExpectedCompletion, nullptr},
                                           DefCase{2, ExpectedCenter, nullptr},
                                           DefCase{3, ExpectedReverse, "Reverse Transition"}));

TEST(ParamsSetupTest, CountsTheLayerInNumParams) {
    Instance inst;
    PF_OutData out{};
    ASSERT_EQ(
        SharedHost().Call(PF_Cmd_PARAMS_SETUP, inst, RenderSettings{}, &out, nullptr, nullptr),
        PF_Err_NONE);
    EXPECT_EQ(out.num_params, 4);
}

class RefusedParamTest : public ::testing::TestWithParam<int> {};

// Refuses the add at the given position. With 2, the effect makes two calls, the second fails and
// one parameter remains, so the refused call counts in add_params but not in the list. The
// injected error must come back unchanged.
TEST_P(RefusedParamTest, EndsTheSetUpAtOnce) {
    const int refused = GetParam();
    minihost::testing::FaultPlan faults;
    faults.refuse_add_param = refused;
    faults.refuse_error = 0x7E57;
    Instance inst;
    inst.faults = &faults;
    PF_OutData out{};
    // A marker that must survive: the count may not be written when the set-up fails.
    out.num_params = 99;
    CallStats stats;
    EXPECT_EQ(SharedHost().Call(PF_Cmd_PARAMS_SETUP, inst, RenderSettings{}, &out, nullptr, nullptr,
                                &stats),
              0x7E57);
    EXPECT_EQ(stats.add_params, refused);
    EXPECT_EQ(inst.params.count(), refused - 1);
    EXPECT_EQ(out.num_params, 99);
}

// One case for each of the three parameters the effect adds.
INSTANTIATE_TEST_SUITE_P(EachPosition, RefusedParamTest, ::testing::Values(1, 2, 3));

// The host's time line: slider and point interpolate, the checkbox holds.
TEST(KeyframeTest, InterpolatesBetweenKeysAndHoldsOutside) {
    // Keys take a parameter index, a time and a value pair; only the point uses the second number,
    // for y. The slider has no key before 1.0, so time 0.0 tests holding the first value, and 9.0
    // tests holding the last.
    Instance inst = SetUpInstance();
    inst.params.SetKey(1, 1.0, {0, 0});
    inst.params.SetKey(1, 3.0, {65536, 0});
    inst.params.SetKey(2, 0.0, {0, 100 << 16});
    inst.params.SetKey(2, 2.0, {200 << 16, 0});
    inst.params.SetKey(3, 0.0, {0, 0});
    inst.params.SetKey(3, 1.0, {1, 0});
    // At 1.5 the slider is a quarter of the way from 1.0 to 3.0, so 65536 / 4 = 16384. At 0.999
    // the point is 0.4995 of the way: x is 13107200 * 0.4995 = 6547046.4 and y is 6553600 * 0.5005
    // = 3280076.8, which pins rounding to nearest, as truncation would give 3280076. The checkbox
    // is still 0 there and turns 1 exactly at its key.
    struct Row {
        double t;
        ParamValue completion, center, reverse;
    } rows[] = {
        {0.0, {0, 0}, {0, 100 << 16}, {0, 0}},
        {1.0, {0, 0}, {100 << 16, 50 << 16}, {1, 0}},
        {1.5, {16384, 0}, {150 << 16, 25 << 16}, {1, 0}},
        {0.999, {0, 0}, {6547046, 3280077}, {0, 0}},
        {3.0, {65536, 0}, {200 << 16, 0}, {1, 0}},
        {9.0, {65536, 0}, {200 << 16, 0}, {1, 0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(inst.params.ValueAt(1, r.t), r.completion) << r.t;
        EXPECT_EQ(inst.params.ValueAt(2, r.t), r.center) << r.t;
        EXPECT_EQ(inst.params.ValueAt(3, r.t), r.reverse) << r.t;
    }
}

}  // namespace
}  // namespace dravelin::test
