/*
 * The host's effect plug-in interface (interface version 13.28), as far
 * as Dravelin uses it. Plain C data and tables of function pointers, so that
 * the effect library and any host written in C or C++ share one layout.
 *
 * Conventions that hold for every callback below:
 *  - Results are PF_Err: 0 on success, otherwise one of the PF_Err_ codes.
 *  - effect_ref is the host's opaque handle for the call in progress; every
 *    `inter` and non-`ansi` `utils` callback takes it as its first argument.
 *  - Rectangles are half-open: [left, right) x [top, bottom).
 *  - Pixels are straight (not premultiplied), alpha first.
 */
#ifndef DRAVELIN_HOST_HOSTINTERFACE_H
#define DRAVELIN_HOST_HOSTINTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalars ------------------------------------------------------------ */

typedef int32_t PF_Err;

/* Signed 16.16 fixed point; 65536 is 1.0. */
typedef int32_t PF_Fixed;
#define PF_FIXED_ONE 65536

/* 32-bit codes whose bytes in memory spell the name ("argb" reads as the
 * little-endian number 0x62677261). */
typedef uint32_t PF_PixelFormat;
#define PF_PixelFormat_argb 0x62677261u /* "argb": 8 bits per channel  */
#define PF_PixelFormat_ae16 0x36316561u /* "ae16": 16 bits per channel */
#define PF_PixelFormat_ae32 0x32336561u /* "ae32": 32-bit float        */
#define PF_PixelFormat_badf 0x66646162u /* "badf": not yet known       */

/* ---- Error codes -------------------------------------------------------- */

#define PF_Err_NONE 0
#define PF_Err_OUT_OF_MEMORY 4
/* Also stands for a missing host suite and an unsupported pixel format. */
#define PF_Err_BAD_CALLBACK_PARAM 516

/* ---- Commands ----------------------------------------------------------- */

typedef int32_t PF_Cmd;
#define PF_Cmd_ABOUT 0
#define PF_Cmd_GLOBAL_SETUP 1
#define PF_Cmd_PARAMS_SETUP 4
#define PF_Cmd_RENDER 11

/* ---- Flags written at global set-up ------------------------------------- */

#define PF_OutFlag_USE_OUTPUT_EXTENT 0x00000040
#define PF_OutFlag_DEEP_COLOR_AWARE 0x02000000
#define PF_OutFlag2_SUPPORTS_THREADED_RENDERING 0x08000000

/* PF_EffectWorld.world_flags bit 0: 16 bits per channel. */
#define PF_WorldFlag_DEEP 0x00000001

/* PF_InData.quality */
#define PF_Quality_LOW 0
#define PF_Quality_HI 1

/* ---- Pixels and worlds -------------------------------------------------- */

typedef struct PF_Pixel {
    uint8_t alpha, red, green, blue; /* full alpha 255 */
} PF_Pixel;

typedef struct PF_Pixel16 {
    uint16_t alpha, red, green, blue; /* full alpha 32768 */
} PF_Pixel16;

typedef struct PF_PixelFloat {
    float alpha, red, green, blue; /* full alpha 1.0 */
} PF_PixelFloat;

typedef struct PF_LRect {
    int32_t left, top, right, bottom;
} PF_LRect;

typedef struct PF_RationalScale {
    int32_t num;
    uint32_t den;
} PF_RationalScale;

/* A block of pixels. Row y starts at data + y * rowbytes; rowbytes may exceed
 * width * sizeof(pixel). extent_hint is the part the host needs written. */
typedef struct PF_EffectWorld {
    int32_t world_flags;
    void* data;
    int32_t rowbytes;
    int32_t width;
    int32_t height;
    PF_LRect extent_hint;
    void* host_private; /* the host's own; never read by an effect */
} PF_EffectWorld;

typedef PF_EffectWorld PF_LayerDef;

/* Sampling block for area_sample and area_sample16. */
typedef struct PF_SampPB {
    PF_Fixed x_radius; /* half-width of the box, 16.16 layer pixels  */
    PF_Fixed y_radius; /* half-height of the box, 16.16 layer pixels */
    PF_Fixed area;     /* informational; the host may ignore it       */
    PF_EffectWorld* src;
    int32_t reserved[4]; /* zero */
} PF_SampPB;

/* ---- Parameters --------------------------------------------------------- */

typedef int32_t PF_ParamType;
#define PF_Param_LAYER 0
#define PF_Param_FIX_SLIDER 2
#define PF_Param_CHECKBOX 4
#define PF_Param_POINT 6

#define PF_ValueDisplayFlag_PERCENT 1
#define PF_MAX_NAME_LEN 31

typedef struct PF_FixedSliderDef {
    PF_Fixed value;
    char value_str[32];
    char value_desc[32];
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    int16_t precision;
    int16_t display_flags;
} PF_FixedSliderDef;

/* A point; the defaults are percentages of the layer's width and height. */
typedef struct PF_PointDef {
    PF_Fixed x_value, y_value;
    uint8_t restrict_bounds;
    PF_Fixed x_dephault, y_dephault;
} PF_PointDef;

typedef struct PF_CheckBoxDef {
    int32_t value;
    int32_t dephault;
    union {
        const char* nameptr; /* the label shown beside the box */
    } u;
} PF_CheckBoxDef;

typedef union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_FixedSliderDef fd;
    PF_PointDef td;
    PF_CheckBoxDef bd;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
    union {
        int32_t id; /* persistent id, stored in saved projects */
    } uu;
    int32_t ui_flags;
    PF_ParamType param_type;
    char name[PF_MAX_NAME_LEN + 1];
    int32_t flags;
    PF_ParamDefUnion u;
} PF_ParamDef;

typedef PF_ParamDef** PF_ParamList;

/* ---- Callbacks ---------------------------------------------------------- */

typedef struct PF_ProgressInfo* PF_ProgPtr;

typedef struct PF_InteractCallbacks {
    /* Appends a parameter; index is -1. Non-zero: the host refused it. */
    PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index, PF_ParamDef* def);
    /* Fills def with the value of parameter `index` at time / time_scale. */
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t time, int32_t time_step,
                             uint32_t time_scale, PF_ParamDef* def);
    /* Ends a check-out; every checkout_param is followed by one call. */
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* def);
} PF_InteractCallbacks;

typedef struct PF_ANSICallbacks {
    int (*sprintf)(char* buffer, const char* format, ...);
    double (*sqrt)(double x);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
    /* Copies src_rect of src to dst_rect of dst (same size). */
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                   const PF_LRect* src_rect, const PF_LRect* dst_rect);
    /* Fills rect of world with color; a null color means all channels zero,
     * a null rect the whole world. */
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_LRect* rect,
                   PF_EffectWorld* world);
    /* Writes the colour of params->src around the 16.16 layer position (x, y)
     * into *dst_pixel (all four channels). */
    PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel* dst_pixel);
    PF_Err (*area_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                            PF_Pixel16* dst_pixel);
    PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

/* ---- Basic suite and named suites --------------------------------------- */

typedef int32_t SPErr;

typedef struct SPBasicSuite {
    /* Non-zero result or a null *suite: the suite is unavailable. */
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

#define PF_WORLD_SUITE_NAME "PF World Suite"
#define PF_WORLD_SUITE_VERSION 2

typedef struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
} PF_WorldSuite2;

#define PF_ITERATE8_SUITE_NAME "PF Iterate8 Suite"
#define PF_ITERATE16_SUITE_NAME "PF iterate16 Suite"
#define PF_ITERATEFLOAT_SUITE_NAME "PF iterateFloat Suite"
#define PF_ITERATE_SUITE_VERSION 1

struct PF_InData;

typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, int32_t x, int32_t y, PF_Pixel* in,
                                       PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, int32_t x, int32_t y, PF_Pixel16* in,
                                        PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

/* iterate calls pix_fn once for every pixel of area (destination coordinates,
 * null: the whole destination), maybe on several threads at once. `in` is the
 * source pixel at the same place (transparent where src has none). Progress
 * runs from progress_base to progress_final. The first error stops the work
 * and is returned. */
typedef struct PF_Iterate8Suite1 {
    PF_Err (*iterate)(struct PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                      PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
} PF_Iterate8Suite1;

typedef struct PF_Iterate16Suite1 {
    PF_Err (*iterate)(struct PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                      PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                      PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
} PF_Iterate16Suite1;

typedef struct PF_IterateFloatSuite1 {
    PF_Err (*iterate)(struct PF_InData* in_data, int32_t progress_base, int32_t progress_final,
                      PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
} PF_IterateFloatSuite1;

/* ---- Command blocks ----------------------------------------------------- */

typedef struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    int32_t quality; /* PF_Quality_HI or PF_Quality_LOW */
    int32_t current_time;
    int32_t time_step;
    uint32_t time_scale;
    PF_RationalScale downsample_x; /* 1/2: half resolution */
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio; /* width / height of a pixel */
    SPBasicSuite* pica_basicP;           /* null: no suites at all */
} PF_InData;

#define PF_MAX_EFFECT_MSG_LEN 255

typedef struct PF_OutData {
    uint32_t my_version;
    int32_t out_flags;
    int32_t out_flags2;
    int32_t num_params;
    char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
} PF_OutData;

/* ---- Entry points ------------------------------------------------------- */

/* The command entry point.
 *  PF_Cmd_ABOUT:        writes the about text into out_data->return_msg,
 *                       after which the old text of return_msg is appended.
 *  PF_Cmd_GLOBAL_SETUP: ORs version and flags into out_data.
 *  PF_Cmd_PARAMS_SETUP: adds three parameters through inter.add_param; a
 *                       refusal is returned at once.
 *  PF_Cmd_RENDER:       renders params[0]'s layer into output.
 *  any other command:   reads and writes nothing, returns 0.
 * extra is never read. Returns 0, 4 (out of memory), 516 (missing suite,
 * unsupported pixel format, bad host data) or a host callback's own error. */
typedef PF_Err (*PF_MainEntryFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamList params, PF_LayerDef* output, void* extra);

/* The host's registration callback, called once by PluginDataEntryFunction2. */
typedef PF_Err (*PF_PluginDataCB)(void* plugin_data, const char* name, const char* match_name,
                                  const char* category, const char* entry_point_name, uint32_t kind,
                                  int32_t api_version_major, int32_t api_version_minor,
                                  int32_t reserved_info, const char* support_url);

/* The registration entry point. Calls callback exactly once, passing
 * plugin_data through, with the effect's name, match name, category, entry
 * point name, kind "eFKT", interface version 13.28, reserved information 8 and
 * a support address; returns the callback's result unchanged. callback must
 * not be null; the arguments after it are not read. */
typedef PF_Err (*PF_PluginDataEntryFunc)(void* plugin_data, PF_PluginDataCB callback,
                                         void* basic_suite, const char* host_name,
                                         const char* host_version);

/* A build that carries the effect inside another library may define it
 * empty, so that the entry points stay that library's own. */
#if defined(DRAVELIN_EXPORT)
#elif defined(_WIN32)
#define DRAVELIN_EXPORT __declspec(dllexport)
#else
#define DRAVELIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
}
#endif

#endif
