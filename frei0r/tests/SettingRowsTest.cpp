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
#include "tests/support/AddedSettings.h"

namespace dravelin::frei0r {
namespace {

// One added setting and what frei0r should show for it. The vectors run in parallel, one entry per
// frei0r parameter, so a point setting has two entries in each.
struct Added {
    SettingRow row;
    int type;                      // frei0r's, of each of its parameters
    std::vector<std::string> ids;  // its frei0r parameters
    std::vector<std::string> explanations;
    std::vector<double> defaults;
    // Chosen to differ from what comes back, so the test sees Set or Get adjust it: grain given 3
    // reads back 2, its maximum; a focus coordinate given -1 reads 0; the mirror flag given 0.6
    // reads 1.
    double set;  // given to each of them
    std::vector<double> read_back;
};

const Added kAdded[] = {
    {test::kAddedGrain,
     F0R_PARAM_DOUBLE,
     {"grain"},
     {"Grain: how much film grain shows"},
     {0.25},
     3,
     {2}},
    {test::kAddedFocus,
     F0R_PARAM_DOUBLE,
     {"focus_x", "focus_y"},
     {"Focus X: across the frame", "Focus Y: down the frame"},
     {0.25, 0.25},
     -1,
     {0, 0}},
    {test::kAddedMirror,
     F0R_PARAM_BOOL,
     {"mirror"},
     {"Mirror: the wipe mirrored left to right"},
     {0},
     0.6,
     {1}},
};

// The real rows with `row` after them, and `base`'s settings with its id.
struct Copy {
    explicit Copy(const SettingRow& row, const PluginInfo& base = kMixer)
        : rows(test::RowsWith(row)), plugin(base) {
        ids.assign(base.settings.begin(), base.settings.end());
        // The new id goes last, which is what lets the tests find its parameters after all of the
        // base's.
        ids.push_back(row.id);
        plugin.settings = ids;
    }
    std::vector<SettingRow> rows;
    std::vector<int32_t> ids;
    PluginInfo plugin;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name for a failing case
// instead of the struct's bytes.
void PrintTo(const Added& c, std::ostream* os) { *os << c.row.name; }

class AddedSettingTest : public ::testing::TestWithParam<Added> {};

TEST_P(AddedSettingTest, ReachesFrei0rAfterTheOthers) {
    const Added& c = GetParam();
    const Copy copy(c.row);
    const ParamList real(kSettingRows, kMixer.settings);
    const ParamList added(copy.rows, copy.ids);
    // Fatal on a mismatch, because the loop below indexes the expectation vectors by the
    // parameters beyond real.count().
    ASSERT_EQ(added.count(), real.count() + static_cast<int>(c.ids.size()));
    EXPECT_EQ(added.count(), Frei0rParamCount(copy.rows, copy.ids));

    // One Settings lives through the whole loop. Focus X is therefore already set to -1 when Focus
    // Y is read, and Focus Y must still give its default 0.25: setting one coordinate may not
    // disturb the other.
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
        // Position among the added parameters: if real.count() is 5, i = 6 gives k = 1, the second
        // one.
        const size_t k = static_cast<size_t>(i - real.count());
        EXPECT_EQ(info.name, c.ids[k]);
        EXPECT_EQ(info.explanation, c.explanations[k]);
        EXPECT_EQ(info.type, c.type);
        // No expected default is -9, so a Get that wrote nothing would fail the comparison.
        double value = -9;
        added.Get(settings, i, &value);
        EXPECT_EQ(value, c.defaults[k]) << info.name;
        added.Set(settings, i, &c.set);
        added.Get(settings, i, &value);
        EXPECT_EQ(value, c.read_back[k]) << info.name;
    }
    // The index one past the last must be refused without a description to write into.
    EXPECT_FALSE(added.Describe(added.count(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(EachKind, AddedSettingTest, ::testing::ValuesIn(kAdded));

TEST(SettingListTest, RowsAndIdsFrei0rCannotShowAreRefused) {
    Copy copy(test::kAddedGrain);
    // Grain is accepted as it stands in the test above, so the changed places alone must cause the
    // refusal.
    copy.rows.back().places = kInHost;
    EXPECT_THROW(ParamList(copy.rows, copy.ids), std::invalid_argument);
    const int32_t unknown[] = {kIdCompletion, 99};
    EXPECT_THROW(ParamList(kSettingRows, unknown), std::invalid_argument);
    Copy unexplained(test::kAddedFocus);
    // A point becomes two parameters, each with its own explanation, so the missing second text
    // must be refused.
    unexplained.rows.back().help_y = nullptr;
    EXPECT_THROW(ParamList(unexplained.rows, unexplained.ids), std::invalid_argument);
    const int32_t twice[] = {kIdReverse, kIdReverse};
    EXPECT_THROW(ParamList(kSettingRows, twice), std::invalid_argument);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a file that did not open. An empty file passes and gives an empty string, since the
    // insertion then marks only `text` as failed.
    if (!in) throw std::runtime_error("cannot read " + path);
    return text.str();
}

std::vector<Template> Real(const std::vector<std::string>& paths) {
    std::vector<Template> templates;
    for (const std::string& path : paths) {
        templates.push_back({path, Read(std::string(DRAVELIN_EDITORS_DIR) + "/" + path)});
    }
    return templates;
}

// Kdenlive's files lay an added setting out by its kind, after the others;
// Shotcut's are refused until they lay it out, and then take its facts from
// the row.
TEST(EditorFilesTest, AnAddedSettingFillsInFromItsRow) {
    struct Case {
        const char* path;
        SettingRow row;
        std::string element;
    };
    // The expected texts also pin the position: grain and mirror run up to the closing transition
    // tag, and focus starts at the parameter before it and ends as its second one opens. Grain's
    // maximum of 2 appears as 200 with factor 100.
    const Case cases[] = {
        {"kdenlive/frei0r_dravelin_mix.xml.in", test::kAddedGrain,
         "    <parameter type=\"animated\" name=\"5\" default=\"0.25\" min=\"0\" max=\"200\" "
         "factor=\"100\" suffix=\"%\">\n        <name>Grain</name>\n    </parameter>\n"
         "</transition>\n"},
        {"kdenlive/frei0r_dravelin_mix.xml.in", test::kAddedFocus,
         "<name>Outgoing Clip on the Upper Track</name>\n    </parameter>\n"
         "    <parameter type=\"animated\" name=\"5\" default=\"0.25\" min=\"0\" max=\"100\" "
         "factor=\"100\" suffix=\"%\">\n        <name>Focus X</name>\n    </parameter>\n"
         "    <parameter type=\"animated\" name=\"6\""},
        {"kdenlive/frei0r_dravelin_mix.xml.in", test::kAddedMirror,
         "    <parameter type=\"bool\" name=\"5\" default=\"0\">\n        <name>Mirror</name>\n"
         "    </parameter>\n</transition>\n"},
    };
    for (const Case& c : cases) {
        const Copy copy(c.row);
        const ParamList params(copy.rows, copy.ids);
        const std::string filled = FillTemplates(copy.plugin, params, Real({c.path}))[0];
        EXPECT_NE(filled.find(c.element), std::string::npos) << c.row.name << ":\n" << filled;
    }

    const Copy copy(test::kAddedGrain, kFilter);
    const ParamList params(copy.rows, copy.ids);
    const std::vector<std::string> shotcut = {"shotcut/meta_dravelin.qml.in", "shotcut/ui.qml.in"};
    try {
        FillTemplates(copy.plugin, params, Real(shotcut));
        // Reached only when FillTemplates did not throw.
        ADD_FAILURE() << "Shotcut's files leaving grain out were taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the templates of dravelin leave out its parameter grain");
    }
    std::vector<Template> laid_out = Real(shotcut);
    std::string& meta = laid_out[0].text;
    // Finds the last closing bracket at this indent; the + 1 steps past the newline, so the new
    // line lands directly above the bracket. `meta` refers into `laid_out`, so the edit reaches
    // the call below.
    meta.insert(meta.rfind("\n        ]") + 1,
                "            Parameter { name: qsTr('@grain.title@'); property: '@grain.index@'; "
                "minimum: @grain.min@; maximum: @grain.max@ }\n");
    EXPECT_NE(FillTemplates(copy.plugin, params, laid_out)[0].find(
                  "            Parameter { name: qsTr('Grain'); property: '4'; minimum: 0; "
                  "maximum: 2 }\n        ]"),
              std::string::npos);
}

}  // namespace
}  // namespace dravelin::frei0r
