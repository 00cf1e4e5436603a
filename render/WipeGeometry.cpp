/*
 * Turns the host's ratios and the effect's parameters into the numbers a kernel needs. PrepareWipe
 * first gets the scale factors, which rejects zero ratios before any parameter is read, then
 * settles completion 0 and 1 as copy and clear. What lies between becomes squared radii around the
 * centre, to be compared with squared distances without taking a root per pixel.
 */
#include "render/WipeGeometry.h"

#include <algorithm>
#include <cstring>

#include "params/Params.h"

namespace dravelin {

namespace {

constexpr double kRingSpread = 1.707107;          // outer_r2 / inner_r2
constexpr double kRingWidth = kRingSpread - 1.0;  // (outer_r2 - inner_r2) / inner_r2
constexpr double kEdgeWidth = 0.707;              // edge fade width per unit of (sx + sy)

void RequireNonZero(const PF_RationalScale& r) {
    if (r.num == 0 || r.den == 0) {
        throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
    }
}

}  // namespace

// With downsample_x 1/2 and a square pixel, bx is 0.5, so sx is 2 and fx is 32768.
ScaleFactors ComputeScaleFactors(const PF_InData* in_data) {
    RequireNonZero(in_data->pixel_aspect_ratio);
    RequireNonZero(in_data->downsample_x);
    RequireNonZero(in_data->downsample_y);

    const double inv_par = static_cast<double>(in_data->pixel_aspect_ratio.den) /
                           static_cast<double>(in_data->pixel_aspect_ratio.num);
    const double bx = static_cast<double>(in_data->downsample_x.num) * inv_par /
                      static_cast<double>(in_data->downsample_x.den);
    ScaleFactors f;
    f.sx = 1.0 / bx;
    f.fx = bx * 65536.0;
    const double by = static_cast<double>(in_data->downsample_y.num) /
                      static_cast<double>(in_data->downsample_y.den);
    f.sy = 1.0 / by;
    f.fy = by * 65536.0;
    return f;
}

WipePlan PrepareWipe(const RenderContext& ctx) {
    const PF_InData* in_data = ctx.in_data;
    const ScaleFactors f = ComputeScaleFactors(in_data);
    const double W = ctx.input->width * f.sx;
    const double H = ctx.input->height * f.sy;

    double t = ReadParamValue(in_data, kParamCompletion, in_data->current_time, in_data->time_step,
                              in_data->time_scale);
    const CenterPoint p = ReadCenter(in_data);
    const bool reverse = ReadReverse(in_data);

    WipePlan plan{};
    plan.direction = reverse ? WipeDirection::Reverse : WipeDirection::Forward;
    // Tested before the reversal below, so 0 copies and 1 clears in both directions.
    if (t == 0.0) {
        plan.outcome = WipeOutcome::Copy;
        return plan;
    }
    if (t == 1.0) {
        plan.outcome = WipeOutcome::Clear;
        return plan;
    }
    if (reverse) {
        t = 1.0 - t;
    }

    WipeContext& w = plan.wipe;
    w.cx = p.x * f.sx;
    w.cy = p.y * f.sy;
    const double a = w.cx * w.cx + w.cy * w.cy;
    const double b = w.cy * w.cy + (W - w.cx) * (W - w.cx);
    const double c = w.cx * w.cx + (H - w.cy) * (H - w.cy);
    const double d = (H - w.cy) * (H - w.cy) + (W - w.cx) * (W - w.cx);
    // The farthest corner, so that the radius spans the whole layer at t = 1. For 10 by 8 square
    // pixels and centre (4.5, 3.5), d wins with 20.25 + 30.25 = 50.5.
    const double m = std::max(d, std::max(c, std::max(b, std::max(a, 0.0))));

    const double R = in_data->utils->ansi.sqrt(m) * t;
    w.inner_r2 = R * R;
    w.outer_r2 = w.inner_r2 * kRingSpread;
    w.ring_k = 1.0 / (w.inner_r2 * kRingWidth);

    const double E = (f.sx + f.sy) * kEdgeWidth;
    if (!reverse) {
        w.fade_r2 = (R + E) * (R + E);
        w.fade_k = 1.0 / (w.fade_r2 - w.inner_r2);
    } else {
        const double g = R - E;
        w.fade_r2 = g * g * kRingSpread;
        // Squaring drops the sign of g. Putting it back lets the start of the band move on below
        // zero once R is smaller than E: for g = -1, fade_r2 becomes -1.707.
        if (g < 0) {
            w.fade_r2 = -w.fade_r2;
        }
        w.fade_k = 1.0 / (w.outer_r2 - w.fade_r2);
    }

    w.sx = f.sx;
    w.sy = f.sy;
    w.fx = f.fx;
    w.fy = f.fy;
    std::memset(&w.samp, 0, sizeof w.samp);
    w.samp.src = ctx.input;
    w.in_data = in_data;
    plan.outcome = WipeOutcome::Iterate;
    return plan;
}

}  // namespace dravelin
