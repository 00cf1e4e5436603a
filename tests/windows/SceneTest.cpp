// The Windows DLL under Wine renders every scene of the table to the same
// bytes as the Linux library did in the native build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/TestHost.h"
#include "tests/windows/Scenes.h"

namespace dravelin::test {
namespace {

using scenes::Scene;

// A non-empty environment variable wins over the path fixed at build time, so an empty one counts
// as unset.
std::string ReferencePath() {
    if (const char* env = std::getenv("DRAVELIN_NATIVE_SCENES"); env != nullptr && *env != '\0') {
        return env;
    }
    return DRAVELIN_NATIVE_SCENES;
}

// The file is read once per process. If reading throws, the static stays uninitialised and the
// next call tries again.
const scenes::Outputs& Reference() {
    static const scenes::Outputs outputs = scenes::ReadOutputs(ReferencePath());
    return outputs;
}

class SceneTest : public ::testing::TestWithParam<Scene> {};

TEST_P(SceneTest, PixelsEqualTheLinuxBuild) {
    const Scene& scene = GetParam();
    const scenes::Outputs* reference = nullptr;
    try {
        reference = &Reference();
    } catch (const std::exception& e) {
        FAIL() << e.what() << " (the native build writes it: make build)";
    }
    const auto native = reference->find(scene.name);
    ASSERT_NE(native, reference->end())
        << "the reference file " << ReferencePath() << " has no scene " << scene.name;
    const std::vector<unsigned char> windows = scenes::Render(SharedHost(), scene);
    // Fatal, because the loop below uses one index for both buffers.
    ASSERT_EQ(windows.size(), native->second.size());
    const size_t pixel = minihost::PixelBytes(scene.depth);
    // The 96 repeats kWidth in Scenes.cpp and has to change with it, or the reported coordinates
    // are wrong.
    const int32_t width = 96 / scene.downsample;
    size_t differing = 0;
    size_t first = windows.size();
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] != native->second[i]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    // The message is evaluated only on failure, when first is a valid index. With 4-byte pixels
    // and width 96, byte 1000 is pixel 250, reported as (58, 2).
    EXPECT_EQ(differing, 0u) << "first difference at pixel (" << (first / pixel) % width << ", "
                             << (first / pixel) / width << "), byte " << first % pixel
                             << ": Windows " << int(windows[first]) << ", Linux "
                             << int(native->second[first]);
}

TEST(SceneTableTest, ReferenceHoldsExactlyTheTablesScenes) {
    const scenes::Outputs& reference = Reference();
    // Equal sizes plus every name present make the two sets equal. Two scenes sharing a name would
    // collapse in the map and fail here.
    EXPECT_EQ(reference.size(), scenes::Table().size());
    for (const Scene& scene : scenes::Table()) {
        EXPECT_EQ(reference.count(scene.name), 1u) << scene.name;
    }
}

// Scene names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, SceneTest, ::testing::ValuesIn(scenes::Table()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace dravelin::test
