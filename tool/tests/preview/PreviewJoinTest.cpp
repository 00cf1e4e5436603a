// dravelin preview of a join, over HTTP: the values its routes refuse, and
// an edit file's preview, whose copy is an edit file join plans the same.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool/base/Process.h"
#include "tool/tests/preview/PreviewRun.h"

namespace dravelin::tool::test {
namespace {

std::string MakeClip(const TempDir& dir, const std::string& name, const std::string& source) {
    const std::string path = dir / name;
    RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-c:v", "libx264",
                  "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", path});
    return path;
}

nlohmann::json Plan(int port) {
    const HttpReply reply = Get(port, "/edit");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return nlohmann::json::parse(reply.body);
}

TEST(PreviewJoin, BadValuesGetTheirReasonAndChangeNothing) {
    TempDir dir;
    const std::string a = MakeClip(dir, "a.mp4", "testsrc2=s=320x180:r=25:d=2");
    const std::string b = MakeClip(dir, "b.mp4", "testsrc2=s=320x180:r=25:d=2");
    PreviewProcess server({a, b, "--duration", "0.4"});
    const nlohmann::json before = Plan(server.port());
    struct Case {
        std::string target;
        std::string reason;
    };
    const Case cases[] = {
        {"/edit?frame=1", "/edit takes no parameters"},
        {"/edit/frame", "frame is missing"},
        {"/edit/frame?frame=-1", "frame: '-1' is not a whole number"},
        {"/edit/frame?frame=1e2", "frame: '1e2' is not a whole number"},
        {"/edit/frame?frame=", "frame: '' is not a whole number"},
        {"/edit/frame?frame=90", "frame: 90 is outside the edit's 0..89"},
        {"/edit/frame?frame=99999999999999999999", "is not a whole number"},
        {"/edit/frame?frame=1&frame=2", "parameter 'frame' is given more than once"},
        {"/edit/frame?frame=1&downsample=0", "downsample: '0' is not a whole number in 1..16"},
        {"/edit/frame?frame=1&downsample=17", "downsample: '17' is not a whole number in 1..16"},
        {"/edit/frame?frame=1&file=%2Fetc%2Fpasswd", "unknown parameter 'file'"},
        {"/edit/frame?frame=1%00", "frame: '1?' has a NUL byte"},
        {"/edit/transition", "index is missing"},
        {"/edit/transition?index=1", "index: '1' is not a whole number in 0..0"},
        {"/edit/transition?index=0&duration=long", "--duration"},
        {"/edit/transition?index=0&duration=-1", "--duration: -1 is less than 0"},
        {"/edit/transition?index=0&duration=3", "--duration 3 is longer than A (2 s)"},
        {"/edit/transition?index=0&ease=bounce", "--ease"},
        {"/edit/transition?index=0&reverse=yes", "reverse: 'yes' is not 0 or 1"},
        {"/edit/transition?index=0&quality=mid", "--quality: 'mid' is not high or low"},
        {"/edit/transition?index=0&center=1", "--center"},
        {"/edit/transition?index=0&output=%2Ftmp%2Fx.mp4", "unknown parameter 'output'"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(server.port(), c.target);
        EXPECT_EQ(reply.status, 400) << c.target << ": " << reply.body;
        EXPECT_NE(reply.body.find(c.reason), std::string::npos) << c.target << ": " << reply.body;
        EXPECT_EQ(reply.body.find('\n'), reply.body.size() - 1) << c.target << ": one line";
    }
    EXPECT_EQ(Plan(server.port()), before);
    // Decoders that would not fit the memory limit: refused before serving.
    // (The output's frames alone fit in 8 MB.)
    const RunResult small = RunTool({"preview", a, b, "--memory-limit", "8M"});
    EXPECT_EQ(small.exit_code, 2) << small.err;
    EXPECT_NE(small.err.find("--memory-limit 8 MB is too little to preview these clips"),
              std::string::npos)
        << small.err;
    const HttpReply frame = Get(server.port(), "/edit/frame?frame=89&downsample=3");
    EXPECT_EQ(frame.status, 200) << frame.body;
    EXPECT_NE(frame.head.find("X-Frame-Size: 107x60"), std::string::npos) << frame.head;
}

TEST(PreviewJoin, AnEditFilesCopyIsAnEditFileJoinPlansTheSame) {
    TempDir dir;
    MakeClip(dir, "a.mp4", "testsrc2=s=64x36:r=25:d=2");
    MakeClip(dir, "b.mp4", "smptebars=s=64x36:r=25:d=2");
    RunForOutput({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32", "-frames:v",
                  "1", dir / "title.png"});
    const std::string edit = dir / "edit.json";
    std::ofstream(edit) << R"({"clips": [{"file": "a.mp4", "in": 0.2},
                                          {"file": "title.png", "length": 1.5},
                                          {"file": "b.mp4"}],
                               "transitions": [{"duration": 0.4},
                                               {"duration": 0.6, "ease": "ease-out"}]})";
    PreviewProcess server({"--edit", edit});
    const HttpReply set = Get(server.port(),
                              "/edit/transition?index=0&duration=0.8&ease=ease-in&center=30%25,"
                              "60%25&reverse=1&quality=low");
    ASSERT_EQ(set.status, 200) << set.body;
    const nlohmann::json plan = nlohmann::json::parse(set.body);
    ASSERT_TRUE(plan["edit_file"].is_string());
    const std::vector<std::string> command = plan["command"];
    EXPECT_EQ(std::vector<std::string>(command.begin() + 1, command.begin() + 6),
              (std::vector<std::string>{"join", "--edit", "edit.json", "--output", "joined.mp4"}));

    // The edit file the page gives, planned by join, is the plan on the page.
    TempDir elsewhere;
    std::ofstream(elsewhere / "edit.json") << plan["edit_file"].get<std::string>();
    const RunResult dry = RunTool({"join", "--edit", elsewhere / "edit.json", "--dry-run"});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    // Its clips by their full names, where the page's file named them from its folder.
    std::string table = dry.out;
    const std::string folder = dir / "";
    for (size_t at; (at = table.find(folder)) != std::string::npos;) table.erase(at, folder.size());
    EXPECT_EQ(table, plan["table"].get<std::string>());
    EXPECT_NE(table.find("ease-in, reverse, center 30%,60%, quality low"), std::string::npos)
        << table;

    // A frame of each kind: the clip, the still, a transition into it.
    for (const nlohmann::json& item : plan["items"]) {
        const int64_t at = item["start"].get<int64_t>() + item["frames"].get<int64_t>() / 2;
        const HttpReply frame = Get(server.port(), "/edit/frame?frame=" + std::to_string(at));
        EXPECT_EQ(frame.status, 200) << at << ": " << frame.body;
    }
    const int64_t inside = plan["transitions"][1]["start"].get<int64_t>() + 2;
    EXPECT_EQ(Get(server.port(), "/edit/frame?frame=" + std::to_string(inside)).status, 200);
}

}  // namespace
}  // namespace dravelin::tool::test
