/*
 * Reorders RGBA bytes into alpha-first pixels for the blend and back; each result is complete
 * before its bytes are stored, so out may alias an input.
 */
#include "frei0r/Composite.h"

#include "pixel/Over.h"
#include "pixel/Scales.h"

namespace dravelin::frei0r {

void Over(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, top += 4, bottom += 4, out += 4) {
        const pixel::Straight<uint8_t> o = pixel::Over<pixel::kFull8, uint8_t>(
            {top[3], top[0], top[1], top[2]}, {bottom[3], bottom[0], bottom[1], bottom[2]});
        out[0] = o.red;
        out[1] = o.green;
        out[2] = o.blue;
        out[3] = o.alpha;
    }
}

}  // namespace dravelin::frei0r
