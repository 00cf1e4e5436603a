/*
 * Turns ffprobe's flat fields for a video stream, and for its first frame when there is one, into
 * a single ClipSignal. ParseSignal takes the plain fields, derives the bit depth from the pixel
 * format, then passes each side data record to ReadSideData, the stream's before the frame's. That
 * order decides which source wins, because a slot already filled is kept; only a Dolby Vision
 * configuration record may replace a weaker sign of Dolby Vision. Malformed numbers never throw:
 * they leave a value absent or -1.
 */
#include "tool/media/Signal.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <charconv>
#include <cmath>

namespace dravelin::tool {

namespace {

using Fields = FlatFields;

// A rational as ffprobe prints it ("34000/50000" or "1000") in units of
// 1/scale, rounded; nullopt unless it is one.
std::optional<int64_t> InUnits(const std::string& text, int64_t scale) {
    const size_t slash = text.find('/');
    const std::string num_text = text.substr(0, slash);
    // Without a slash, the numerator above is the whole text, since substr takes npos as "to the
    // end".
    const std::string den_text = slash == std::string::npos ? "1" : text.substr(slash + 1);
    int64_t num = 0, den = 0;
    const auto a = std::from_chars(num_text.data(), num_text.data() + num_text.size(), num);
    const auto b = std::from_chars(den_text.data(), den_text.data() + den_text.size(), den);
    // Both parses must reach the end of their text, so "1000 nits", "1/" and an empty string are
    // all refused; den <= 0 also keeps the division below from dividing by zero.
    if (a.ec != std::errc() || a.ptr != num_text.data() + num_text.size() || b.ec != std::errc() ||
        b.ptr != den_text.data() + den_text.size() || den <= 0 || num < 0) {
        return std::nullopt;
    }
    // "17/25" at scale 50000 gives 17 * 50000 / 25 = 34000. The product is taken in double, where
    // a large numerator cannot overflow int64_t.
    return std::llround(static_cast<double>(num) * static_cast<double>(scale) /
                        static_cast<double>(den));
}

// All or nothing: one missing or malformed key drops the whole record, so a default 0 is not
// mistaken for a stated value.
std::optional<MasteringDisplay> ReadDisplay(const Fields& f) {
    MasteringDisplay d;
    const struct {
        const char* key;
        int64_t scale;
        int64_t* into;
    } kFields[] = {
        {"green_x", 50000, &d.green_x},
        {"green_y", 50000, &d.green_y},
        {"blue_x", 50000, &d.blue_x},
        {"blue_y", 50000, &d.blue_y},
        {"red_x", 50000, &d.red_x},
        {"red_y", 50000, &d.red_y},
        {"white_point_x", 50000, &d.white_x},
        {"white_point_y", 50000, &d.white_y},
        {"max_luminance", 10000, &d.max_luminance},
        {"min_luminance", 10000, &d.min_luminance},
    };
    for (const auto& field : kFields) {
        const auto it = f.find(field.key);
        if (it == f.end()) return std::nullopt;
        const std::optional<int64_t> v = InUnits(it->second, field.scale);
        if (!v) return std::nullopt;
        *field.into = *v;
    }
    return d;
}

std::optional<ContentLight> ReadLight(const Fields& f) {
    const auto cll = f.find("max_content");
    const auto fall = f.find("max_average");
    if (cll == f.end() || fall == f.end()) return std::nullopt;
    const std::optional<int64_t> a = InUnits(cll->second, 1);
    const std::optional<int64_t> b = InUnits(fall->second, 1);
    // InUnits has already refused negatives, so the upper bound alone makes the casts below
    // lossless.
    if (!a || !b || *a > INT32_MAX || *b > INT32_MAX) return std::nullopt;
    return ContentLight{static_cast<int32_t>(*a), static_cast<int32_t>(*b)};
}

// A small count as a record states it; -1 unless the whole text is one.
int32_t ReadCount(const Fields& f, const char* key) {
    const std::string text = FieldOf(f, key);
    int32_t v = -1;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // "8" gives 8, while "8.1" and "256" give -1; 0 stays distinct from unreadable.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < 0 || v > 255) {
        return -1;
    }
    return v;
}

void ReadSideData(const Fields& f, ClipSignal& s) {
    const std::string type = FieldOf(f, "side_data_type");
    if (type == "Mastering display metadata" && !s.hdr.display) {
        // A record that cannot be read leaves the slot empty, so a later one can still fill it.
        s.hdr.display = ReadDisplay(f);
    } else if (type == "Content light level metadata" && !s.hdr.light) {
        s.hdr.light = ReadLight(f);
    } else if (type == "DOVI configuration record" &&
               !(s.dolby_vision && s.dolby_vision->configured)) {
        // Only an explicit "0" marks the base layer as absent.
        s.dolby_vision = DolbyVision{true, ReadCount(f, "dv_profile"),
                                     ReadCount(f, "dv_bl_signal_compatibility_id"),
                                     FieldOf(f, "bl_present_flag") != "0"};
    } else if ((type.rfind("DOVI", 0) == 0 || type.find("Dolby Vision") != std::string::npos) &&
               !s.dolby_vision) {
        // This shows that Dolby Vision is present but not how it is configured, so configured
        // stays false and a configuration record met later still takes over.
        s.dolby_vision = DolbyVision{};
    }
}

}  // namespace

bool PlaysWithoutDolbyVision(const DolbyVision& dv) {
    if (!dv.configured) return true;
    const int32_t c = dv.compatibility;
    // An unreadable id, -1, matches none of these, so such a configured stream counts as not
    // playing alone.
    return dv.base_layer && (c == 1 || c == 2 || c == 4 || c == 6);
}

int32_t BitsOf(const std::string& pix_fmt) {
    // An unknown name becomes AV_PIX_FMT_NONE, which has no descriptor; "yuv420p10le" gives 10.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av_get_pix_fmt(pix_fmt.c_str()));
    return d != nullptr ? d->comp[0].depth : 8;
}

ClipSignal ParseSignal(const Fields& stream, const Fields* first_frame) {
    ClipSignal s;
    s.pix_fmt = FieldOf(stream, "pix_fmt");
    s.chroma_location = FieldOf(stream, "chroma_location");
    s.bits = BitsOf(s.pix_fmt);
    if (s.chroma_location.empty()) s.chroma_location = "unspecified";
    for (const auto& [index, fields] : SideDataOf(stream)) ReadSideData(fields, s);
    if (first_frame != nullptr) {
        for (const auto& [index, fields] : SideDataOf(*first_frame)) ReadSideData(fields, s);
    }
    return s;
}

}  // namespace dravelin::tool
