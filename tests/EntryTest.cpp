// The command entry point, driven through MainEntry as the host drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "entry/Identity.h"
#include "entry/Version.h"
#include "minihost/testing/Probe.h"
#include "tests/support/TestHost.h"

namespace dravelin::test {
namespace {

using minihost::Instance;
using minihost::RenderSettings;
using minihost::World;
using minihost::testing::CallStats;
using minihost::testing::FaultPlan;

#if defined(_WIN32)
// Part of the expected second line, so the text under test depends on the platform of the build.
constexpr const char* kPlatform = "Win x64";
#else
constexpr const char* kPlatform = "Linux x64";
#endif

// Five lines - family, name and version, copyright, an empty line, the
// description - then whatever the host had written, cut at 255 characters.
std::string ExpectedAbout(const std::string& old) {
    const std::string lines[] = {
        "Ombrelle 1.8.9",
        "Quav Dravelin, v" + std::to_string(DRAVELIN_VERSION_MAJOR) + "." +
            std::to_string(DRAVELIN_VERSION_MINOR) + "  (" + kPlatform + ")",
        "Copyright 2026 the Ombrelle effects team.", "", "Radially warps the layer off."};
    std::string text = lines[0];
    // The separator goes before each line but the first, so the old text follows the description
    // directly. The empty fourth line shows as two carriage returns in a row.
    for (size_t i = 1; i < std::size(lines); ++i) text += "\r" + lines[i];
    // 255 characters leave the last of the 256 bytes for the terminator.
    return (text + old).substr(0, 255);
}

struct AboutCase {
    const char* label;
    std::string old;  // what return_msg holds before
    bool terminated;  // false: all 256 bytes are text
};

void PrintTo(const AboutCase& c, std::ostream* os) { *os << c.label; }

class AboutTest : public ::testing::TestWithParam<AboutCase> {};

TEST_P(AboutTest, WritesTheTextByteForByte) {
    const AboutCase& c = GetParam();
    PF_OutData out;
    // A nonzero fill reveals fields that were cleared by mistake, and a message that was written
    // without its terminator.
    std::memset(&out, 0x5A, sizeof out);
    std::memcpy(out.return_msg, c.old.data(), std::min<size_t>(c.old.size(), 256));
    if (c.terminated) {
        // Needs an old text of at most 255 characters; the longest terminated case puts its zero
        // into the very last byte.
        out.return_msg[c.old.size()] = '\0';
    }
    const PF_OutData before = out;
    Instance inst;
    CallStats stats;
    ASSERT_EQ(SharedHost().About(inst, &out, &stats), PF_Err_NONE);

    // At most 255 characters of an unterminated old text are read.
    const std::string old = c.terminated ? c.old : c.old.substr(0, 255);
    const std::string expected = ExpectedAbout(old);
    EXPECT_EQ(std::string(out.return_msg), expected);
    EXPECT_EQ(stats.sprintfs, 2);
    // Nothing but the message changes.
    EXPECT_EQ(out.my_version, before.my_version);
    EXPECT_EQ(out.out_flags, before.out_flags);
    EXPECT_EQ(out.num_params, before.num_params);
}

// The third case fills the buffer exactly, 255 characters and the terminator; the fourth has no
// terminator within the 256 bytes.
INSTANTIATE_TEST_SUITE_P(
    OldMessages, AboutTest,
    ::testing::Values(AboutCase{"Empty", "", true}, AboutCase{"Short", " (host note)", true},
                      AboutCase{"FillsTheRest", std::string(300, 'q').substr(0, 255), true},
                      AboutCase{"Unterminated", std::string(256, 'u'), false}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(GlobalSetupTest, OrsVersionAndFlagsIntoWhatTheHostPutThere) {
    // With 0 alone, a plain assignment would pass as well. The other values must survive:
    // 0x00400004 has to end as out_flags 0x02400044.
    const int32_t host_bits[] = {0, 0x1, static_cast<int32_t>(0x80000000u), 0x00400004};
    for (int32_t bits : host_bits) {
        PF_OutData out{};
        // ORing into all ones would leave all ones, so the parts checked below show that the
        // version is replaced, unlike the flags.
        out.my_version = 0xFFFFFFFFu;
        out.out_flags = bits;
        out.out_flags2 = bits;
        // An arbitrary count that global setup has to leave alone.
        out.num_params = 77;
        Instance inst;
        ASSERT_EQ(
            SharedHost().Call(PF_Cmd_GLOBAL_SETUP, inst, RenderSettings{}, &out, nullptr, nullptr),
            PF_Err_NONE);
        const identity::VersionParts version = identity::UnpackVersion(out.my_version);
        EXPECT_EQ(version.major, uint32_t{DRAVELIN_VERSION_MAJOR});
        EXPECT_EQ(version.minor, uint32_t{DRAVELIN_VERSION_MINOR});
        EXPECT_EQ(version.fix, uint32_t{DRAVELIN_VERSION_PATCH});
        EXPECT_EQ(version.stage, identity::kStageRelease);
        EXPECT_EQ(version.build, 0u);
        EXPECT_EQ(out.out_flags, bits | 0x02000040);
        EXPECT_EQ(out.out_flags2, bits | 0x08000000);
        EXPECT_EQ(out.num_params, 77);
    }
}

TEST(RoutingTest, OtherCommandsReadAndWriteNothing) {
    // Leaves out 0, 1, 4 and 11, which are About, global setup, parameter setup and render, and
    // adds negative and very large values.
    const PF_Cmd commands[] = {-1000, -1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 40, 0x7FFFFFFF};
    Instance inst = SetUpInstance();
    World in(4, 4, minihost::Depth::k8), out_world(4, 4, minihost::Depth::k8);
    in.FillBytes(0x11);
    out_world.FillBytes(0x22);
    for (PF_Cmd cmd : commands) {
        PF_OutData out;
        std::memset(&out, 0xA5, sizeof out);
        PF_OutData before = out;
        CallStats stats;
        EXPECT_EQ(SharedHost().Call(cmd, inst, RenderSettings{}, &out, &in, &out_world, &stats),
                  PF_Err_NONE)
            << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << cmd;
        // The counters do not go below zero, so a sum of 0 means that each of them is 0.
        EXPECT_EQ(stats.checkouts + stats.add_params + stats.sprintfs + stats.TotalAcquired(), 0)
            << cmd;
        // 4 by 4 pixels of 4 bytes each, still holding the fill.
        EXPECT_EQ(out_world.Bytes(), std::vector<unsigned char>(4 * 4 * 4, 0x22)) << cmd;
    }
}

// Every exception becomes a host error code: allocation failure 4, a thrown
// error code unchanged, anything else 516.
struct GuardCase {
    const char* label;
    FaultPlan::Throw kind;
    // Used only by the ErrorCode kind; the other rows leave it at 0.
    PF_Err code;
    PF_Err expected;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.label; }

class GuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardTest, TurnsExceptionsIntoCodes) {
    const GuardCase& c = GetParam();
    FaultPlan faults;
    // The exception starts in the host's add_param callback and has to be caught before it gets
    // back to the host through the entry point.
    faults.add_param_throws = c.kind;
    faults.thrown_code = c.code;
    Instance inst;
    inst.faults = &faults;
    PF_OutData out{};
    out.num_params = -5;
    EXPECT_EQ(
        SharedHost().Call(PF_Cmd_PARAMS_SETUP, inst, RenderSettings{}, &out, nullptr, nullptr),
        c.expected);
    // The count must not be reported when adding a parameter failed, so the odd starting value
    // stays.
    EXPECT_EQ(out.num_params, -5);
}

// 1234 matches neither fixed code, which proves that a thrown code is passed on. 516 on its own
// could not be told from the fallback.
INSTANTIATE_TEST_SUITE_P(
    Paths, GuardTest,
    ::testing::Values(GuardCase{"BadAlloc", FaultPlan::Throw::BadAlloc, 0, 4},
                      GuardCase{"ErrorCode", FaultPlan::Throw::ErrorCode, 1234, 1234},
                      GuardCase{"ErrorCode516", FaultPlan::Throw::ErrorCode, 516, 516},
                      GuardCase{"Other", FaultPlan::Throw::Other, 0, 516}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(GuardTest, RenderWithoutBasicSuiteReturns516AndLeavesOutputUntouched) {
    Instance inst = SetUpInstance();
    // Completion 0.5 would need the iterate suite, so neither a copy nor a clear can hide the
    // failure.
    SetParams(inst, 0.5, 2, 2, false);
    FaultPlan faults;
    faults.no_basic_suite = true;
    inst.faults = &faults;
    World in(4, 4, minihost::Depth::k8), out(4, 4, minihost::Depth::k8);
    in.FillBytes(0xFF);
    out.FillBytes(0x33);
    CallStats stats;
    EXPECT_EQ(SharedHost().Render(inst, RenderSettings{}, in, out, &stats), 516);
    EXPECT_EQ(out.Bytes(), std::vector<unsigned char>(64, 0x33));
    // The render gives up before it checks out a parameter or calls the host to write.
    EXPECT_EQ(stats.checkouts, 0);
    EXPECT_EQ(stats.copies + stats.fills + stats.iterates, 0);
}

TEST(GuardTest, RenderWithoutParameterArrayReturns516) {
    World out(2, 2, minihost::Depth::k8);
    PF_OutData od{};
    PF_InData in{};
    // Calls the entry point directly, with null for the parameter array and a zeroed PF_InData, so
    // none of the host's usual call setup takes part.
    EXPECT_EQ(SharedHost().main_entry()(PF_Cmd_RENDER, &in, &od, nullptr, out.get(), nullptr), 516);
}

}  // namespace
}  // namespace dravelin::test
