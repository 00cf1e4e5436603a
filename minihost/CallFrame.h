// The host's state for one command in flight. effect_ref points here, so
// every callback finds its call; the basic suite, which has no such argument,
// finds it through the calling thread.
#pragma once

#include "host/HostInterface.h"
#include "minihost/Host.h"
#include "minihost/sampler/AreaSampler.h"
#include "minihost/testing/Probe.h"

namespace minihost {

struct CallFrame {
    explicit CallFrame(Host* h) : host(h), area_cache(&h->table_store()) {}

    Host* host;
    Instance* instance = nullptr;
    const RenderSettings* settings = nullptr;
    World* input = nullptr;
    testing::Probe* probe = nullptr;  // null but in tests
    PF_InData in_data{};
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};
    AreaCache area_cache;                  // the worlds sampled during this command
    const Source* input_tables = nullptr;  // the caller's, from InputTables

    static CallFrame* From(PF_ProgPtr effect_ref) {
        return reinterpret_cast<CallFrame*>(effect_ref);
    }
    PF_ProgPtr ref() { return reinterpret_cast<PF_ProgPtr>(this); }

    // What every callback does first: with a probe, count the call and
    // answer with the fault injected for it (Probe::Enter); then refuse a
    // null argument. PF_Err_NONE lets the call go on.
    template <typename Counter, typename Fault, typename... Args>
    PF_Err Enter(Counter testing::CallStats::*count, Fault fault, Args... required) {
        if (probe != nullptr) {
            if (const PF_Err err = probe->Enter(count, fault)) {
                return err;
            }
        }
        return ((required == nullptr) || ...) ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
    }
};

// Installed for the calling thread while a command runs.
CallFrame* CurrentFrame();
void SetCurrentFrame(CallFrame* frame);

// The basic suite's two functions and the suites it serves.
SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
SPErr ReleaseSuite(const char* name, int32_t version);

// Pixel services (PixelOps.cpp, SampleCallbacks.cpp, Iterate.cpp).
PF_Err HostCopy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                const PF_LRect* src_rect, const PF_LRect* dst_rect);
PF_Err HostFill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_LRect* rect,
                PF_EffectWorld* world);
PF_Err HostAreaSample(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                      PF_Pixel* dst);
PF_Err HostAreaSample16(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_Pixel16* dst);
extern const PF_Iterate8Suite1 kIterate8Suite;
extern const PF_Iterate16Suite1 kIterate16Suite;
extern const PF_IterateFloatSuite1 kIterateFloatSuite;

}  // namespace minihost
