/*
 * Scales a picture in float: a copy gets its colour multiplied by alpha, the image module
 * resamples it, and the colour is divided by alpha again. The caller's picture is left untouched.
 */
#include "tool/imageio/Resize.h"

#include "tool/base/Failure.h"
#include "tool/imageio/ImageCodec.h"

namespace dravelin::tool {

namespace {

Picture Premultiplied(const Picture& picture) {
    Picture p = Convert(picture, FileDepth::kFloat);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) p.rgba[i + c] *= p.rgba[i + 3];
    }
    return p;
}

void Unpremultiply(Picture& p) {
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        const float a = p.rgba[i + 3];
        // Zero alpha, or a negative one from filter overshoot, gives black instead of a division;
        // 0.25 at alpha 0.5 returns to 0.5.
        for (int c = 0; c < 3; ++c) p.rgba[i + c] = a > 0.0f ? p.rgba[i + c] / a : 0.0f;
    }
}

}  // namespace

Picture Resize(const Picture& picture, int32_t width, int32_t height) {
    const Picture src = Premultiplied(picture);
    Picture result(width, height, FileDepth::kFloat);
    std::string error;
    if (!ImageModule().resize(src.rgba.data(), src.width, src.height, result.rgba.data(), width,
                              height, &error)) {
        throw Failure("cannot scale the picture: " + error);
    }
    Unpremultiply(result);
    return result;
}

}  // namespace dravelin::tool
