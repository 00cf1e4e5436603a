// Bad input: one line on stderr, a non-zero exit and no file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

// One row of the table further down. FailsWithOneLineAndLeavesNothing fills in the folder, runs
// the tool with args and env, and holds what comes back against message and exit_code; what only
// names the test.
struct BadRun {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test's folder
    // Matched as a substring anywhere in stderr, so a row can leave out what differs between runs,
    // such as the folder's path.
    std::string message;            // part of the one line
    // The rows expect 2 where the command line is turned down, a --background that cannot be used
    // included, and 1 where the input, the output, a library, the effect or ffmpeg fails.
    int exit_code;
    // NAME=value entries for the tool's environment. The default lets most rows end at exit_code;
    // the ffmpeg rows use it to swap PATH or TMPDIR.
    std::vector<std::string> env = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadRun's namespace.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const BadRun& c, std::ostream* os) { *os << c.what; }

// Puts the folder's path in place of the '@'. With the folder at /tmp/x, "@/frames/../corrupt.png"
// becomes /tmp/x/frames/../corrupt.png, the ".." left as it is, which
// OutputIsTheInputSpelledOtherwise depends on. An argument without '@' comes back unchanged.
std::string InFolder(const std::string& arg, const TempDir& dir) {
    std::string s = arg;
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at)) {
        s.replace(at, 1, dir.path().string());
    }
    return s;
}

// A PNG that claims a picture of width x height but holds one empty data
// chunk: 69 bytes that a reader trusting the header answers by allocating the
// whole picture before it finds the data missing.
std::string PngHeader(uint32_t width, uint32_t height) {
    // PNG stores its numbers with the high byte first: 12000 is 0x2EE0 and becomes 00 00 2E E0.
    // The braces build the string from four chars, so the zero bytes stay in it.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The body is the four-letter type followed by the data. The checksum covers both but the
    // length counts the data alone, hence the 4 taken off: "IEND" gives length 0. A body shorter
    // than 4 bytes would wrap the length around.
    auto chunk = [&](const std::string& body) {
        // The CRC-32 that PNG prescribes, one bit at a time: it starts from all ones and is
        // inverted at the end. It has to be right, or a reader could reject the file for its
        // checksum and never come to judge the size.
        uint32_t crc = 0xFFFFFFFFu;
        // Taken as unsigned, because a byte such as 0x9c in a signed char would be extended with
        // ones and spoil the upper 24 bits of crc.
        for (unsigned char c : body) {
            crc ^= c;
            // When the low bit is 1, 0 - 1 wraps to all ones and lets the whole polynomial
            // through; when it is 0 the mask is 0 and the step is a plain shift.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return be32(static_cast<uint32_t>(body.size() - 4)) + body + be32(~crc);
    };
    // The two literals with \0 in them carry their lengths, 5 and 8, since a string made from the
    // bare literal would end at the first zero. The signature has no zero byte and needs none.
    // Each chunk adds 12 bytes to its data: length, type and checksum.
    return "\x89PNG\r\n\x1a\n" +
           chunk("IHDR" + be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5)) +
           chunk("IDAT" + std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) + chunk("IEND");
}

// With the prefix below, the table's tests register as Tool/BadInput, apart from the plain TESTs
// of suite BadInput further down. GoogleTest does not let one suite mix fixture classes.
class BadInput : public testing::TestWithParam<BadRun> {};

// Each row gets a fresh folder with the same traps laid in it, whichever of them it uses, so a new
// row can point at one without further set-up. f_0002.png is there to collide with a frame of the
// pattern f_%04d.png.
TEST_P(BadInput, FailsWithOneLineAndLeavesNothing) {
    const BadRun& c = GetParam();
    TempDir dir;
    { std::ofstream(dir / "corrupt.png") << "\x89PNG\r\n\x1a\n this is not a picture"; }
    { std::ofstream(dir / "vast.png", std::ios::binary) << PngHeader(12000, 12000); }
    { std::ofstream(dir / "wide.png", std::ios::binary) << PngHeader(40000, 10); }
    { std::ofstream(dir / "f_0002.png", std::ios::binary) << PngHeader(8, 8); }
    // Nothing ever writes to this pipe, so a tool that simply opened it for reading would block.
    // The rows that name it pass only if the file's type is looked at first.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    // Serves twice: as an input that is a folder, and as an empty target for numbered frames.
    std::filesystem::create_directory(dir / "frames");
    // Taken once the traps are laid and before the run, so a difference afterwards is the tool's
    // doing.
    const std::vector<std::string> before = dir.Names();

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(InFolder(a, dir));
    const RunResult r = RunTool(args, c.env);

    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // rfind from position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(r.err.rfind("dravelin: ", 0), 0u) << r.err;
    // Counts raw newlines, so a path holding one, as in EscapeSequenceInAPath, must be quoted with
    // the newline written out or the count would be 2.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // VastPath passes a name of 100000 letters; the bound holds only if long input is shortened
    // when quoted.
    EXPECT_LT(r.err.size(), 400u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Catches half-written outputs and temporary files as well as finished ones.
    EXPECT_EQ(dir.Names(), before);
    // The rows with several frames write into this folder, so it is checked by itself.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "frames"));
}

// Keeps its '@' until InFolder runs, so the rows can share it though each test has its own folder.
// The set-up must not create out.png, or a file left there would go unnoticed.
const std::string kOut = "@/out.png";

// Each what becomes part of a test name, so it must be unique and made of letters, digits and
// underscores. Some expected figures follow from the arguments: 1000000% of a height of 8 is 80000
// pixels; --downsample 2 doubles -32768..32767 to -65536..65534; 252 letters and ".png" make 256
// bytes, one past the limit; four frames are numbered 0 to 3, so the range 2-4 runs over. Both
// memory figures match 64 bytes a pixel in units of 2^30: 12000 x 12000 x 64 gives 8.6.
INSTANTIATE_TEST_SUITE_P(
    Tool, BadInput,
    testing::Values(
        BadRun{"SizeWithInputFile",
               {"render", "--input", "@/corrupt.png", "--size", "8x8", "--output", kOut},
               "--size sets the size of the built-in testcard",
               2},
        BadRun{"MissingInput",
               {"render", "--input", "@/nothing.png", "--output", kOut},
               "does not exist",
               1},
        BadRun{"CorruptInput",
               {"render", "--input", "@/corrupt.png", "--output", kOut},
               "cannot read",
               1},
        BadRun{"InputIsAFolder",
               {"render", "--input", "@/frames", "--output", kOut},
               "is a folder",
               1},
        BadRun{"InputIsADevice",
               {"render", "--input", "/dev/zero", "--output", kOut},
               "input /dev/zero is not a regular file",
               1},
        BadRun{"InputIsAFifo",
               {"render", "--input", "@/fifo.png", "--output", kOut},
               "fifo.png is not a regular file",
               1},
        BadRun{"BackgroundIsAFifo",
               {"render", "--size", "8x8", "--background", "@/fifo.png", "--output", kOut},
               "--background",
               2},
        BadRun{"PictureBeyondTheMemoryLimit",
               {"render", "--input", "@/vast.png", "--memory-limit", "1G", "--output", kOut},
               "vast.png: a 12000x12000 picture needs about 8.6 GB, more than the memory limit "
               "of 1.0 GB (--memory-limit)",
               1},
        BadRun{"PictureBeyondTheLargestLayer",
               {"render", "--input", "@/wide.png", "--output", kOut},
               "wide.png: 40000x10 is larger than the host's largest layer, 32768x32768",
               1},
        BadRun{
            "VideoOfAPictureBeyondTheMemoryLimit",
            {"sequence", "--input", "@/vast.png", "--memory-limit", "1G", "--output", "@/wipe.mp4"},
            "needs about 8.6 GB",
            1},
        BadRun{"SheetBeyondTheMemoryLimit",
               {"sheet", "--tile", "4096", "--memory-limit", "1G", "--output", kOut},
               "out.png: a 50280x5912 picture needs about 17.7 GB, more than the memory limit",
               1},
        BadRun{"MalformedMemoryLimit",
               {"render", "--memory-limit", "lots", "--output", kOut},
               "--memory-limit: 'lots' is not a size",
               2},
        BadRun{"OutputIsTheInput",
               {"render", "--input", "@/corrupt.png", "--output", "@/corrupt.png"},
               "is the input",
               2},
        BadRun{"OutputIsTheInputSpelledOtherwise",
               {"render", "--input", "@/corrupt.png", "--output", "@/frames/../corrupt.png"},
               "is the input",
               2},
        BadRun{"OutputIsTheBackground",
               {"sheet", "--background", "@/corrupt.png", "--output", "@/corrupt.png"},
               "is the input",
               2},
        BadRun{"FrameIsTheInput",
               {"sequence", "--input", "@/f_0002.png", "--frames", "4", "--output", "@/f_%04d.png"},
               "f_0002.png is the input",
               2},
        BadRun{"UnknownOutputFormat",
               {"render", "--size", "8x8", "--output", "@/out.xyz"},
               "unknown output format .xyz",
               2},
        BadRun{"MissingOutputFolder",
               {"render", "--size", "8x8", "--output", "@/no/out.png"},
               "output folder",
               1},
        BadRun{"CompletionAbove",
               {"render", "--completion", "101%", "--output", kOut},
               "outside 0..1",
               2},
        BadRun{"CompletionBelow",
               {"render", "--completion", "-0.1", "--output", kOut},
               "outside 0..1",
               2},
        BadRun{"NoFrames",
               {"sequence", "--frames", "0", "--output", "@/frames/f_%02d.png"},
               "--frames: 0 is outside",
               2},
        BadRun{"RangeBeyondFrames",
               {"sequence", "--frames", "4", "--range", "2-4", "--output", "@/frames/f_%02d.png"},
               "beyond the last frame",
               2},
        BadRun{"PatternWithoutNumber",
               {"sequence", "--output", "@/frames/f.png"},
               "needs a frame number",
               2},
        BadRun{"MalformedCenter",
               {"render", "--center", "10;20", "--output", kOut},
               "not of the form X,Y",
               2},
        BadRun{"CenterOutsideTheHostsRange",
               {"render", "--size", "8x8", "--center", "40000,10", "--output", kOut},
               "--center: 40000 is outside -32768..32767 pixels",
               2},
        BadRun{"CenterPercentageOutsideTheHostsRange",
               {"render", "--size", "100x8", "--downsample", "2", "--center", "50%,1000000%",
                "--output", kOut},
               "--center: 1000000% (80000 pixels) is outside -65536..65534 pixels, the range the "
               "host holds at --downsample 2",
               2},
        BadRun{"MalformedSize",
               {"render", "--size", "640by480", "--output", kOut},
               "not of the form WxH",
               2},
        BadRun{"DownsampleBelowOne",
               {"render", "--downsample", "0", "--output", kOut},
               "must be at least 1",
               2},
        BadRun{"UnknownBackground",
               {"render", "--background", "@/nope.png", "--output", kOut},
               "--background",
               2},
        BadRun{"MissingLibrary",
               {"render", "--lib", "@/Nothing.so", "--output", kOut},
               "cannot load effect library",
               1},
        BadRun{"LibraryWithoutMainEntry",
               {"render", "--size", "8x8", "--lib", DRAVELIN_FAKE_NO_ENTRY_LIB, "--output", kOut},
               "has no MainEntry",
               1},
        BadRun{"FfmpegMissing",
               {"sequence", "--size", "8x8", "--frames", "2", "--output", "@/wipe.mp4"},
               "ffmpeg is not installed",
               1,
               {"PATH=/nonexistent"}},
        BadRun{"TemporaryFolderMissing",
               {"sequence", "--size", "8x8", "--frames", "2", "--output", "@/wipe.mp4"},
               "cannot start ffmpeg: no temporary folder at /nonexistent (TMPDIR)",
               1,
               {"TMPDIR=/nonexistent"}},
        BadRun{"EffectError",
               {"render", "--size", "8x8", "--completion", "0.5", "--lib",
                DRAVELIN_FAKE_FAILING_LIB, "--output", kOut},
               "the effect returned error 4 (out of memory) while rendering",
               1},
        BadRun{"EffectErrorInSequence",
               {"sequence", "--size", "8x8", "--frames", "5", "--lib", DRAVELIN_FAKE_FAILING_LIB,
                "--output", "@/frames/f_%02d.png"},
               "error 4 (out of memory)",
               1},
        BadRun{"EffectErrorInVideo",
               {"sequence", "--size", "8x8", "--frames", "5", "--lib", DRAVELIN_FAKE_FAILING_LIB,
                "--output", "@/wipe.mp4"},
               "error 4 (out of memory)",
               1},
        BadRun{"FfmpegFailsMidway",
               {"sequence", "--size", "64x36", "--frames", "30", "--output", "@/wipe.mov"},
               "ffmpeg failed: pipe:0: Invalid data found when processing input",
               1,
               {"PATH=" DRAVELIN_FAKE_FFMPEG_DIR ":/usr/bin:/bin", "FAKE_FFMPEG=fail"}},
        BadRun{"UnknownOption",
               {"render", "--colour", "red", "--output", kOut},
               "unknown option '--colour'",
               2},
        BadRun{"UnknownCommand", {"paint"}, "unknown command 'paint'", 2},
        // What the line quotes of its input reaches the terminal written out.
        BadRun{"EscapeSequenceInAPath",
               {"render", "--input", "@/\x1b]0;title\x07\nnext.png", "--output", kOut},
               "/\\x1b]0;title\\x07\\nnext.png does not exist",
               1},
        BadRun{"VastPath",
               {"render", "--size", "8x8", "--output", "@/" + std::string(100000, 'd') + "/o.png"},
               "ddd[... ",
               1},
        BadRun{"VastNumber",
               {"render", "--size", "8x8", "--center", "1e308,4", "--output", kOut},
               "--center: 1e+308 is outside -32768..32767 pixels",
               2},
        BadRun{"FolderThatTakesNoFile",
               {"render", "--size", "8x8", "--output", "/proc/o.png"},
               "cannot write /proc/o.png: No such file or directory",
               1},
        BadRun{"OutputNameBeyondTheFoldersLimit",
               {"render", "--size", "8x8", "--output", "@/" + std::string(252, 'o') + ".png"},
               "oooo.png: its name is longer than 255 bytes",
               1}),
    [](const testing::TestParamInfo<BadRun>& test) { return test.param.what; });

// Root reads every file, and CI runs as root: there the tool runs as nobody
// (setpriv, util-linux), from copies that nobody may run, since the build
// folder may lie where nobody cannot reach it.
// The temporary name beside an output fits where the output's own name does.
TEST(Output, NamesUpToTheFoldersLimitAreWritten) {
    // 255 is the longest name accepted; the table's OutputNameBeyondTheFoldersLimit tries 256. At
    // that length a temporary name made by adding to the output's own would no longer fit.
    for (const size_t bytes : {241u, 255u}) {
        TempDir dir;
        const std::string name = std::string(bytes - 4, 'o') + ".png";
        const RunResult r = RunTool({"render", "--size", "8x8", "--output", dir / name});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Comparing the whole listing shows both that the output has its full name and that no
        // temporary file stayed beside it.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
    }
}

// An ordinary user runs the tool directly and meets the refusal; for root, command and env are
// filled in so that the same run happens without root's rights.
TEST(BadInput, UnreadableInput) {
    namespace fs = std::filesystem;
    TempDir dir;
    // Mode 0755, so that another user can pass through the folder and reach the copies in it.
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), open);
    fs::create_directory(dir / "out");
    // Open to everyone, so that an empty folder at the end comes from the unreadable input and not
    // from a user who could not write here. Set apart from the creation, which the umask would
    // narrow.
    fs::permissions(dir / "out", fs::perms::all);
    const std::string in = dir / "locked.png";
    { std::ofstream(in) << "x"; }
    // Comes after the write, since the mode shuts out the file's owner too.
    fs::permissions(in, fs::perms::none);

    std::vector<std::string> command, env;
    // The effective user is the one file permissions are checked against.
    if (geteuid() == 0) {
        const fs::path tool(DRAVELIN_TOOL);
        // The copies land side by side under their own file names, whatever folders they came
        // from. The macros are wrapped in fs::path because the elements of a braced list in a
        // range-for must share one type.
        for (const fs::path& file :
             {tool, tool.parent_path() / "Dravelin.so", fs::path(DRAVELIN_IMAGE_MODULE),
              fs::path(DRAVELIN_TOOL_TSAN_SUPPRESSIONS)}) {
            fs::copy_file(file, dir.path() / file.filename());
        }
        // Changing the user alone would leave root's groups in place, so the group is set and the
        // supplementary ones are cleared. The "--" ends setpriv's own options, so those after the
        // tool's name go to the tool.
        command = {"/usr/bin/setpriv",
                   "--reuid=65534",
                   "--regid=65534",
                   "--clear-groups",
                   "--",
                   dir / tool.filename().string()};
        // Null when the variable is unset, and a std::string must not be built from null, hence
        // the empty string below. Options already set are kept and the suppressions path is added
        // after them; it names the copy, so the file behind DRAVELIN_TOOL_TSAN_SUPPRESSIONS has to
        // be called tsan.supp.
        const char* tsan = std::getenv("TSAN_OPTIONS");
        env = {"TSAN_OPTIONS=" + std::string(tsan != nullptr ? tsan : "") +
               ":suppressions=" + dir / "tsan.supp"};
    }
    const RunResult r =
        RunTool({"render", "--input", in, "--output", dir / "out/out.png"}, env, command);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("cannot read " + in + ": permission denied"), std::string::npos) << r.err;
    // Only this folder is checked, since the one above it also holds the input and, for root, the
    // copies.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The image-file module is loaded only by jobs that touch image files: a
// video of the testcard is made without it, and a job that needs it and
// cannot find it fails in one line.
TEST(BadInput, MissingImageModule) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path tool(DRAVELIN_TOOL);
    // UnreadableInput copies the image module next to the tool as well; leaving it out here is the
    // whole set-up.
    for (const fs::path& file : {tool, tool.parent_path() / "Dravelin.so"}) {
        fs::copy_file(file, dir.path() / file.filename());
    }
    // Runs the copy, since the tool in the build folder could still find its module.
    const std::vector<std::string> command = {dir / tool.filename().string()};

    // Also the control for the second run: it shows that the copied tool and effect library work,
    // so the failure there is down to the module.
    const RunResult video =
        RunTool({"sequence", "--size", "32x24", "--frames", "2", "--output", dir / "wipe.mp4"}, {},
                command);
    EXPECT_EQ(video.exit_code, 0) << video.err;
    EXPECT_TRUE(fs::exists(dir / "wipe.mp4"));

    // No --input is given, so writing the PNG is the only thing here that touches an image file.
    const RunResult image =
        RunTool({"render", "--size", "32x24", "--output", dir / "frame.png"}, {}, command);
    EXPECT_EQ(image.exit_code, 1);
    EXPECT_EQ(image.err.rfind("dravelin: cannot load the image-file module ", 0), 0) << image.err;
    EXPECT_NE(image.err.find("dravelin_images.so"), std::string::npos) << image.err;
    EXPECT_EQ(std::count(image.err.begin(), image.err.end(), '\n'), 1) << image.err;
    EXPECT_FALSE(fs::exists(dir / "frame.png"));
}

}  // namespace
}  // namespace dravelin::tool::test
