#include "tool/media/Signal.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/base/Process.h"
#include "tool/media/Probe.h"

namespace dravelin::tool {

namespace {

using Fields = std::map<std::string, std::string>;

// A rational as ffprobe prints it ("34000/50000" or "1000") in units of
// 1/scale, rounded; nullopt unless it is one.
std::optional<int64_t> InUnits(const std::string& text, int64_t scale) {
    const size_t slash = text.find('/');
    const std::string num_text = text.substr(0, slash);
    const std::string den_text = slash == std::string::npos ? "1" : text.substr(slash + 1);
    int64_t num = 0, den = 0;
    const auto a = std::from_chars(num_text.data(), num_text.data() + num_text.size(), num);
    const auto b = std::from_chars(den_text.data(), den_text.data() + den_text.size(), den);
    if (a.ec != std::errc() || a.ptr != num_text.data() + num_text.size() || b.ec != std::errc() ||
        b.ptr != den_text.data() + den_text.size() || den <= 0 || num < 0) {
        return std::nullopt;
    }
    return std::llround(static_cast<double>(num) * static_cast<double>(scale) /
                        static_cast<double>(den));
}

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
    if (!a || !b || *a > INT32_MAX || *b > INT32_MAX) return std::nullopt;
    return ContentLight{static_cast<int32_t>(*a), static_cast<int32_t>(*b)};
}

void ReadSideData(const Fields& f, ClipSignal& s) {
    const auto type = f.find("side_data_type");
    if (type == f.end()) return;
    if (type->second == "Mastering display metadata" && !s.hdr.display) {
        s.hdr.display = ReadDisplay(f);
    } else if (type->second == "Content light level metadata" && !s.hdr.light) {
        s.hdr.light = ReadLight(f);
    } else if (type->second.rfind("DOVI", 0) == 0 ||
               type->second.find("Dolby Vision") != std::string::npos) {
        s.dolby_vision = true;
    }
}

}  // namespace

int32_t BitsOf(const std::string& pix_fmt) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(av_get_pix_fmt(pix_fmt.c_str()));
    return d != nullptr ? d->comp[0].depth : 8;
}

ClipSignal ParseSignal(const std::string& flat) {
    ClipSignal s;
    // Side data by its prefix up to its index, the container's before the
    // frame's ("streams..." sorts before "frames..." only by accident, so
    // they are kept apart).
    std::map<std::string, Fields> stream_data, frame_data;
    size_t start = 0;
    while (start < flat.size()) {
        size_t end = flat.find('\n', start);
        if (end == std::string::npos) end = flat.size();
        const std::string line = flat.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        static const std::string kSide = ".side_data_list.side_data.";
        const size_t side = key.find(kSide);
        if (side != std::string::npos) {
            const size_t dot = key.find('.', side + kSide.size());
            if (dot == std::string::npos) continue;
            auto& group = key.rfind("frames.", 0) == 0 ? frame_data : stream_data;
            group[key.substr(0, dot)][key.substr(dot + 1)] = value;
            continue;
        }
        const size_t last = key.rfind('.');
        const std::string name = last == std::string::npos ? key : key.substr(last + 1);
        if (key.rfind("streams.", 0) != 0) continue;
        if (name == "pix_fmt") s.pix_fmt = value;
        if (name == "chroma_location") s.chroma_location = value;
    }
    s.bits = BitsOf(s.pix_fmt);
    if (s.chroma_location.empty()) s.chroma_location = "unspecified";
    for (const auto& [prefix, fields] : stream_data) ReadSideData(fields, s);
    for (const auto& [prefix, fields] : frame_data) ReadSideData(fields, s);
    return s;
}

ClipSignal ProbeSignal(const std::string& path) {
    try {
        return ParseSignal(
            RunForOutput({"ffprobe", "-v", "error", "-select_streams", "V:0", "-read_intervals",
                          "%+#1", "-show_frames", "-show_entries",
                          "stream=pix_fmt,chroma_location:stream_side_data:frame=side_data_list",
                          "-of", "flat", MediaUrl(path)}));
    } catch (const Failure& f) {
        throw Failure("cannot read " + path + ": " + f.what());
    }
}

}  // namespace dravelin::tool
