/*
 * Reads and rewrites H.264 and HEVC units in three layouts: packets with length prefixes, Annex B
 * with start codes, and configuration records. The packet functions all walk the spans from
 * SplitUnits, which gives none when the lengths do not fit, so a malformed packet answers false or
 * stays unchanged. Annex B input goes through SplitAnnexB, and records are walked by RecordUnits
 * or ParseHevcConfig. Nothing is kept between calls; the functions that edit a packet do so in the
 * caller's buffer.
 */
#include "tool/media/NalUnits.h"

#include <cstring>

namespace dravelin::tool {

namespace {

constexpr int kAvcIdr = 5, kAvcSei = 6, kAvcSps = 7, kAvcPps = 8, kAvcDelimiter = 9;
// This is the type of a message inside an SEI unit, not of a unit, though it has the same value as
// kAvcSei.
constexpr int kAvcRecoveryPoint = 6;
constexpr int kHevcBlaWithLeading = 16, kHevcCra = 21, kHevcLastIrap = 23;
constexpr int kHevcVps = 32, kHevcPps = 34, kHevcDelimiter = 35, kHevcPrefixSei = 39;
constexpr int kHevcDolbyVisionRpu = 62, kHevcDolbyVisionLayer = 63;
// These two are also SEI message types, compared with what EachSeiMessage reports.
constexpr int kHevcMastering = 137, kHevcLight = 144;

int UnitType(CodedUnits units, uint8_t first) {
    // H.264 keeps the type in the low five bits, HEVC in the six below the top bit: 0x67 is 7, an
    // SPS, and 0x40 is 32, a VPS.
    return units == CodedUnits::kAvc ? (first & 0x1f) : ((first >> 1) & 0x3f);
}

// A unit's payload without its emulation prevention bytes (00 00 03).
std::vector<uint8_t> Payload(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t k = 0; k < size; ++k) {
        if (zeros >= 2 && data[k] == 3) {
            // The count starts over after a dropped 03, so 00 00 03 00 00 03 gives four zeros.
            zeros = 0;
            continue;
        }
        zeros = data[k] == 0 ? zeros + 1 : 0;
        out.push_back(data[k]);
    }
    return out;
}

// Calls f(type, payload, size) for each message of an SEI payload.
template <typename F>
void EachSeiMessage(const std::vector<uint8_t>& p, size_t at, F f) {
    // `at` starts past the unit header, one byte in H.264 and two in HEVC. A 0x80 where a message
    // would begin is the payload's closing bits. Type and length are each a sum of bytes that goes
    // on while they are ff: ff 05 is 260.
    while (at < p.size() && p[at] != 0x80) {
        int type = 0, length = 0;
        while (at < p.size() && p[at] == 0xff) type += p[at++];
        if (at >= p.size()) return;
        type += p[at++];
        while (at < p.size() && p[at] == 0xff) length += p[at++];
        if (at >= p.size()) return;
        length += p[at++];
        // A message that claims more bytes than are left ends the walk without reaching f.
        if (at + static_cast<size_t>(length) > p.size()) return;
        f(type, p.data() + at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
    }
}

uint32_t Big(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
    return v;
}

// Annex B's units, each without its start code and the zero bytes that
// lead the next one.
std::vector<UnitSpan> SplitAnnexB(const uint8_t* data, size_t size) {
    std::vector<UnitSpan> units;
    size_t at = 0;
    auto next_start = [&](size_t from) {
        for (size_t k = from; k + 3 <= size; ++k) {
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
        }
        return size;
    };
    at = next_start(0);
    while (at < size) {
        const size_t begin = at + 3;
        at = next_start(begin);
        // A unit does not end in a zero byte, so zeros here are padding or the first byte of a
        // four-byte start code, of which next_start finds only the last three.
        size_t end = at;
        while (end > begin && data[end - 1] == 0) --end;
        if (end > begin) units.push_back(UnitSpan{begin, end - begin});
    }
    return units;
}

// Where each parameter set of a configuration record lies: the offset of
// its 2-byte length. Empty when the record is not one.
std::vector<size_t> RecordUnits(CodedUnits units, const std::vector<uint8_t>& r) {
    std::vector<size_t> found;
    size_t at = 0;
    // Steps over `count` sets, each a 2-byte length and its bytes, noting where each begins. A
    // zero length or one past the record's end fails, and the callers then drop what was found so
    // far.
    auto take = [&](size_t count) {
        for (size_t k = 0; k < count; ++k) {
            if (at + 2 > r.size()) return false;
            const size_t n = Big(&r[at], 2);
            if (n == 0 || at + 2 + n > r.size()) return false;
            found.push_back(at);
            at += 2 + n;
        }
        return true;
    };
    if (units == CodedUnits::kAvc) {
        if (r.size() < 7 || r[0] != 1) return {};
        at = 5;
        // Byte 5 holds the SPS count in its low five bits, and the PPS count is the byte right
        // after the last SPS. That byte's position depends on the sets before it, so its bounds
        // are checked before it is read.
        if (!take(r[at++] & 0x1f) || at >= r.size() || !take(r[at++])) return {};
        return found;
    }
    if (units != CodedUnits::kHevc || r.size() < 23 || r[0] != 1) return {};
    // Byte 22 counts the arrays that follow the 23-byte header; each opens with a type byte and a
    // 2-byte count of its units.
    at = 23;
    for (int array = 0; array < r[22]; ++array) {
        if (at + 3 > r.size()) return {};
        const size_t count = Big(&r[at + 1], 2);
        at += 3;
        if (!take(count)) return {};
    }
    return found;
}

}  // namespace

std::vector<uint8_t> LengthPrefixed(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    for (const UnitSpan& u : SplitAnnexB(data, size)) {
        // The length goes out high byte first: 300 bytes become 00 00 01 2c.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(u.size >> shift));
        out.insert(out.end(), data + u.at, data + u.at + u.size);
    }
    return out;
}

std::vector<uint8_t> RecordWithSets(CodedUnits units, const std::vector<uint8_t>& record,
                                    const uint8_t* annex_b, size_t size) {
    const std::vector<size_t> old = RecordUnits(units, record);
    const std::vector<UnitSpan> sets = SplitAnnexB(annex_b, size);
    if (old.empty() || old.size() != sets.size()) return record;
    std::vector<uint8_t> out;
    size_t copied = 0;
    for (size_t k = 0; k < old.size(); ++k) {
        const uint8_t* unit = annex_b + sets[k].at;
        // Sets are matched by position, so each must be of the type it replaces, and its size must
        // fit the record's 2-byte length. On a mismatch the half-built copy is dropped.
        if (UnitType(units, record[old[k] + 2]) != UnitType(units, unit[0]) ||
            sets[k].size > 0xffff) {
            return record;
        }
        // Carries over what lies between two sets, such as the header and the counts, which stay
        // true because the number of sets does not change.
        out.insert(out.end(), record.begin() + static_cast<std::ptrdiff_t>(copied),
                   record.begin() + static_cast<std::ptrdiff_t>(old[k]));
        out.push_back(static_cast<uint8_t>(sets[k].size >> 8));
        out.push_back(static_cast<uint8_t>(sets[k].size));
        out.insert(out.end(), unit, unit + sets[k].size);
        // Skips the old set. In an avcC whose first set is at 6 and 24 bytes long, this gives 32,
        // the PPS count, which the next round copies.
        copied = old[k] + 2 + Big(&record[old[k]], 2);
    }
    out.insert(out.end(), record.begin() + static_cast<std::ptrdiff_t>(copied), record.end());
    return out;
}

std::vector<UnitSpan> SplitUnits(const uint8_t* data, size_t size, int length_size) {
    std::vector<UnitSpan> units;
    size_t at = 0;
    while (at < size) {
        if (at + static_cast<size_t>(length_size) > size) return {};
        const size_t n = Big(data + at, length_size);
        at += static_cast<size_t>(length_size);
        // Comparing with size - at cannot wrap, as `at` is at most size here. One bad length voids
        // the whole packet rather than giving its first units.
        if (n == 0 || n > size - at) return {};
        units.push_back(UnitSpan{at, n});
        at += n;
    }
    return units;
}

bool StartsDecoding(CodedUnits units, const uint8_t* data, size_t size, int length_size) {
    if (units == CodedUnits::kIntra) return true;
    for (const UnitSpan& u : SplitUnits(data, size, length_size)) {
        const int type = UnitType(units, data[u.at]);
        if (units == CodedUnits::kHevc) {
            if (type >= kHevcBlaWithLeading && type <= kHevcLastIrap) return true;
            // HEVC numbers its types differently, so they must not reach the H.264 tests below.
            continue;
        }
        if (type == kAvcIdr) return true;
        if (type == kAvcSei) {
            bool recovery = false;
            // The emulation prevention bytes have to come out first, since the message lengths do
            // not count them.
            EachSeiMessage(Payload(data + u.at, u.size), 1, [&](int t, const uint8_t*, size_t) {
                recovery |= t == kAvcRecoveryPoint;
            });
            if (recovery) return true;
        }
    }
    return false;
}

bool StartsWithDelimiter(CodedUnits units, const uint8_t* data, size_t size, int length_size) {
    const std::vector<UnitSpan> spans = SplitUnits(data, size, length_size);
    if (spans.empty()) return false;
    const int type = UnitType(units, data[spans.front().at]);
    return type == (units == CodedUnits::kHevc ? kHevcDelimiter : kAvcDelimiter);
}

bool MarkBrokenLink(uint8_t* data, size_t size, int length_size) {
    bool changed = false;
    for (const UnitSpan& u : SplitUnits(data, size, length_size)) {
        if (UnitType(CodedUnits::kHevc, data[u.at]) != kHevcCra) continue;
        // Only the six type bits change, so 0x2a becomes 0x20; the top bit and the low bit, which
        // is part of the layer id, stay. A picture's slices are separate units and must share a
        // type, so the loop goes on after the first.
        data[u.at] = static_cast<uint8_t>((data[u.at] & 0x81) | (kHevcBlaWithLeading << 1));
        changed = true;
    }
    return changed;
}

bool HoldsParameterSets(CodedUnits units, const uint8_t* data, size_t size, int length_size) {
    for (const UnitSpan& u : SplitUnits(data, size, length_size)) {
        const int type = UnitType(units, data[u.at]);
        // The HEVC range 32 to 34 takes in VPS, SPS and PPS.
        if (units == CodedUnits::kAvc ? type == kAvcSps || type == kAvcPps
                                      : type >= kHevcVps && type <= kHevcPps) {
            return true;
        }
    }
    return false;
}

size_t WithoutDolbyVision(uint8_t* data, size_t size, int length_size) {
    size_t kept = 0;
    for (const UnitSpan& u : SplitUnits(data, size, length_size)) {
        const int type = UnitType(CodedUnits::kHevc, data[u.at]);
        if (type == kHevcDolbyVisionRpu || type == kHevcDolbyVisionLayer) continue;
        const size_t from = u.at - static_cast<size_t>(length_size);
        const size_t n = u.size + static_cast<size_t>(length_size);
        // Units only move towards the front and the spans were found beforehand, so nothing is
        // overwritten before it is moved. With units of 14, 24 and 10 bytes, prefixes included,
        // and the second dropped, the third moves from 38 to 14 and 24 bytes are kept.
        if (from != kept) std::memmove(data + kept, data + from, n);
        kept += n;
    }
    // Nothing kept means bad lengths or only Dolby Vision units; no byte has moved in either case,
    // so the full size still holds.
    return kept == 0 ? size : kept;
}

HevcConfig ParseHevcConfig(const std::vector<uint8_t>& r) {
    HevcConfig config;
    if (r.size() < 23 || r[0] != 1) return {};
    config.tier = (r[1] >> 5) & 1;
    // The low two bits hold the size less one: 3 means 4-byte lengths.
    config.length_size = (r[21] & 3) + 1;
    size_t at = 23;
    for (int array = 0; array < r[22]; ++array) {
        if (at + 3 > r.size()) return {};
        const int type = r[at] & 0x3f;
        const size_t count = Big(&r[at + 1], 2);
        at += 3;
        for (size_t k = 0; k < count; ++k) {
            if (at + 2 > r.size()) return {};
            const size_t n = Big(&r[at], 2);
            at += 2;
            if (n == 0 || at + n > r.size()) return {};
            if (type >= kHevcVps && type <= kHevcPps) {
                // The record's 2-byte length is widened to four bytes whatever length_size says,
                // so the sets fit a packet as they are only when length_size is 4.
                std::vector<uint8_t> unit = {static_cast<uint8_t>(n >> 24),
                                             static_cast<uint8_t>(n >> 16),
                                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
                unit.insert(unit.end(), r.begin() + static_cast<std::ptrdiff_t>(at),
                            r.begin() + static_cast<std::ptrdiff_t>(at + n));
                config.sets.push_back(std::move(unit));
            }
            // Units of other types, such as SEI, are stepped over too, or the next length would be
            // read from inside them.
            at += n;
        }
    }
    return config;
}

std::vector<uint8_t> HevcConfigWithoutSets(const std::vector<uint8_t>& record) {
    if (record.size() < 23) return record;
    std::vector<uint8_t> header(record.begin(), record.begin() + 23);
    // With an array count of zero, a reader expects nothing after the header.
    header[22] = 0;
    return header;
}

void ReadHdrSei(const uint8_t* data, size_t size, int length_size, HdrMetadata* hdr) {
    for (const UnitSpan& u : SplitUnits(data, size, length_size)) {
        // A unit needs its 2-byte header and at least one byte of payload.
        if (u.size < 3 || UnitType(CodedUnits::kHevc, data[u.at]) != kHevcPrefixSei) continue;
        EachSeiMessage(Payload(data + u.at, u.size), 2, [&](int type, const uint8_t* p, size_t n) {
            // Eight 2-byte coordinates and two 4-byte luminances make 24 bytes.
            if (type == kHevcMastering && n >= 24) {
                // Green, blue, red, white; then the luminance.
                MasteringDisplay d;
                d.green_x = Big(p, 2);
                d.green_y = Big(p + 2, 2);
                d.blue_x = Big(p + 4, 2);
                d.blue_y = Big(p + 6, 2);
                d.red_x = Big(p + 8, 2);
                d.red_y = Big(p + 10, 2);
                d.white_x = Big(p + 12, 2);
                d.white_y = Big(p + 14, 2);
                d.max_luminance = Big(p + 16, 4);
                d.min_luminance = Big(p + 20, 4);
                // A later message replaces an earlier one, and a packet without one leaves *hdr
                // alone, so results can build up over several packets.
                hdr->display = d;
            } else if (type == kHevcLight && n >= 4) {
                hdr->light = ContentLight{static_cast<int32_t>(Big(p, 2)),
                                          static_cast<int32_t>(Big(p + 2, 2))};
            }
        });
    }
}

}  // namespace dravelin::tool
