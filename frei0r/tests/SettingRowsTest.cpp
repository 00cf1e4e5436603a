// A setting added to a copy of the rows and named by a plug-in reaches
// frei0r's description of its parameters, their values, and the editors'
// files, from that one row; the plug-in's other parameters keep their places.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frei0r/Describe.h"
#include "frei0r/PluginTable.h"
#include "frei0r/Settings.h"

namespace dravelin::frei0r {
namespace {

struct Added {
    SettingRow row;
    std::vector<std::string> ids;  // its frei0r parameters
    std::vector<std::string> explanations;
    std::vector<double> defaults;
    double set;  // given to each of them
    std::vector<double> read_back;
};

const Added kAdded[] = {
    {{.id = 5,
      .name = "spread",
      .label = "Spread",
      .help = "how wide the ring is",
      .kind = SettingKind::kFraction,
      .initial = 0.25,
      .min = 0,
      .max = 2,
      .places = kInFrei0r},
     {"spread"},
     {"Spread: how wide the ring is"},
     {0.25},
     3,
     {2}},
    {{.id = 9,
      .name = "focus",
      .label = "Focus",
      .help = "point in focus",
      .kind = SettingKind::kPoint,
      .initial = 0.75,
      .places = kInFrei0r},
     {"focus_x", "focus_y"},
     {"Focus X: horizontal point in focus, as a fraction of the width",
      "Focus Y: vertical point in focus, as a fraction of the height"},
     {0.75, 0.75},
     -1,
     {0, 0}},
    {{.id = 7,
      .name = "mirror",
      .label = "Mirror",
      .help = "left for right",
      .kind = SettingKind::kFlag,
      .places = kInFrei0r},
     {"mirror"},
     {"Mirror: left for right"},
     {0},
     0.6,
     {1}},
};

// The real rows with `row` after them, and the mixer's settings with its id.
struct Copy {
    explicit Copy(const SettingRow& row) : rows(std::begin(kSettingRows), std::end(kSettingRows)) {
        rows.push_back(row);
        ids.assign(kMixer.settings.begin(), kMixer.settings.end());
        ids.push_back(row.id);
        plugin.settings = ids;
    }
    std::vector<SettingRow> rows;
    std::vector<int32_t> ids;
    PluginInfo plugin = kMixer;
};

void PrintTo(const Added& c, std::ostream* os) { *os << c.row.name; }

class AddedSettingTest : public ::testing::TestWithParam<Added> {};

TEST_P(AddedSettingTest, ReachesFrei0rAfterTheOthers) {
    const Added& c = GetParam();
    const Copy copy(c.row);
    const ParamList real(kSettingRows, kMixer.settings);
    const ParamList added(copy.rows, copy.ids);
    ASSERT_EQ(added.count(), real.count() + static_cast<int>(c.ids.size()));
    EXPECT_EQ(added.count(), Frei0rParamCount(copy.rows, copy.ids));

    Settings settings = added.Defaults();
    for (int i = 0; i < added.count(); ++i) {
        f0r_param_info_t info{};
        ASSERT_TRUE(added.Describe(i, &info));
        if (i < real.count()) {
            f0r_param_info_t was{};
            real.Describe(i, &was);
            EXPECT_STREQ(info.name, was.name) << i;
            EXPECT_STREQ(info.explanation, was.explanation) << i;
            EXPECT_EQ(info.type, was.type) << i;
            continue;
        }
        const size_t k = static_cast<size_t>(i - real.count());
        EXPECT_EQ(info.name, c.ids[k]);
        EXPECT_EQ(info.explanation, c.explanations[k]);
        EXPECT_EQ(info.type, c.row.kind == SettingKind::kFlag ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE);
        double value = -9;
        added.Get(settings, i, &value);
        EXPECT_EQ(value, c.defaults[k]) << info.name;
        added.Set(settings, i, &c.set);
        added.Get(settings, i, &value);
        EXPECT_EQ(value, c.read_back[k]) << info.name;
    }
    EXPECT_FALSE(added.Describe(added.count(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(EachKind, AddedSettingTest, ::testing::ValuesIn(kAdded));

TEST(SettingListTest, ASettingFrei0rDoesNotShowIsRefused) {
    Copy copy(kAdded[0].row);
    copy.rows.back().places = kInHost;
    EXPECT_THROW(ParamList(copy.rows, copy.ids), std::invalid_argument);
    const int32_t unknown[] = {kIdCompletion, 99};
    EXPECT_THROW(ParamList(kSettingRows, unknown), std::invalid_argument);
    const int32_t twice[] = {kIdReverse, kIdReverse};
    EXPECT_THROW(ParamList(kSettingRows, twice), std::invalid_argument);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path);
    return text.str();
}

// The real template with `extra` before the line holding `before`.
Template With(const std::string& path, const std::string& extra, const std::string& before) {
    std::string text = Read(std::string(DRAVELIN_EDITORS_DIR) + "/" + path);
    const size_t at = text.rfind(before);
    if (at == std::string::npos) throw std::runtime_error(path + " holds no " + before);
    text.insert(text.rfind('\n', at) + 1, extra);
    return {path, text};
}

// The editors' files take the new parameter's facts from the row; until a
// file lays the parameter out, the build refuses it by name.
TEST(EditorFilesTest, AnAddedSettingFillsInFromItsRow) {
    const Copy copy(kAdded[0].row);
    const ParamList params(copy.rows, copy.ids);
    const std::string kdenlive = "kdenlive/frei0r_dravelin_mix.xml.in";
    try {
        FillTemplates(copy.plugin, params, {With(kdenlive, "", "</transition>")});
        ADD_FAILURE() << "a template leaving spread out was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the templates of dravelin_mix leave out its parameter spread");
    }

    const std::vector<std::string> filled = FillTemplates(
        copy.plugin, params,
        {With(kdenlive,
              "    <parameter type=\"animated\" name=\"@spread.index@\" "
              "default=\"@spread.default@\" min=\"@spread.min_percent@\" "
              "max=\"@spread.max_percent@\">\n"
              "        <name>@spread.title@</name>\n"
              "    </parameter>\n",
              "</transition>"),
         With("shotcut/meta_dravelin.qml.in",
              "            Parameter { name: qsTr('@spread.title@'); property: '@spread.index@'; "
              "minimum: @spread.min@; maximum: @spread.max@ }\n",
              "        ]")});
    EXPECT_NE(filled[0].find("    <parameter type=\"animated\" name=\"5\" default=\"0.25\" "
                             "min=\"0\" max=\"200\">\n        <name>Spread</name>\n"
                             "    </parameter>\n</transition>"),
              std::string::npos)
        << filled[0];
    EXPECT_NE(filled[0].find("<parameter type=\"bool\" name=\"4\" default=\"0\">"),
              std::string::npos);
    EXPECT_NE(filled[1].find("Parameter { name: qsTr('Spread'); property: '5'; minimum: 0; "
                             "maximum: 2 }\n        ]"),
              std::string::npos)
        << filled[1];
}

}  // namespace
}  // namespace dravelin::frei0r
