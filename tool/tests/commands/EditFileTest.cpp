/*
 * Feeds JSON text to ParseEdit and checks the Edit it returns or the Failure it throws. One test
 * covers accepted input, one covers refusals, and the last passes an extended table of settings as
 * a fifth argument. Defaults() plays the command line's part throughout: its values fill in what a
 * transition object leaves out. The JSON is written in the tests themselves, so they need no edit
 * file on disk.
 */
#include <gtest/gtest.h>

#include "tests/support/AddedSettings.h"
#include "tool/base/Failure.h"
#include "tool/commands/EditFile.h"

namespace dravelin::tool {
namespace {

using test::kIdFocus;
using test::kIdGrain;
using test::kIdMirror;

// The name records where the duration came from, so a test can tell an inherited transition from
// one that states its own duration.
TransitionSettings Defaults() {
    TransitionSettings t;
    t.duration = 1;
    t.name = "--duration 1";
    return t;
}

TEST(ParseEdit, ReadsClipsTrimsAndTransitions) {
    // The arguments after the text are the name that messages start with, the directory that
    // relative clip paths are joined to, and the fallback transition.
    const Edit e = ParseEdit(
        R"({"clips": [{"file": "a.mp4", "in": 2, "out": 8.5},
                      {"file": "/abs/title.png", "length": 4},
                      {"file": "b.mp4"}],
            "transitions": [{"duration": 1.5, "ease": "ease-in", "reverse": true,
                             "center": "30%,40", "quality": "low"},
                            {}]})",
        "edit.json", "films", Defaults());
    ASSERT_EQ(e.clips.size(), 3u);
    EXPECT_EQ(e.clips[0].path, "films/a.mp4");
    EXPECT_EQ(e.clips[0].in, 2.0);
    EXPECT_EQ(e.clips[0].out, 8.5);
    // Names count from 1 and quote the file as the JSON has it, without the directory that was
    // joined to the path.
    EXPECT_EQ(e.clips[0].name, "clip 1 (a.mp4)");
    EXPECT_EQ(e.clips[1].path, "/abs/title.png");
    EXPECT_EQ(e.clips[1].length, 4.0);
    // A key that is left out stays unset instead of becoming 0, so a missing trim can be told from
    // one at the start.
    EXPECT_FALSE(e.clips[2].in);
    ASSERT_EQ(e.transitions.size(), 2u);
    const TransitionSettings& t = e.transitions[0];
    EXPECT_EQ(t.duration, 1.5);
    EXPECT_EQ(t.ease, ParseEase("ease-in", "ease"));
    EXPECT_EQ(Given<bool>(t.settings, kIdReverse), true);
    // The flag in each coordinate marks a percentage: "30%" becomes {30, true} and the bare 40
    // becomes {40, false}.
    EXPECT_EQ(Given<Point>(t.settings, kIdCenter), (Point{{30, true}, {40, false}}));
    EXPECT_TRUE(t.low_quality);
    // A duration given in the file replaces the name too, so a later complaint points at the
    // transition and not at the command line.
    EXPECT_EQ(t.name, "transition 1's duration 1.5");
    // What the file leaves out, the command line gives.
    EXPECT_EQ(e.transitions[1], Defaults());
    EXPECT_EQ(e.transitions[1].name, "--duration 1");
    // Without transitions, every one is the command line's.
    const Edit plain =
        ParseEdit(R"({"clips": [{"file": "a"}, {"file": "b"}]})", "e", "", Defaults());
    EXPECT_EQ(plain.transitions.size(), 1u);
    EXPECT_EQ(plain.clips[0].path, "a");
}

TEST(ParseEdit, RefusesWithOneLineNamingTheItemAndKey) {
    // Each row pairs a text with a fragment its message must contain. Most rows list two clips
    // because a single one is refused by itself, which would hide the fault under test. The first
    // row breaks the line before its syntax error, so "e.json:2:" shows that lines are counted. A
    // clip is called "clip 1 (a)" once its file is known, and just "clip 2" before that.
    const std::pair<const char*, const char*> bad[] = {
        {"{\"clips\": [\n  {\"file\": \"a.mp4\" \"in\": 1}]}", "e.json:2:"},
        {"", "e.json:1:1: not JSON"},
        {"[1, 2]", "e.json: the file: must be an object"},
        {R"({"clip": []})", "e.json: the file: unknown key \"clip\""},
        {R"({"clips": [{"file": "a"}]})", "\"clips\": has 1 clips; a join takes two or more"},
        {R"({"clips": [{"file": "a"}, {"file": "b", "inn": 1}]})",
         "e.json: clip 2: unknown key \"inn\""},
        {R"({"clips": [{"file": "a"}, {"in": 1}]})", "e.json: clip 2: has no \"file\""},
        {R"({"clips": [{"file": 3}, {"file": "b"}]})", "clip 1: \"file\" must be a string"},
        {R"({"clips": [{"file": "a", "in": "2"}, {"file": "b"}]})",
         "clip 1 (a): \"in\" must be a number of seconds"},
        {R"({"clips": [{"file": "a", "in": -1}, {"file": "b"}]})", "clip 1 (a): \"in\" -1 is not"},
        {R"({"clips": [{"file": "a", "out": 0}, {"file": "b"}]})", "clip 1 (a): \"out\" 0 is not"},
        {R"({"clips": [{"file": "a", "length": 2, "in": 1}, {"file": "b"}]})", "not both"},
        {R"({"clips": ["a", "b"]})", "clip 1: must be an object"},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{}, {}]})",
         "\"transitions\": has 2 for 2 clips"},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{"speed": 1}]})",
         "transition 1: unknown key \"speed\""},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{"duration": "1"}]})",
         "transition 1: \"duration\" must be a number"},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{"reverse": 1}]})",
         "transition 1: \"reverse\" must be true or false"},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{"ease": "quick"}]})",
         "transition 1: \"ease\": 'quick' is not linear"},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{"center": "1"}]})",
         "transition 1: --center"},
        {R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{"quality": "best"}]})",
         "transition 1: \"quality\" must be"},
    };
    for (const auto& [text, message] : bad) {
        try {
            ParseEdit(text, "e.json", "", Defaults());
            // Reached when nothing was thrown; it records the missing refusal and lets the
            // remaining rows run.
            ADD_FAILURE() << message;
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), FailureKind::kUsage);
            const std::string what = f.what();
            EXPECT_NE(what.find(message), std::string::npos) << what;
            // The message has to stay on one line even when the text it complains about contains a
            // line break.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

// A row added to a copy of the table is a key of each transition, read by
// the row's kind, and refused as its option would be.
TEST(ParseEdit, AnAddedSettingIsATransitionKeyOfItsRow) {
    const std::vector<SettingRow> rows = test::RowsWith();
    // Wraps the keys in one transition between two clips, the smallest edit that is accepted, so
    // that a refusal can come only from the keys.
    const auto transition = [](const std::string& keys) {
        return R"({"clips": [{"file": "a"}, {"file": "b"}], "transitions": [{)" + keys + "}]}";
    };
    // Percentages are read by the row's kind: "150%" of the scalar grain is stored as 1.5, while
    // the point focus keeps 10 and 20 with their percent flags.
    const Edit e = ParseEdit(transition(R"("grain": "150%", "focus": "10,20%", "mirror": true)"),
                             "e.json", "", Defaults(), rows);
    EXPECT_EQ(e.transitions[0].settings,
              (GivenSettings{
                  {kIdGrain, 1.5}, {kIdFocus, Point{{10, false}, {20, true}}}, {kIdMirror, true}}));
    EXPECT_EQ(ParseEdit(transition(R"("grain": 0.5)"), "e.json", "", Defaults(), rows)
                  .transitions[0]
                  .settings,
              (GivenSettings{{kIdGrain, 0.5}}));
    // The wording shows which form was given. A JSON number out of range is quoted under its key,
    // while a string is reported like the option, so "300%" (3, above the limit of 2) is named as
    // --grain. The last row also fixes the order of the known keys: added rows come after reverse
    // and before quality.
    const std::pair<std::string, const char*> bad[] = {
        {R"("grain": 3)", "transition 1: \"grain\" 3 is outside 0..2"},
        {R"("grain": "300%")", "transition 1: --grain: 300% is outside 0..2"},
        {R"("focus": "1")", "transition 1: --focus: '1' is not of the form X,Y"},
        {R"("mirror": "yes")", "transition 1: \"mirror\" must be true or false"},
        {R"("speed": 1)",
         "unknown key \"speed\" (known: duration, ease, center, reverse, grain, focus, mirror, "
         "quality)"},
    };
    for (const auto& [keys, message] : bad) {
        try {
            ParseEdit(transition(keys), "e.json", "", Defaults(), rows);
            ADD_FAILURE() << message;
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(message), std::string::npos) << f.what();
        }
    }
    // The same key fails when the extended rows are not passed, so extending a copy must not
    // change the table used by default.
    EXPECT_THROW(ParseEdit(transition(R"("grain": 0.5)"), "e.json", "", Defaults()), Failure)
        << "a key of the copy only";
}

}  // namespace
}  // namespace dravelin::tool
