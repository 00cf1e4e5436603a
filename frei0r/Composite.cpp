#include "frei0r/Composite.h"

#include <cstring>

namespace dravelin::frei0r {

void Over(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, top += 4, bottom += 4, out += 4) {
        const uint32_t at = top[3];
        if (at == 0) {
            std::memmove(out, bottom, 4);
            continue;
        }
        // Weights scaled by 255 * 255, so the result is one exact rounding of
        // at + ab * (1 - at) and of the colours weighted by their coverage.
        const uint32_t wt = at * 255;
        const uint32_t wb = bottom[3] * (255 - at);
        const uint32_t sum = wt + wb;
        uint8_t c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = static_cast<uint8_t>((top[k] * wt + bottom[k] * wb + sum / 2) / sum);
        }
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        out[3] = static_cast<uint8_t>((sum + 127) / 255);
    }
}

}  // namespace dravelin::frei0r
