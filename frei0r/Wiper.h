// The effect run on frei0r frames: each Wiper plays the host for one frei0r
// instance, through MainEntry and the stand-in host's services, so every pixel
// comes from the same code as the host plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "frei0r/Settings.h"
#include "minihost/Host.h"
#include "minihost/World.h"

namespace dravelin::frei0r {

class Wiper {
public:
    // Throws when the effect's set-up fails or the frame is too large.
    Wiper(uint32_t width, uint32_t height);

    // in, under and out hold width * height RGBA8888 pixels, straight alpha,
    // rows of exactly width * 4 bytes; out may be either input. The wiped
    // frame is laid over `under` when it is not null. Throws when the render
    // fails, before out is written.
    void Wipe(const Settings& settings, const uint8_t* in, const uint8_t* under, uint8_t* out);

private:
    std::shared_ptr<minihost::Host> host_;
    minihost::Instance instance_;
    minihost::World input_;
    minihost::World output_;
};

}  // namespace dravelin::frei0r
