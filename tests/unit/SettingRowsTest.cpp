// A setting added to a copy of the rows reaches the host's parameter list and
// the stand-in host's setter from that one row, and the rows already there
// keep their definitions and places.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "host/Fixed.h"
#include "minihost/ParamStore.h"
#include "minihost/effect/EffectParams.h"
#include "params/Params.h"
#include "tests/support/AddedSettings.h"

namespace dravelin::test {
namespace {

// A host whose add_param keeps what it is given.
struct AddingHost {
    PF_InData in_data{};
    PF_OutData out_data{};
    minihost::ParamStore store;

    explicit AddingHost(SettingRows rows) {
        in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
        in_data.inter.add_param = [](PF_ProgPtr ref, int32_t, PF_ParamDef* def) -> PF_Err {
            reinterpret_cast<AddingHost*>(ref)->store.Add(*def);
            return PF_Err_NONE;
        };
        EXPECT_EQ(ParamsSetup(&in_data, &out_data, rows), PF_Err_NONE);
    }
};

struct AddedCase {
    SettingRow row;
    PF_ParamType type;
    minihost::ParamValue initial;  // as the host stores it
    SettingValue set;
    minihost::ParamValue stored;
};

// The added flag on at first, so that its initial value is seen to reach the
// host: the real rows' flags are all off.
constexpr SettingRow OnAtFirst(SettingRow row) {
    row.initial = 1;
    return row;
}

const AddedCase kAdded[] = {
    {kAddedGrain, PF_Param_FIX_SLIDER, {ToFixed(0.25), 0}, {1.5}, {ToFixed(1.5), 0}},
    {kAddedFocus, PF_Param_POINT, {25 << 16, 25 << 16}, {12.5, 40}, {ToFixed(12.5), 40 << 16}},
    {OnAtFirst(kAddedMirror), PF_Param_CHECKBOX, {1, 0}, {0.2}, {0, 0}},
};

void PrintTo(const AddedCase& c, std::ostream* os) { *os << c.row.name; }

class AddedSettingTest : public ::testing::TestWithParam<AddedCase> {};

TEST_P(AddedSettingTest, ReachesTheHostAndTheSetter) {
    const AddedCase& c = GetParam();
    const std::vector<SettingRow> rows = RowsWith(c.row);
    ASSERT_TRUE(RowsAreWhole(rows));

    AddingHost real(kSettingRows);
    AddingHost added(rows);
    const int32_t index = HostIndex(rows, c.row.id);
    ASSERT_EQ(index, kParamCount);
    EXPECT_EQ(added.out_data.num_params, kParamCount + 1);
    ASSERT_EQ(added.store.count(), index);
    for (int32_t i = 1; i < index; ++i) {
        const PF_ParamDef want = real.store.definition(i);
        EXPECT_EQ(std::memcmp(&added.store.definition(i), &want, sizeof want), 0) << i;
    }

    const PF_ParamDef& def = added.store.definition(index);
    EXPECT_EQ(def.param_type, c.type);
    EXPECT_EQ(def.uu.id, c.row.id);
    EXPECT_EQ(added.store.ValueAt(index, 0), c.initial);
    if (c.type == PF_Param_CHECKBOX) {
        EXPECT_STREQ(def.name, "");
        EXPECT_STREQ(def.u.bd.u.nameptr, c.row.label);
    } else {
        EXPECT_STREQ(def.name, c.row.label);
    }
    if (c.type == PF_Param_FIX_SLIDER) {
        EXPECT_EQ(def.u.fd.valid_min, ToFixed(c.row.min));
        EXPECT_EQ(def.u.fd.valid_max, ToFixed(c.row.max));
        EXPECT_EQ(def.u.fd.slider_min, ToFixed(c.row.slider_min));
        EXPECT_EQ(def.u.fd.slider_max, ToFixed(c.row.slider_max));
        EXPECT_EQ(def.u.fd.display_flags, PF_ValueDisplayFlag_PERCENT);
    }

    minihost::SetEffectSettings(added.store,
                                {.rows = rows, .values = {{c.row.id, c.set}, {kIdReverse, {1}}}});
    EXPECT_EQ(added.store.ValueAt(index, 0), c.stored);
    EXPECT_EQ(added.store.ValueAt(kParamReverse, 0), (minihost::ParamValue{1, 0}));
}

INSTANTIATE_TEST_SUITE_P(EachKind, AddedSettingTest, ::testing::ValuesIn(kAdded));

// A row the host does not list adds no parameter and moves none, and the
// setter passes it by.
TEST(AddedSettingTest, ElsewhereOnlyStaysOutOfTheHost) {
    SettingRow later = kAddedGrain;
    later.places = kEverywhere & ~kInHost;
    std::vector<SettingRow> rows(std::begin(kSettingRows), std::end(kSettingRows));
    rows.insert(rows.begin() + 1, later);
    AddingHost added(rows);
    EXPECT_EQ(added.out_data.num_params, kParamCount);
    EXPECT_EQ(HostIndex(rows, kIdCenter), kParamCenter);
    minihost::SetEffectSettings(added.store, {.rows = rows, .values = {{later.id, {0.5}}}});
    for (int32_t i = 1; i < kParamCount; ++i) {
        EXPECT_EQ(added.store.ValueAt(i, 0), minihost::ValueOf(added.store.definition(i))) << i;
    }
}

}  // namespace
}  // namespace dravelin::test
