// The tool's outputs pinned by hashes: every depth over every kind of
// background into every file format, and the raw frames the tool feeds ffmpeg
// (caught by the stand-in ffmpeg of fake-ffmpeg/). A conversion, composite or
// pipeline change that moves a single sample shows up here; a deliberate change
// of pixels updates the table from the hashes the failures print.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/Fnv1a.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

using dravelin::test::Fnv1a;

// The samples as stored, so that a file's metadata (a TIFF's date) does not count.
uint64_t PixelHash(const std::string& path) {
    const RawImage img = ReadRaw(path);
    const int header[3] = {img.width, img.height, img.channels};
    return Fnv1a(img.values.data(), img.values.size() * sizeof(double),
                 Fnv1a(header, sizeof header));
}

uint64_t FileHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    return Fnv1a(bytes.data(), bytes.size());
}

struct Job {
    std::vector<std::string> args;  // "@" stands for the test's folder
    uint64_t hash;
};

// The input has straight alpha between 0 and 1 at 16 bits; the background
// file is smaller than the frame, so it is scaled.
class OutputHash : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        Run({"render", "--size", "97x55", "--completion", "35%", "--depth", "16", "--output",
             *dir_ / "in16.png"});
        Run({"render", "--size", "40x30", "--center", "10%,80%", "--completion", "20%", "--output",
             *dir_ / "under.png"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static void Run(const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
        std::vector<std::string> full;
        for (std::string a : args) {
            if (const size_t at = a.find('@'); at != std::string::npos) {
                a.replace(at, 1, dir_->path().string());
            }
            full.push_back(a);
        }
        const RunResult r = RunTool(full, env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    static TempDir* dir_;
};

TempDir* OutputHash::dir_ = nullptr;

// clang-format off
const Job kImages[] = {
    {{"--depth", "8", "--background", "none", "--output", "@/o.png"}, 0x75db534a94fe0d94},
    {{"--depth", "8", "--background", "checker", "--output", "@/o.tif"}, 0x3d84df8b530e6d2f},
    {{"--depth", "8", "--background", "#336699cc", "--output", "@/o.exr"}, 0x1e1dbfff4c65c60e},
    {{"--depth", "8", "--background", "@/under.png", "--output", "@/o.jpg"}, 0x49ec1deda46865ec},
    {{"--depth", "16", "--background", "none", "--output", "@/o.tif"}, 0x9640c82559224749},
    {{"--depth", "16", "--background", "checker", "--output", "@/o.png"}, 0x49a67df51fde3d84},
    {{"--depth", "16", "--background", "#336699cc", "--output", "@/o.jpg"}, 0x72d3fa68d49c9163},
    {{"--depth", "16", "--background", "@/under.png", "--output", "@/o.exr"}, 0xdf7bd665c53bf6af},
    {{"--depth", "float", "--background", "none", "--output", "@/o.exr"}, 0x2a9dd0f2314d8074},
    {{"--depth", "float", "--background", "checker", "--output", "@/o.jpg"}, 0x25fac096049a4b08},
    {{"--depth", "float", "--background", "#336699cc", "--output", "@/o.png"}, 0xdc5e948c512781b0},
    {{"--depth", "float", "--background", "@/under.png", "--output", "@/o.tif"}, 0xccf778f3e3932e6a},
    {{"--depth", "float", "--background", "none", "--output", "@/o.tif"}, 0x2a9dd0f2314d8074},
    {{"--downsample", "2,3", "--pixel-aspect", "1.5", "--quality", "low", "--output", "@/o.png"}, 0x84b1b2f2d9482412},
};
// Videos: .mov keeps alpha, .mp4 gets the picture over black.
const Job kVideos[] = {
    {{"--depth", "8", "--background", "none", "--output", "@/v.mov"}, 0x95ae9bb0a3e134c5},
    {{"--depth", "8", "--background", "none", "--output", "@/v.mp4"}, 0xe34dd3a543d616d7},
    {{"--depth", "16", "--background", "none", "--output", "@/v.mov"}, 0xa5a77e9e0300dce0},
    {{"--depth", "16", "--background", "checker", "--output", "@/v.mp4"}, 0x775b46b8ed85f899},
    {{"--depth", "float", "--background", "none", "--output", "@/v.mp4"}, 0xaa429bd98ee5f77b},
    {{"--depth", "float", "--background", "@/under.png", "--output", "@/v.mov"}, 0x67ca5303bb7bc6d5},
};
// clang-format on

std::string Describe(const Job& job) {
    std::string s;
    for (const std::string& a : job.args) s += a + " ";
    return s;
}

std::string Hex(uint64_t h) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(h));
    return text;
}

TEST_F(OutputHash, RendersOfEveryDepthBackgroundAndFormatKeepTheirSamples) {
    for (const Job& job : kImages) {
        std::vector<std::string> args = {"render", "--input",  "@/in16.png", "--completion",
                                         "45%",    "--center", "30%,60%"};
        args.insert(args.end(), job.args.begin(), job.args.end());
        Run(args);
        std::string out = job.args.back();
        out.replace(0, 1, dir_->path().string());
        EXPECT_EQ(Hex(PixelHash(out)), Hex(job.hash)) << Describe(job);
    }
}

TEST_F(OutputHash, FramesFedToTheEncoderKeepTheirBytes) {
    for (const Job& job : kVideos) {
        std::vector<std::string> args = {"sequence", "--input",  "@/in16.png", "--frames",
                                         "5",        "--center", "20%,70%"};
        args.insert(args.end(), job.args.begin(), job.args.end());
        Run(args, {"PATH=" DRAVELIN_FAKE_FFMPEG_DIR ":/usr/bin:/bin", "FAKE_FFMPEG=save"});
        std::string out = job.args.back();
        out.replace(0, 1, dir_->path().string());
        EXPECT_EQ(Hex(FileHash(out)), Hex(job.hash)) << Describe(job);
    }
}

// Frames larger than the encoder's pipe reach it without a copy; an encoder
// that reads slowly must still get every byte as rendered, though the tool
// renders later frames meanwhile.
TEST_F(OutputHash, FramesLargerThanThePipeReachASlowEncoderIntact) {
    const std::vector<std::string> job = {"sequence", "--size", "640x480",
                                          "--frames", "8",      "--output"};
    std::vector<std::string> fast = job, slow = job;
    fast.push_back("@/fast.mp4");
    slow.push_back("@/slow.mp4");
    Run(fast, {"PATH=" DRAVELIN_FAKE_FFMPEG_DIR ":/usr/bin:/bin", "FAKE_FFMPEG=save"});
    Run(slow, {"PATH=" DRAVELIN_FAKE_FFMPEG_DIR ":/usr/bin:/bin", "FAKE_FFMPEG=slow"});
    EXPECT_EQ(std::filesystem::file_size(*dir_ / "slow.mp4"), size_t{640 * 480 * 4 * 8});
    EXPECT_EQ(Hex(FileHash(*dir_ / "slow.mp4")), Hex(FileHash(*dir_ / "fast.mp4")));
}

// A sheet's tiles render at the host's downsample that keeps them at least
// tile-sized (12 and 2 here), then are scaled to the tile.
TEST_F(OutputHash, SheetsKeepTheirSamples) {
    const Job sheets[] = {
        {{"--size", "400x240", "--tile", "32", "--output", "@/s1.png"}, 0xaae3fec5c4cb6f35},
        {{"--input", "@/in16.png", "--tile", "40", "--background", "@/under.png", "--output",
          "@/s2.png"},
         0x24d53ce6c524b9f0},
    };
    for (const Job& job : sheets) {
        std::vector<std::string> args = {"sheet", "--center", "30%,60%"};
        args.insert(args.end(), job.args.begin(), job.args.end());
        Run(args);
        std::string out = job.args.back();
        out.replace(0, 1, dir_->path().string());
        EXPECT_EQ(Hex(PixelHash(out)), Hex(job.hash)) << Describe(job);
    }
}

TEST_F(OutputHash, NumberedFramesAreThoseOfOneRender) {
    Run({"sequence", "--input", "@/in16.png", "--frames", "4", "--background", "checker",
         "--output", "@/f_%d.png"});
    for (int f = 0; f < 4; ++f) {
        const std::string one = *dir_ / ("one_" + std::to_string(f) + ".png");
        Run({"sequence", "--input", "@/in16.png", "--frames", "4", "--background", "checker",
             "--range", std::to_string(f) + "-" + std::to_string(f), "--threads", "1", "--output",
             "@/one_%d.png"});
        EXPECT_EQ(PixelHash(*dir_ / ("f_" + std::to_string(f) + ".png")), PixelHash(one)) << f;
    }
}

}  // namespace
}  // namespace dravelin::tool::test
