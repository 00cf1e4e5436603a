// A minimal host for unit tests of the render path's pieces: constant
// parameter values, the host's sqrt, and a sampler that records its calls.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "host/Fixed.h"
#include "host/HostInterface.h"
#include "params/Params.h"

namespace dravelin::test {

// in_data holds pointers into this same object (effect_ref, utils, pica_basicP), so use it where
// it was built: a copy's in_data would still point at the first object.
struct FakeHost {
    PF_InData in_data{};
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};
    PF_EffectWorld input{};
    PF_EffectWorld output{};

    PF_Fixed completion = 0;
    PF_Fixed center_x = 0, center_y = 0;
    int32_t reverse = 0;

    struct SampleCall {
        PF_Fixed x, y;
        PF_SampPB pb;
    };
    std::vector<SampleCall> samples;
    // Alpha is at full scale, so a kernel's output alpha shows the fade alone: a factor of 0.5
    // gives 127.
    PF_Pixel sample8{255, 10, 20, 30};
    PF_Pixel16 sample16{32768, 1000, 2000, 3000};

    FakeHost(int32_t width, int32_t height) {
        // Only the sizes are set. A test whose code reads pixels must also set data and rowbytes,
        // which stay zero here.
        input.width = output.width = width;
        input.height = output.height = height;
        // The callbacks are plain functions without state; they get this object back by casting
        // effect_ref in From.
        in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
        in_data.utils = &utils;
        in_data.quality = PF_Quality_HI;
        in_data.time_scale = 1;
        in_data.downsample_x = in_data.downsample_y = {1, 1};
        in_data.pixel_aspect_ratio = {1, 1};
        in_data.pica_basicP = &basic;
        in_data.inter.checkout_param = Checkout;
        in_data.inter.checkin_param = [](PF_ProgPtr, PF_ParamDef*) -> PF_Err { return 0; };
        // Each acquire reports an error and leaves the out pointer alone, so no suite is on offer,
        // only the utils callbacks below.
        basic.AcquireSuite = [](const char*, int32_t, const void**) -> SPErr { return 1; };
        basic.ReleaseSuite = [](const char*, int32_t) -> SPErr { return 0; };
        utils.ansi.sqrt = [](double v) { return std::sqrt(v); };
        utils.area_sample = Sample8;
        utils.area_sample16 = Sample16;
    }

    void SetCompletion(double t) { completion = dravelin::ToFixed(t); }

    static FakeHost* From(PF_ProgPtr ref) { return reinterpret_cast<FakeHost*>(ref); }

    // The time arguments are ignored, which is what makes the parameters constant. An unknown
    // index leaves def untouched and still returns success.
    static PF_Err Checkout(PF_ProgPtr ref, int32_t index, int32_t, int32_t, uint32_t,
                           PF_ParamDef* def) {
        FakeHost* h = From(ref);
        switch (index) {
            case dravelin::kParamCompletion:
                def->u.fd.value = h->completion;
                break;
            case dravelin::kParamCenter:
                def->u.td.x_value = h->center_x;
                def->u.td.y_value = h->center_y;
                break;
            case dravelin::kParamReverse:
                def->u.bd.value = h->reverse;
                break;
        }
        return 0;
    }
    static PF_Err Sample8(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb,
                          PF_Pixel* out) {
        // The block is copied, since a kernel may build it on its own stack and the tests read it
        // after the call.
        From(ref)->samples.push_back({x, y, *pb});
        *out = From(ref)->sample8;
        return 0;
    }
    static PF_Err Sample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb,
                           PF_Pixel16* out) {
        From(ref)->samples.push_back({x, y, *pb});
        *out = From(ref)->sample16;
        return 0;
    }
};

}  // namespace dravelin::test
