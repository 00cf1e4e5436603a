#include "minihost/AreaTable.h"

#include <thread>
#include <vector>

#include "minihost/WorldAccess.h"

namespace minihost {

namespace {

// How far from its band a waiting thread looks for another band to build.
constexpr int64_t kHelpReach = 8;

}  // namespace

AreaTable::AreaTable(const PF_EffectWorld& src, TableStore* store)
    : src_(src),
      store_(store),
      bands_(static_cast<int32_t>((int64_t{src.height} + kBandRows - 1) / kBandRows)),
      state_(new std::atomic<int>[static_cast<size_t>(bands_)]),
      data_(new unsigned char*[static_cast<size_t>(bands_)]),
      band_bytes_(new size_t[static_cast<size_t>(bands_)]) {
    for (int32_t b = 0; b < bands_; ++b) {
        state_[b].store(kEmpty, std::memory_order_relaxed);
        data_[b] = nullptr;
    }
}

AreaTable::~AreaTable() {
    std::vector<TableStore::Lent> buffers;
    size_t total = 0;
    for (int32_t b = 0; b < bands_; ++b) {
        if (data_[b] != nullptr) {
            buffers.push_back({data_[b], band_bytes_[b]});
            total += band_bytes_[b];
        }
    }
    if (!buffers.empty()) {
        store_->Give(buffers, total);
    }
}

template <typename Pixel>
const unsigned char* AreaTable::FirstUse(int64_t band) {
    std::atomic<int>& state = state_[band];
    int s = state.load(std::memory_order_acquire);
    if (s == kEmpty && TryBuild<Pixel>(band)) {
        s = state.load(std::memory_order_acquire);
    }
    // Building a band takes moments. Samples that want one band soon want
    // its neighbours, so a thread that finds its band in the making builds
    // one of those, or else yields. std::atomic::wait would be simpler, but
    // MinGW's libstdc++ 12 can lose its wake-up and leave a thread blocked
    // for good.
    while (s == kBuilding) {
        bool helped = false;
        for (int64_t d = 1; d <= kHelpReach && !helped; ++d) {
            helped = (band + d < bands_ && TryBuild<Pixel>(band + d)) ||
                     (band - d >= 0 && TryBuild<Pixel>(band - d));
        }
        if (!helped) {
            std::this_thread::yield();
        }
        s = state.load(std::memory_order_acquire);
    }
    return s == kReady ? data_[band] : nullptr;
}

// Builds the band unless another thread has started it.
template <typename Pixel>
bool AreaTable::TryBuild(int64_t band) {
    std::atomic<int>& state = state_[band];
    int s = kEmpty;
    if (state.load(std::memory_order_relaxed) != kEmpty ||
        !state.compare_exchange_strong(s, kBuilding, std::memory_order_acquire)) {
        return false;
    }
    state.store(Build<Pixel>(band) ? kReady : kFailed, std::memory_order_release);
    return true;
}

template <typename Pixel>
bool AreaTable::Build(int64_t band) {
    using Sum = typename TableTraits<Pixel>::Sum;
    using E = Entry<Sum>;
    const int64_t w = src_.width;
    const int64_t rows = RowsIn(band);
    const size_t bytes = static_cast<size_t>(w * rows) * sizeof(E);
    unsigned char* raw = store_->Take(bytes);
    if (raw == nullptr) {
        return false;
    }
    data_[band] = raw;
    band_bytes_[band] = bytes;
    bytes_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    E* out = reinterpret_cast<E*>(raw);
    for (int64_t j = 0; j < rows; ++j) {
        const Pixel* px = PixelAt<const Pixel>(&src_, 0, band * kBandRows + j);
        E* row = out + j * w;
        const E* above = j > 0 ? row - w : nullptr;
        E run{0, 0, 0, 0};
        for (int64_t i = 0; i < w; ++i) {
            const Sum a = px[i].alpha;
            run.a += a;
            run.r += static_cast<Sum>(a * px[i].red);
            run.g += static_cast<Sum>(a * px[i].green);
            run.b += static_cast<Sum>(a * px[i].blue);
            row[i] = run;
            if (above != nullptr) {
                row[i] += above[i];
            }
        }
    }
    return true;
}

template const unsigned char* AreaTable::FirstUse<PF_Pixel>(int64_t);
template const unsigned char* AreaTable::FirstUse<PF_Pixel16>(int64_t);

}  // namespace minihost
