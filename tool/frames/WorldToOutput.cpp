/*
 * Turns a rendered world into a picture or into an encoder's bytes, row by row on the pool. Both
 * ways pass through OutputRow, which reads the row at the file depth, resets the world's row if
 * asked and blends in the background. The byte forms then hand the same floats to a row function
 * that rescales them, keeps or flattens alpha and packs them. Each row is written to its own place
 * in the target, so pieces may finish in any order.
 */
#include "tool/frames/WorldToOutput.h"

#include <array>
#include <cmath>
#include <vector>

#include "pixel/Limits.h"
#include "pixel/Over.h"
#include "pixel/Scales.h"

namespace dravelin::tool {

namespace {

// Row y at the render's file depth, over the background when there is one.
void OutputRow(minihost::World& world, int32_t y, const FrameOutput& output, float* rgba) {
    ReadWorldRow(world, y, output.samples, rgba);
    if (output.clear) {
        // The row is already copied into rgba, so the world's own can go; a reset before the read
        // would wipe the frame.
        world.ResetRow(y);
    }
    const Background& bg = *output.background;
    if (bg.kind == Background::Kind::kNone) return;
    const size_t n = static_cast<size_t>(world.width()) * 4;
    const uint32_t scale = FullScale(output.samples);
    // The blend takes floats at scale 0, so integer samples are brought there and back. At float
    // depth the scale is already 0 and both conversions return at once.
    ConvertSamples(rgba, n, scale, 0);
    OverBackgroundRow(rgba, y, world.width(), world.height(), bg);
    ConvertSamples(rgba, n, 0, scale);
}

// 8-bit colour c of alpha a over black, looked up instead of worked out per
// sample.
const std::array<std::array<uint8_t, 256>, 256>& OverBlack() {
    // Built once by the first thread to arrive, while others wait, and only read after that. Alpha
    // is the first index: colour 200 at alpha 128 is t[128][200].
    static const auto table = [] {
        std::array<std::array<uint8_t, 256>, 256> t{};
        for (int a = 0; a < 256; ++a) {
            for (int c = 0; c < 256; ++c) {
                t[a][c] = pixel::OverBlack<pixel::kFull8>(static_cast<uint8_t>(c),
                                                          static_cast<uint8_t>(a));
            }
        }
        return t;
    }();
    return table;
}

// Spends the row: rgba is rescaled in place to 0..255, so that its values can be cast to bytes and
// used as table indices.
void EncoderRow(float* rgba, int32_t width, FileDepth samples, bool keeps_alpha, uint8_t* out) {
    ConvertSamples(rgba, static_cast<size_t>(width) * 4, FullScale(samples), pixel::kFull8);
    const auto& over_black = OverBlack();
    for (int32_t x = 0; x < width; ++x, rgba += 4, out += 4) {
        const auto a = static_cast<uint8_t>(rgba[3]);
        for (int c = 0; c < 3; ++c) {
            const auto v = static_cast<uint8_t>(rgba[c]);
            out[c] = keeps_alpha ? v : over_black[a][v];
        }
        out[3] = keeps_alpha ? a : static_cast<uint8_t>(pixel::kFull8);
    }
}

// The same at 16 bits, little-endian.
void EncoderRow16(float* rgba, int32_t width, FileDepth samples, bool keeps_alpha, uint8_t* out) {
    ConvertSamples(rgba, static_cast<size_t>(width) * 4, FullScale(samples), pixel::kFileFull16);
    for (int32_t x = 0; x < width; ++x, rgba += 4, out += 8) {
        const auto a = static_cast<uint16_t>(rgba[3]);
        for (int c = 0; c < 4; ++c) {
            auto sample = static_cast<uint16_t>(rgba[c]);
            if (!keeps_alpha) {
                sample = c == 3 ? static_cast<uint16_t>(pixel::kFileFull16)
                                : pixel::OverBlack<pixel::kFileFull16>(sample, a);
            }
            // Splitting by shifts gives the same order on any machine: 0x1234 is stored as 0x34,
            // 0x12.
            out[2 * c] = static_cast<uint8_t>(sample & 0xff);
            out[2 * c + 1] = static_cast<uint8_t>(sample >> 8);
        }
    }
}

// kPixelBytes must be what Row writes per pixel, since it sets where each row starts in into.
template <int kPixelBytes, void (*Row)(float*, int32_t, FileDepth, bool, uint8_t*)>
void EncoderBytes(minihost::World& world, const FrameOutput& output, bool keeps_alpha,
                  uint8_t* into, minihost::ThreadPool& pool) {
    const size_t floats = static_cast<size_t>(world.width()) * 4;
    const size_t row_bytes = static_cast<size_t>(world.width()) * kPixelBytes;
    pool.ForEachPiece(world.height(), pixel::kRowsPerPiece, [&](int32_t begin, int32_t end) {
        // One row of floats per thread, kept for the next frames.
        thread_local std::vector<float> row;
        // The thread may last have served a world of another width. Old values do not matter, as
        // OutputRow fills the whole row.
        row.resize(floats);
        for (int32_t y = begin; y < end; ++y) {
            OutputRow(world, y, output, row.data());
            Row(row.data(), world.width(), output.samples, keeps_alpha,
                into + row_bytes * static_cast<size_t>(y));
        }
    });
}

}  // namespace

void WorldToPicture(minihost::World& world, const FrameOutput& output, Picture& into,
                    minihost::ThreadPool& pool) {
    if (into.width != world.width() || into.height != world.height() ||
        into.samples != output.samples) {
        into = Picture(world.width(), world.height(), output.samples);
    }
    pool.ForEachPiece(world.height(), pixel::kRowsPerPiece, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) OutputRow(world, y, output, into.pixel(0, y));
    });
}

void WorldToBytes(minihost::World& world, const FrameOutput& output, bool keeps_alpha,
                  uint8_t* into, minihost::ThreadPool& pool) {
    EncoderBytes<4, EncoderRow>(world, output, keeps_alpha, into, pool);
}

void WorldToBytes16(minihost::World& world, const FrameOutput& output, bool keeps_alpha,
                    uint8_t* into, minihost::ThreadPool& pool) {
    EncoderBytes<8, EncoderRow16>(world, output, keeps_alpha, into, pool);
}

}  // namespace dravelin::tool
