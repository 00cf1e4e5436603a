/*
 * Sets the memory budgets of a job and its child processes, and tests picture sizes against them
 * by arithmetic alone. A limit comes from DefaultMemoryLimit or from the user's text through
 * ParseMemorySize; the two checks then compare it with a fixed cost per pixel and throw a Failure
 * when it is exceeded. Units are binary throughout, so G means 2^30 bytes.
 */
#include "tool/base/MemoryLimit.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <thread>

#include "pixel/Limits.h"
#include "tool/base/Failure.h"

namespace dravelin::tool {

namespace {

// A job's peak per pixel of its largest picture: the decoded file, its float
// copy, the input and output worlds and the sampler's tables. Measured on
// 4000x4000 renders: 43 bytes at 8 bits, 63 in float.
constexpr uint64_t kJobBytesPerPixel = 64;

}  // namespace

uint64_t DefaultMemoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell; 4 GiB then stands in.
    if (pages <= 0 || page <= 0) return uint64_t{4} << 30;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
}

uint64_t ChildMemoryLimit(uint64_t limit) {
    // A 4K HEVC encode takes 2.4 GB of data on 15 threads.
    const uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
    return std::max(limit, uint64_t{4} << 30) + threads * (uint64_t{128} << 20);
}

uint64_t ParseMemorySize(const std::string& text) {
    double v = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    // A unit of 0 marks a bad suffix. "1.5G" leaves one character and gives 1.5 * 2^30 bytes;
    // "4GB" leaves two and is refused.
    double unit = 1;
    if (ec == std::errc() && end - ptr == 1) {
        switch (*ptr) {
            case 'K':
            case 'k':
                unit = 0x1p10;
                break;
            case 'M':
            case 'm':
                unit = 0x1p20;
                break;
            case 'G':
            case 'g':
                unit = 0x1p30;
                break;
            case 'T':
            case 't':
                unit = 0x1p40;
                break;
            default:
                unit = 0;
        }
    } else if (ptr != end) {
        unit = 0;
    }
    const double bytes = v * unit;
    // from_chars also accepts "inf" and "nan", and a NaN would pass both range comparisons, so
    // isfinite is needed. The upper bound, 2^60, keeps the cast below within 64 bits.
    if (text.empty() || ec != std::errc() || unit == 0 || !std::isfinite(bytes) || bytes < 0x1p20 ||
        bytes > 0x1p60) {
        throw UsageError("--memory-limit: '" + text +
                         "' is not a size from 1M to 1024P, such as 512M or 4G");
    }
    return static_cast<uint64_t>(bytes);
}

std::string FormatBytes(uint64_t bytes) {
    char text[32];
    const double v = static_cast<double>(bytes);
    if (v >= 0x1p30) {
        std::snprintf(text, sizeof text, "%.1f GB", v / 0x1p30);
    } else {
        // Rounding up keeps a small nonzero size from showing as "0 MB".
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(v / 0x1p20));
    }
    return text;
}

void CheckPictureSize(const std::string& what, int64_t width, int64_t height, uint64_t limit) {
    const int64_t side = pixel::kMaxLayerSide;
    if (width > side || height > side) {
        throw Failure(what + ": " + std::to_string(width) + "x" + std::to_string(height) +
                      " is larger than the host's largest layer, " + std::to_string(side) + "x" +
                      std::to_string(side));
    }
    CheckPictureMemory(what, width, height, limit);
}

void CheckPictureMemory(const std::string& what, int64_t width, int64_t height, uint64_t limit) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A 4000x4000 picture needs 16,000,000 * 64 = 1,024,000,000 bytes, shown as "977 MB". A need
    // equal to the limit still passes.
    const uint64_t need =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kJobBytesPerPixel;
    if (need > limit) {
        throw Failure(what + ": a " + size + " picture needs about " + FormatBytes(need) +
                      ", more than the memory limit of " + FormatBytes(limit) +
                      " (--memory-limit)");
    }
}

}  // namespace dravelin::tool
