// Shared pieces of the tests: the effect library loaded once through the
// stand-in host, as the real host loads it.
#pragma once

#include "minihost/Host.h"
#include "minihost/effect/EffectParams.h"
#include "tests/support/EffectPath.h"

namespace dravelin::test {

// One host for the whole test program, on all hardware threads.
minihost::Host& SharedHost();

// An instance whose parameters were set up by the effect itself.
minihost::Instance SetUpInstance();

// Sets the three parameters to constant values; the centre in layer pixels.
inline void SetParams(minihost::Instance& inst, double completion, double cx, double cy,
                      bool reverse) {
    minihost::SetEffectSettings(inst.params,
                                {.values = {{dravelin::kIdCompletion, {completion}},
                                            {dravelin::kIdCenter, {cx, cy}},
                                            {dravelin::kIdReverse, {reverse ? 1.0 : 0.0}}}});
}

// Sets a pixel from channel values given as fractions of full scale, in the
// world's own depth (8-bit 255, 16-bit 32768, float 1.0), rounded to nearest.
void SetPixel(minihost::World& w, int32_t x, int32_t y, double a, double r, double g, double b);

// An opaque world, every pixel a different colour, rows padded by `padding`
// bytes.
minihost::World PatternWorld(int32_t width, int32_t height, minihost::Depth depth, int32_t padding);

}  // namespace dravelin::test
