/*
 * Checks the path from a background's text to the finished picture: ParseBackground reads the
 * text, LoadBackground makes a Background for a given size, and OverBackground lays a picture over
 * it. The last test asks FileDepthFor which sample depth a file name gets for a given render
 * depth. The tests share only kLimit, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "tool/base/Failure.h"
#include "tool/composite/Background.h"
#include "tool/imageio/ImageFiles.h"
#include "tool/session/BackgroundFile.h"

namespace dravelin::tool {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 30;

TEST(LoadBackground, WordsAndColours) {
    struct Case {
        const char* text;
        Background::Kind kind;
        float rgba[4];
    };
    // Three hex digits stand for doubled ones, so #f00 is full red; a fourth pair is alpha, where
    // 33 is 51 and 51 / 255 gives 0.2.
    const Case cases[] = {
        {"none", Background::Kind::kNone, {0, 0, 0, 0}},
        {"Checker", Background::Kind::kChecker, {0, 0, 0, 0}},
        {"white", Background::Kind::kColor, {1, 1, 1, 1}},
        {"#f00", Background::Kind::kColor, {1, 0, 0, 1}},
        {"#0000FF", Background::Kind::kColor, {0, 0, 1, 1}},
        {"#00FF0033", Background::Kind::kColor, {0, 1, 0, 0.2f}},
    };
    for (const Case& c : cases) {
        const Background bg = LoadBackground(ParseBackground(c.text), 4, 4, kLimit);
        EXPECT_EQ(bg.kind, c.kind) << c.text;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(bg.color[i], c.rgba[i]) << c.text;
    }
    // Parsing and loading both sit inside the expectation, so either step may be the one that
    // refuses the text.
    for (const char* bad : {"#12345", "#GG0000", "purple-ish", ""}) {
        EXPECT_THROW(LoadBackground(ParseBackground(bad), 4, 4, kLimit), Failure) << bad;
    }
}

TEST(Composite, StraightAlphaOverAColour) {
    Picture p(3, 1, FileDepth::k8);
    const float px[12] = {255, 0, 0, 128, 0, 255, 0, 0, 10, 20, 30, 255};
    std::copy(px, px + 12, p.rgba.begin());
    const Picture out = OverBackground(p, LoadBackground(ParseBackground("#0000FF"), 3, 1, kLimit));
    // Samples go in as 0 to 255 and come out as 0 to 1: the first pixel keeps 0.502 of its red and
    // lets 0.498 of the blue through.
    const float a = 128.0f / 255.0f;
    const float expected[12] = {
        a,           0,           1 - a,       1,  // half red over blue
        0,           0,           1,           1,  // transparent shows the colour only
        10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(out.rgba[i], expected[i], 1e-6) << i;
}

TEST(FileDepthFor, EachFormatKeepsWhatItCanHold) {
    struct Case {
        const char* path;
        FileDepth render, file;
    };
    // The extension can lower the depth (float to 16 bits for PNG) or raise it (8 bits to float
    // for EXR), and its case doesn't matter.
    const Case cases[] = {
        {"a.png", FileDepth::k8, FileDepth::k8},
        {"a.png", FileDepth::k16, FileDepth::k16},
        {"a.png", FileDepth::kFloat, FileDepth::k16},
        {"a.tif", FileDepth::kFloat, FileDepth::kFloat},
        {"a.TIFF", FileDepth::k16, FileDepth::k16},
        {"a.exr", FileDepth::k8, FileDepth::kFloat},
        {"a.jpg", FileDepth::k16, FileDepth::k8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileDepthFor(c.path, c.render), c.file)
            << c.path << " for " << FileDepthName(c.render);
    }
}

}  // namespace
}  // namespace dravelin::tool
