// The sampler's one seam to the instruction set: a table entry's four sums
// side by side, a pixel's entry, and the weighted block sums of 8-bit
// tables. SSE2 where the compiler targets it (every x86-64), plain integer
// code elsewhere; both do the same wrapping integer arithmetic, so their
// results are the same bits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "host/HostInterface.h"
#include "minihost/sampler/BoxArithmetic.h"

namespace minihost {

// A table entry: the sums over a rectangle modulo 2^bits of Sum. Sums of a
// rectangle are differences of entries; they wrap, but come out exact as
// long as the true sum fits in Sum, which the sampler guarantees by the
// size of the rectangles it asks for (MaxTablePixels).
template <typename Sum>
struct Entry {
    Sum a, r, g, b;
};

template <typename Sum>
Entry<Sum> operator-(const Entry<Sum>& x, const Entry<Sum>& y) {
    return {static_cast<Sum>(x.a - y.a), static_cast<Sum>(x.r - y.r), static_cast<Sum>(x.g - y.g),
            static_cast<Sum>(x.b - y.b)};
}

template <typename Sum>
Entry<Sum> operator+(const Entry<Sum>& x, const Entry<Sum>& y) {
    return {static_cast<Sum>(x.a + y.a), static_cast<Sum>(x.r + y.r), static_cast<Sum>(x.g + y.g),
            static_cast<Sum>(x.b + y.b)};
}

template <typename Sum>
Entry<Sum>& operator+=(Entry<Sum>& x, const Entry<Sum>& y) {
    x = x + y;
    return x;
}

// The four sums of an entry side by side, with the entries' own wrapping
// arithmetic.
template <typename Sum>
struct Lanes;

#if defined(__SSE2__)

template <>
struct Lanes<uint32_t> {
    using Value = Entry<uint32_t>;
    __m128i v;
    static Lanes Zero() { return {_mm_setzero_si128()}; }
    static Lanes Load(const Entry<uint32_t>* e) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(e))};
    }
    Lanes operator+(Lanes o) const { return {_mm_add_epi32(v, o.v)}; }
    Lanes operator-(Lanes o) const { return {_mm_sub_epi32(v, o.v)}; }
    void Store(Entry<uint32_t>* e) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(e), v); }
};
template <>
struct Lanes<uint64_t> {
    using Value = Entry<uint64_t>;
    __m128i ar, gb;
    static Lanes Zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static Lanes Load(const Entry<uint64_t>* e) {
        const auto* p = reinterpret_cast<const __m128i*>(e);
        return {_mm_loadu_si128(p), _mm_loadu_si128(p + 1)};
    }
    Lanes operator+(Lanes o) const { return {_mm_add_epi64(ar, o.ar), _mm_add_epi64(gb, o.gb)}; }
    Lanes operator-(Lanes o) const { return {_mm_sub_epi64(ar, o.ar), _mm_sub_epi64(gb, o.gb)}; }
    void Store(Entry<uint64_t>* e) const {
        auto* p = reinterpret_cast<__m128i*>(e);
        _mm_storeu_si128(p, ar);
        _mm_storeu_si128(p + 1, gb);
    }
};

// A pixel's entry {a, a * r, a * g, a * b}: the pixel's channels in 16-bit
// lanes times {1, a, a, a}.
inline __m128i Multipliers(__m128i channels) {
    return _mm_insert_epi16(_mm_shufflelo_epi16(channels, 0), 1, 0);
}

inline Lanes<uint32_t> Weighed(const PF_Pixel& p) {
    int32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero);
    // Products of 8-bit values fit the low 16 bits.
    return {_mm_unpacklo_epi16(_mm_mullo_epi16(x, Multipliers(x)), zero)};
}

inline Lanes<uint64_t> Weighed(const PF_Pixel16& p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p));
    const __m128i m = Multipliers(x);
    const __m128i products = _mm_unpacklo_epi16(_mm_mullo_epi16(x, m), _mm_mulhi_epu16(x, m));
    return {_mm_unpacklo_epi32(products, zero), _mm_unpackhi_epi32(products, zero)};
}

// x * w modulo 2^64 in each 64-bit lane, w below 2^32.
inline __m128i MulBy32(__m128i x, __m128i w) {
    const __m128i lo = _mm_mul_epu32(x, w);
    const __m128i hi = _mm_mul_epu32(_mm_srli_epi64(x, 32), w);
    return _mm_add_epi64(lo, _mm_slli_epi64(hi, 32));
}

// Adds the weighted block sums of a 4 x 4 grid of 8-bit corner entries to s
// in 64 bits, two channels to a register: block (by, bx) is a difference of
// four corners, weighted by gx.weight[bx] * gy.weight[by]. Block sums are
// below 2^32 and weights at most 2^16, and the caller keeps the whole below
// 2^64.
inline void AddWeighted8(const Lanes<uint32_t> v[4][4], const Grid& gx, const Grid& gy,
                         Sums<uint64_t>* s) {
    const __m128i wx[3] = {_mm_set1_epi32(static_cast<int32_t>(gx.weight[0])),
                           _mm_set1_epi32(static_cast<int32_t>(gx.weight[1])),
                           _mm_set1_epi32(static_cast<int32_t>(gx.weight[2]))};
    __m128i ag = _mm_setzero_si128(), rb = _mm_setzero_si128();  // a and g; r and b
    for (int by = 0; by < 3; ++by) {
        __m128i row_ag = _mm_setzero_si128(), row_rb = _mm_setzero_si128();
        for (int bx = 0; bx < 3; ++bx) {
            const __m128i block =
                ((v[by + 1][bx + 1] - v[by][bx + 1]) - (v[by + 1][bx] - v[by][bx])).v;
            row_ag = _mm_add_epi64(row_ag, _mm_mul_epu32(block, wx[bx]));
            row_rb = _mm_add_epi64(row_rb, _mm_mul_epu32(_mm_srli_epi64(block, 32), wx[bx]));
        }
        const __m128i wy = _mm_set1_epi32(static_cast<int32_t>(gy.weight[by]));
        ag = _mm_add_epi64(ag, MulBy32(row_ag, wy));
        rb = _mm_add_epi64(rb, MulBy32(row_rb, wy));
    }
    alignas(16) uint64_t out_ag[2], out_rb[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(out_ag), ag);
    _mm_store_si128(reinterpret_cast<__m128i*>(out_rb), rb);
    s->a += out_ag[0];
    s->g += out_ag[1];
    s->r += out_rb[0];
    s->b += out_rb[1];
}

#else

template <typename Sum>
struct Lanes {
    using Value = Entry<Sum>;
    Value v;
    static Lanes Zero() { return {}; }
    static Lanes Load(const Value* e) { return {*e}; }
    Lanes operator+(Lanes o) const { return {v + o.v}; }
    Lanes operator-(Lanes o) const { return {v - o.v}; }
    void Store(Value* e) const { *e = v; }
};

inline Lanes<uint32_t> Weighed(const PF_Pixel& p) {
    const uint32_t a = p.alpha;
    return {{a, a * p.red, a * p.green, a * p.blue}};
}

inline Lanes<uint64_t> Weighed(const PF_Pixel16& p) {
    const uint64_t a = p.alpha;
    return {{a, a * p.red, a * p.green, a * p.blue}};
}

inline void AddWeighted8(const Lanes<uint32_t> v[4][4], const Grid& gx, const Grid& gy,
                         Sums<uint64_t>* s) {
    uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
    for (int by = 0; by < 3; ++by) {
        uint64_t ia = 0, ir = 0, ig = 0, ib = 0;
        for (int bx = 0; bx < 3; ++bx) {
            const Entry<uint32_t> block =
                ((v[by + 1][bx + 1] - v[by][bx + 1]) - (v[by + 1][bx] - v[by][bx])).v;
            const uint64_t w = gx.weight[bx];
            ia += w * block.a;
            ir += w * block.r;
            ig += w * block.g;
            ib += w * block.b;
        }
        const uint64_t wy = gy.weight[by];
        sa += ia * wy;
        sr += ir * wy;
        sg += ig * wy;
        sb += ib * wy;
    }
    s->a += sa;
    s->r += sr;
    s->g += sg;
    s->b += sb;
}

#endif

}  // namespace minihost
