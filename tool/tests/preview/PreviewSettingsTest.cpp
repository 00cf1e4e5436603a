// The effect's settings in the preview, read from their rows: a row added to
// a copy of the table is a query key and a control of the page.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/AddedSettings.h"
#include "tool/base/Failure.h"
#include "tool/preview/PreviewFrames.h"

namespace dravelin::tool {
namespace {

using test::kIdFocus;
using test::kIdGrain;
using test::kIdMirror;

TEST(PreviewSettings, AnAddedSettingIsAQueryKeyOfItsRow) {
    const std::vector<SettingRow> rows = test::RowsWith();
    const GivenSettings given =
        QuerySettings({{"grain", "150%"}, {"focus", "10,20%"}, {"mirror", "1"}, {"quality", "low"}},
                      rows, kInPreview);
    EXPECT_EQ(given,
              (GivenSettings{
                  {kIdGrain, 1.5}, {kIdFocus, Point{{10, false}, {20, true}}}, {kIdMirror, true}}));
    EXPECT_TRUE(QuerySettings({{"grain", "1"}}, kSettingRows, kInPreview).empty())
        << "a key of the copy only";
    const std::pair<std::string, const char*> bad[] = {
        {"grain=3", "--grain: 3 is outside 0..2"},
        {"focus=1", "--focus: '1' is not of the form X,Y"},
        {"mirror=yes", "mirror: 'yes' is not 0 or 1"},
    };
    for (const auto& [pair, message] : bad) {
        const size_t eq = pair.find('=');
        try {
            QuerySettings({{pair.substr(0, eq), pair.substr(eq + 1)}}, rows, kInPreview);
            ADD_FAILURE() << message;
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    }
}

// Without the effect, which does not list them, the rows' own labels and
// defaults; a point's default in pixels of the input.
TEST(PreviewSettings, AnAddedSettingIsAControlOfThePage) {
    const std::vector<SettingRow> rows = test::RowsWith();
    const std::pair<int32_t, const char*> controls[] = {
        {kIdGrain,
         R"({"name":"grain","label":"Grain","min":0,"max":2,"default":0.25,"kind":"fraction","option":true,)"
         R"("help":"how much film grain shows"})"},
        {kIdFocus,
         R"({"name":"focus","label":"Focus","unit":"full-resolution layer pixels",)"
         R"("default":[80,45],"kind":"point","option":true,"help":"where the grain is finest"})"},
        {kIdMirror,
         R"({"name":"mirror","label":"Mirror","values":[0,1],"default":0,"kind":"flag","option":true,)"
         R"("help":"the wipe mirrored left to right"})"},
    };
    for (const auto& [id, json] : controls) {
        EXPECT_EQ(SettingJson(*FindSetting(rows, id), nullptr, {}, 320, 180), json);
    }
    EXPECT_NE(SettingJson(*FindSetting(rows, kIdGrain), nullptr, {{kIdGrain, 0.5}}, 320, 180)
                  .find(R"("default":0.5,)"),
              std::string::npos)
        << "a value given is the control's first";
}

}  // namespace
}  // namespace dravelin::tool
