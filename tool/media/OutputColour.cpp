/*
 * Settles one colour description for an edit's output and writes it out as the texts ffmpeg, x265
 * and a reader need. DecideOutputColour turns the clips' tags into an OutputColour; ColourArgs
 * states that in an encode, CopiedStreamFilter in a copied stream, and DescribeOutput in words.
 * ConversionFilters works beside them on a pair of descriptions, one clip's and the target's.
 * CurveOf sorts transfers into SDR, HLG or PQ for the functions that depend on the curve. Nothing
 * is kept between calls.
 */
#include "tool/media/OutputColour.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "tool/cli/VideoNames.h"

namespace dravelin::tool {

namespace {

enum class Curve { kSdr, kHlg, kPq };

// A transfer other than these two names, an unknown or empty one included, counts as SDR.
Curve CurveOf(const ColourDescription& c) {
    if (c.transfer == "arib-std-b67") return Curve::kHlg;
    if (c.transfer == "smpte2084") return Curve::kPq;
    return Curve::kSdr;
}

// Indexed by Curve's numeric value, so the order here must follow the enum's.
const char* const kCurves[] = {"SDR", "HLG", "PQ"};

bool WideGamut(const ColourDescription& c) { return c.primaries == "bt2020"; }

// Returns v when it is exactly one of the known names and otherwise the fallback, so an unexpected
// tag never gets into a filter string.
std::string Pick(const std::string& v, std::initializer_list<const char*> known,
                 const char* otherwise) {
    for (const char* k : known) {
        if (v == k) return v;
    }
    return otherwise;
}

// zscale's names for what it converts between; a tag it does not know is
// read as BT.709's, as the probe reads an untagged clip.
std::string ZPrimaries(const ColourDescription& c) {
    return Pick(c.primaries,
                {"bt709", "bt470m", "bt470bg", "smpte170m", "smpte240m", "film", "bt2020"},
                "bt709");
}
std::string ZTransfer(const ColourDescription& c) {
    return Pick(c.transfer,
                {"bt709", "bt470m", "bt470bg", "smpte170m", "bt2020-10", "bt2020-12", "smpte2084",
                 "arib-std-b67", "iec61966-2-1"},
                "bt709");
}

// Linear light 1.0 is SDR's reference white at this luminance in both HDR
// curves, which puts it at 58 % of PQ and, on the 1000 cd/m² display HLG's
// display light is reckoned for, at 75 % of HLG.
constexpr const char* kReferenceWhite = "203";

// ProRes's frame header holds fewer names; BT.601's transfer is BT.709's
// curve, and BT.470 BG's matrix is BT.601's.
std::string ProResDescription(const ColourDescription& c) {
    // For BT.2020 HLG the result is
    // "prores_metadata=color_primaries=bt2020:color_trc=arib-std-b67:colorspace=bt2020nc". A name
    // outside a list becomes "auto", which makes the filter keep the value it finds.
    const std::string matrix = c.matrix == "bt470bg" ? "smpte170m" : c.matrix;
    const std::string transfer =
        c.transfer == "smpte170m" || c.transfer == "bt470bg" ? "bt709" : c.transfer;
    return "prores_metadata=color_primaries=" +
           Pick(c.primaries, {"bt709", "bt470bg", "smpte170m", "bt2020", "smpte431", "smpte432"},
                "auto") +
           ":color_trc=" + Pick(transfer, {"bt709", "smpte2084", "arib-std-b67"}, "auto") +
           ":colorspace=" + Pick(matrix, {"bt709", "smpte170m", "bt2020nc"}, "auto");
}

// The VUI's chroma_sample_loc_type: libavutil's numbering, less one;
// -1 where the output states none.
int ChromaLocType(const std::string& name) {
    // A failed lookup is negative and max lifts it to 0, libavutil's "unspecified", so both end as
    // -1. "left" is 1 there and becomes 0; "topleft" is 3 and becomes 2.
    return std::max(0, av_chroma_location_from_name(name.c_str())) - 1;
}

std::string X265Params(const OutputColour& out, const std::string& others) {
    std::string params = others;
    // Puts the ':' only between entries, so params may start out empty or with the caller's own
    // settings.
    auto add = [&](const std::string& p) {
        if (!params.empty()) params += ':';
        params += p;
    };
    if (const int loc = ChromaLocType(out.chroma_location); loc >= 0) {
        add("chromaloc=" + std::to_string(loc));
    }
    // DecideOutputColour fills hdr for a PQ output alone, so SDR and HLG encodes get neither the
    // metadata nor hdr10.
    if (!out.hdr.empty()) {
        add(X265Hdr(out.hdr));
        add("hdr10=1");
    }
    return params;
}

}  // namespace

// A name outside these cases falls back to BT.709, the same default ColourDescription starts from.
std::string ScaleMatrix(const std::string& matrix) {
    if (matrix == "bt470bg") return "bt470";
    if (matrix == "bt2020nc" || matrix == "bt2020c") return "bt2020";
    if (matrix == "smpte170m" || matrix == "fcc" || matrix == "smpte240m") return matrix;
    return "bt709";
}

ColourDescription StillColour() {
    ColourDescription c;
    c.matrix = "bt709";
    c.primaries = "bt709";
    c.transfer = "iec61966-2-1";
    c.range = "pc";
    return c;
}

bool IsHdr(const ColourDescription& c) { return CurveOf(c) != Curve::kSdr; }

// The tags come from the first clip that is not a still, but the depth looks at all such clips: an
// 8-bit SDR clip followed by a 10-bit one gives BT.709-style tags from the first and 10 bits from
// the second.
OutputColour DecideOutputColour(const std::vector<ColourSource>& sources, bool eight_bits) {
    OutputColour out;
    const ColourSource* first = nullptr;
    bool deep = false;
    for (const ColourSource& s : sources) {
        if (s.still) continue;
        if (first == nullptr) first = &s;
        deep = deep || s.signal.bits > 8;
    }
    if (first != nullptr) {
        out.colour = first->colour;
        out.chroma_location = first->signal.chroma_location;
        // An HLG clip may carry mastering metadata too; it is dropped here, so the later functions
        // need only test whether hdr is empty.
        if (CurveOf(out.colour) == Curve::kPq) out.hdr = first->signal.hdr;
    }
    // eight_bits wins over both reasons for 10 bits, even for an HLG or PQ output.
    out.bits = !eight_bits && (deep || IsHdr(out.colour)) ? 10 : 8;
    return out;
}

// Writes the display's points in the order green, blue, red, white, then maximum before minimum
// luminance. The numbers are already in x265's units: 1000 and 0.005 cd/m² are held as 10000000
// and 50 and give "L(10000000,50)". Either half may be missing, and the ':' appears only when both
// are there.
std::string X265Hdr(const HdrMetadata& hdr) {
    auto pair = [](int64_t x, int64_t y) {
        std::string text = "(";
        text += std::to_string(x);
        text += ',';
        text += std::to_string(y);
        text += ')';
        return text;
    };
    std::string params;
    if (const auto& d = hdr.display) {
        params = "master-display=G" + pair(d->green_x, d->green_y) + "B" +
                 pair(d->blue_x, d->blue_y) + "R" + pair(d->red_x, d->red_y) + "WP" +
                 pair(d->white_x, d->white_y) + "L" + pair(d->max_luminance, d->min_luminance);
    }
    if (const auto& l = hdr.light) {
        if (!params.empty()) params += ':';
        params += "max-cll=" + std::to_string(l->max_cll) + "," + std::to_string(l->max_fall);
    }
    return params;
}

// The four tags are given for every encoder. x265_params is read only for libx265, where it must
// be merged with the colour parameters into a single option.
std::vector<std::string> ColourArgs(const OutputColour& out, const std::string& encoder,
                                    const std::string& x265_params) {
    const ColourDescription& c = out.colour;
    std::vector<std::string> args = {"-colorspace", c.matrix,   "-color_primaries", c.primaries,
                                     "-color_trc",  c.transfer, "-color_range",     c.range};
    if (out.chroma_location != "unspecified") {
        args.insert(args.end(), {"-chroma_sample_location", out.chroma_location});
    }
    if (encoder == "libx265") {
        const std::string params = X265Params(out, x265_params);
        if (!params.empty()) args.insert(args.end(), {"-x265-params", params});
    } else if (encoder == "prores_ks") {
        // prores_ks leaves the frame header's description unset.
        args.insert(args.end(), {"-bsf:v", ProResDescription(c)});
    }
    return args;
}

std::string CopiedStreamFilter(const OutputColour& out, const std::string& codec) {
    const std::optional<VideoCodec> named = FindNamed(kVideoCodecs, codec);
    // An unknown codec gives an empty optional, which differs from both values and so also returns
    // the empty string.
    if (named != VideoCodec::kH264 && named != VideoCodec::kHevc) return "";
    const ColourDescription& c = out.colour;
    // The VUI's codes are the ones libavutil numbers its names with.
    std::string f = codec + "_metadata=colour_primaries=" +
                    std::to_string(std::max(0, av_color_primaries_from_name(c.primaries.c_str()))) +
                    ":transfer_characteristics=" +
                    std::to_string(std::max(0, av_color_transfer_from_name(c.transfer.c_str()))) +
                    ":matrix_coefficients=" +
                    std::to_string(std::max(0, av_color_space_from_name(c.matrix.c_str()))) +
                    ":video_full_range_flag=" + (c.range == "pc" ? "1" : "0");
    // At -1 the option is left out, and the filter then keeps whatever chroma location the copied
    // stream states.
    const int loc = ChromaLocType(out.chroma_location);
    if (loc >= 0) f += ":chroma_sample_loc_type=" + std::to_string(loc);
    return f;
}

// Builds a chain of two or three steps: to linear light in the target's primaries, tone mapping
// only from HDR to SDR, then the target's curve. The tone mapping has to sit in the middle, as it
// works on linear light.
std::string ConversionFilters(const ColourDescription& from, const ColourDescription& to) {
    const Curve in = CurveOf(from);
    const Curve out = CurveOf(to);
    // Both tests are needed: HLG and PQ in BT.2020 share a gamut but not a curve, while SDR in
    // BT.709 and in BT.2020 share a curve but not a gamut.
    if (in == out && WideGamut(from) == WideGamut(to)) return "";
    const std::string white = std::string(":npl=") + kReferenceWhite;
    // Float samples can hold linear light above 1.0, which HDR highlights reach before they are
    // tone-mapped; an integer format would clip them.
    std::string f = "format=gbrpf32le,zscale=tin=" + ZTransfer(from) + ":pin=" + ZPrimaries(from) +
                    ":t=linear:p=" + ZPrimaries(to) + white;
    // Möbius keeps what lies below about a third of reference white as it is
    // and bends the rest up to the clip's peak, so that reference white
    // lands at about 84 % of SDR, where hable would leave it at 61 %.
    if (in != Curve::kSdr && out == Curve::kSdr) f += ",tonemap=mobius:desat=0";
    // The first zscale has already changed the primaries, so pin and p are equal here and only the
    // curve changes.
    f += ",zscale=tin=linear:pin=" + ZPrimaries(to) + ":t=" + ZTransfer(to) +
         ":p=" + ZPrimaries(to) + white;
    return f;
}

std::string SignalName(const ColourDescription& c) {
    return c.primaries + " " + kCurves[static_cast<int>(CurveOf(c))];
}

std::string DescribeOutput(const OutputColour& out) {
    const ColourDescription& c = out.colour;
    std::string text = std::string(kCurves[static_cast<int>(CurveOf(c))]) + "; primaries " +
                       c.primaries + ", transfer " + c.transfer + ", matrix " + c.matrix + ", " +
                       (c.range == "pc" ? "full" : "limited") + " range; " +
                       std::to_string(out.bits) + " bits";
    if (const auto& d = out.hdr.display) {
        // The luminance is held in steps of 0.0001 cd/m², so 10000000 is shown as 1000.
        text += ", mastering display " + std::to_string(d->max_luminance / 10000) + " cd/m²";
    }
    if (const auto& l = out.hdr.light) {
        text +=
            ", MaxCLL " + std::to_string(l->max_cll) + " MaxFALL " + std::to_string(l->max_fall);
    }
    return text;
}

}  // namespace dravelin::tool
