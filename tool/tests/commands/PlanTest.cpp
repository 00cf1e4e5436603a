// Join and sequence are planned whole before they run: --dry-run prints the
// plan value, the run makes what it says (a join tells that same plan), and
// every error of bad input comes from planning, before an output exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/cli/Options.h"
#include "tool/commands/JoinJob.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

// Runs the tool twice on the same arguments, first with --dry-run and then for real, and holds the
// printed plan against what the second run leaves behind. The join tests also call PlanJoinJob
// directly, which lets them compare the plan value with the printed text and catch its exceptions.
// They share source clips encoded once for the suite, while each test gets its own output folder.
// The sequence test needs no clips and compares with literal text instead.
class JoinJobTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        clips_ = new TempDir;
        auto make = [](std::vector<std::string> args) {
            args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
            RunForOutput(args);
        };
        // Each row is the encoder, an option with its value, and the file name. Key frames are at
        // most 10 frames apart, so a 50-frame clip (25 fps for 2 s) has at least five of them.
        const std::vector<std::string> codecs[] = {
            {"libx264", "-g", "10", "h264.mp4"},
            {"libx265", "-x265-params", "keyint=10:log-level=error", "hevc.mp4"}};
        for (const std::vector<std::string>& codec : codecs) {
            make({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                  "sine=f=440:sample_rate=48000:d=2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:v",
                  codec[0], codec[1], codec[2], Clip(codec[3])});
        }
        make({"-f", "lavfi", "-i", "testsrc=s=40x30", "-frames:v", "1", Clip("still.png")});
    }
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    // Only builds the path, so a test can also name a clip that was never made. It dereferences
    // clips_, so call it only between suite setup and teardown.
    static std::string Clip(const std::string& name) { return *clips_ / name; }

    static Options Parse(std::vector<std::string> args) {
        args.insert(args.begin(), "join");
        return ParseCommandLine(args).options;
    }

    static TempDir* clips_;
    // GoogleTest builds a new fixture object for each test, so this folder starts empty every
    // time, unlike the static clips_.
    TempDir out_;
};
TempDir* JoinJobTest::clips_ = nullptr;

// The frames a video holds, as ffprobe counts them.
int64_t FramesOf(const std::string& path) {
    // -count_frames makes ffprobe decode the stream, so the number does not rest on what the
    // container's header claims. The newline after the digits is ignored by stoll, and output
    // without a number throws.
    return std::stoll(
        RunForOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path}));
}

// Copied, encoded in part and encoded whole; with sound copied, mixed or none.
TEST_F(JoinJobTest, TheRunMakesThePlanTheDryRunPrints) {
    struct Case {
        std::vector<std::string> args;
        const char* output;
        const char* says;  // a line of the plan that shows which path it takes
    };
    const Case cases[] = {
        {{Clip("h264.mp4"), Clip("h264.mp4")}, "copied.mp4", "A: copied, output frames"},
        {{Clip("h264.mp4"), Clip("hevc.mp4"), Clip("still.png"), "--duration", "0.4"},
         "mixed.mp4",
         "its codec hevc is not the .mp4 output's h264"},
        {{Clip("hevc.mp4"), Clip("h264.mp4"), "--copy", "never", "--crf", "30"},
         "never.mp4",
         "video: every frame encoded"},
        {{Clip("still.png"), Clip("h264.mp4"), "--fps", "10"},
         "still.webm",
         "sound: encoded once for the whole output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", out_ / c.output});
        // Both command lines are copies of args, so they differ only in what is put in front. args
        // itself stays without "join", because Parse adds it.
        std::vector<std::string> dry = args, run = args;
        dry.insert(dry.begin(), {"join", "--dry-run"});
        run.insert(run.begin(), {"join", "--progress"});
        const RunResult planned = RunTool(dry);
        ASSERT_EQ(planned.exit_code, 0) << planned.err;
        EXPECT_FALSE(std::filesystem::exists(out_ / c.output));
        EXPECT_NE(planned.out.find(c.says), std::string::npos) << planned.out;
        // The dry run prints the plan value itself.
        EXPECT_EQ(planned.out, JoinJobText(PlanJoinJob(Parse(args))));

        const RunResult made = RunTool(run);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // The real run tells its plan on stderr with progress after it, so only the first
        // planned.out.size() characters are compared. A shorter stderr gives a shorter substr and
        // fails the comparison.
        EXPECT_EQ(made.err.substr(0, planned.out.size()), planned.out);
        // Planned again while the output already exists, so planning must accept an existing
        // output file.
        const JoinJob job = PlanJoinJob(Parse(args));
        EXPECT_EQ(FramesOf(out_ / c.output), job.edit.plan.total);
    }
}

// Each error a user's input can give is thrown by planning: nothing runs and
// no output exists.
TEST_F(JoinJobTest, BadInputFailsInThePlanBeforeAnyOutput) {
    const std::string a = Clip("h264.mp4"), still = Clip("still.png"), out = out_ / "o.mp4";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a fragment looked for in the error. The clips last 2 s, which is what makes
    // --duration 5 too long for A.
    const Case cases[] = {
        {{a, a, "--output", out_ / "o.png"}, "join writes a video"},
        {{a, a, "--output", a}, "is the input"},
        {{a, Clip("missing.mp4"), "--output", out}, "missing.mp4 does not exist"},
        {{a, a, "--output", out, "--crf", "52"}, "--crf 52 is above x264's"},
        {{a, a, "--output", out, "--duration", "5"}, "longer than A"},
        {{a, a, "--output", out, "--center", "1e308,0"}, "--center: 1e+308 is outside"},
        {{a, still, "--output", out, "--copy", "always"}, "cannot copy B: it is a still picture"},
        {{a, Clip("hevc.mp4"), "--output", out, "--copy", "always"}, "cannot copy B: its codec"},
        {{a, a, "--output", out, "--size", "8192x8192", "--memory-limit", "256M"},
         "more than the memory limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Parsed outside the try: an error thrown by the parser would escape and fail the test, so
        // a caught Failure can only come from PlanJoinJob.
        const Options options = Parse(c.args);
        try {
            PlanJoinJob(options);
            ADD_FAILURE() << "planned";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(out_.Names().empty());
    }
}

// A sequence's dry run names the frames the run then writes, and nothing else.
TEST(SequencePlan, TheRunWritesTheFramesTheDryRunNames) {
    TempDir out;
    struct Case {
        std::vector<std::string> args;
        std::string plan;
        std::vector<std::string> written;
    };
    // Ranges include both ends and file names carry the frame's own number: 2-4 of 6 gives w_02 to
    // w_04, not w_00 to w_02. Without --range, 5 frames run from 0 to 4.
    const Case cases[] = {
        {{"--output", out / "w_%02d.png", "--frames", "6", "--range", "2-4"},
         "frames 2-4 of 6 at 24 fps, completion 0 to 1\n"
         "input testcard, 32x18, over none\n"
         "output " +
             out / "w_02.png" + " to " + out / "w_04.png" + "\n",
         {"w_02.png", "w_03.png", "w_04.png"}},
        {{"--output", out / "s.mp4", "--frames", "5", "--fps", "10", "--crf", "30", "--background",
          "checker"},
         "frames 0-4 of 5 at 10 fps, completion 0 to 1\n"
         "input testcard, 32x18, over checker\n"
         "output " +
             out / "s.mp4" + ": video, crf 30\n",
         {"s.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"sequence", "--size", "32x18"});
        // Kept as the last argument so that the pop_back below turns the same list into the real
        // run.
        args.push_back("--dry-run");
        const RunResult planned = RunTool(args);
        ASSERT_EQ(planned.exit_code, 0) << planned.err;
        EXPECT_EQ(planned.out, c.plan);
        EXPECT_TRUE(out.Names().empty());
        args.pop_back();
        const RunResult made = RunTool(args);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(out.Names(), c.written);
        // The cases share one folder, and the next dry run expects it empty.
        for (const std::string& name : out.Names()) std::filesystem::remove(out / name);
    }
    // A background that cannot be read fails the plan: ffmpeg, which a
    // video's run starts first, never runs.
    TempDir bin;
    const std::string log = bin / "runs";
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho run >>" << log << "\nexec "
                                  << FindProgram("ffmpeg") << " \"$@\"\n";
    std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
    // bin comes first in PATH, so its ffmpeg is found ahead of the installed one.
    const RunResult bad = RunTool({"sequence", "--size", "32x18", "--output", out / "b.mp4",
                                   "--background", out / "missing.png"},
                                  {"PATH=" + bin.path().string() + ":" + std::getenv("PATH")});
    EXPECT_EQ(bad.exit_code, 2) << bad.err;
    EXPECT_NE(bad.err.find("--background"), std::string::npos) << bad.err;
    // The script creates the log on its first start, so a missing log shows that it was never run.
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_TRUE(out.Names().empty());
}

}  // namespace
}  // namespace dravelin::tool::test
