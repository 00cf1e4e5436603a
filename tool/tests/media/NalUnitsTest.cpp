// What the copy reads from H.264 and HEVC packets themselves: where decoding
// can start, a CRA turned into a BLA, HDR10's metadata in SEI, and
// parameter sets a bitstream filter rewrote put back in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tool/media/NalUnits.h"

namespace dravelin::tool {
namespace {

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
    for (const uint8_t b : bytes) to->push_back(b);
}

// A packet of units, each after a 4-byte length.
std::vector<uint8_t> Packet(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> p;
    for (const auto& u : units) {
        // The length is big-endian and leaves out its own four bytes: a 2-byte unit is preceded by
        // 00 00 00 02.
        const auto n = static_cast<uint32_t>(u.size());
        Append(&p, {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                    static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        Append(&p, u);
    }
    return p;
}

// An HEVC unit's two header bytes: its type, layer 0, temporal id 1.
std::vector<uint8_t> Hevc(int type, const std::vector<uint8_t>& payload = {0xaf, 0x00}) {
    std::vector<uint8_t> u(2 + payload.size());
    // The type takes bits 1 to 6, so 19 becomes 0x26 and 21 becomes 0x2a. A type above 63 would
    // spill into the top bit, which HEVC requires to be 0.
    u[0] = static_cast<uint8_t>(type << 1);
    u[1] = 0x01;
    std::copy(payload.begin(), payload.end(), u.begin() + 2);
    return u;
}

TEST(NalUnits, DecodingStartsOnlyWhereThePacketSays) {
    struct Case {
        const char* what;
        CodedUnits units;
        std::vector<uint8_t> packet;
        bool starts;
    };
    // H.264 keeps the type in the low five bits of a unit's first byte: 0x67 is 7 (SPS), 0x65 is 5
    // (IDR), 0x41 and 0x21 are 1 (a slice that is not IDR). In the case with a length of 9, two
    // bytes follow and 0x26 is an IDR's header, so it is the length that makes the answer false,
    // not the type.
    const Case cases[] = {
        {"H.264 IDR after its SPS", CodedUnits::kAvc, Packet({{0x67, 0x64}, {0x65, 0x88}}), true},
        {"H.264 P slice", CodedUnits::kAvc, Packet({{0x41, 0x9a}}), false},
        // An open GOP's I picture: a recovery point SEI (type 6, 1 byte).
        {"H.264 recovery point", CodedUnits::kAvc,
         Packet({{0x06, 0x06, 0x01, 0x80, 0x80}, {0x21, 0x9a}}), true},
        {"H.264 other SEI", CodedUnits::kAvc, Packet({{0x06, 0x05, 0x01, 0x00, 0x80}, {0x21}}),
         false},
        {"HEVC IDR after a delimiter", CodedUnits::kHevc, Packet({Hevc(35), Hevc(19)}), true},
        {"HEVC CRA", CodedUnits::kHevc, Packet({Hevc(21)}), true},
        {"HEVC BLA", CodedUnits::kHevc, Packet({Hevc(16)}), true},
        {"HEVC trailing picture", CodedUnits::kHevc, Packet({Hevc(1)}), false},
        {"HEVC leading picture", CodedUnits::kHevc, Packet({Hevc(8)}), false},
        {"lengths past the packet", CodedUnits::kHevc, {0, 0, 0, 9, 0x26, 0x01}, false},
        {"ProRes", CodedUnits::kIntra, {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        // The 4 is the size of the length fields Packet writes. ProRes has no such units, and its
        // three bytes could not hold even one length.
        EXPECT_EQ(StartsDecoding(c.units, c.packet.data(), c.packet.size(), 4), c.starts) << c.what;
    }
}

// The type is rewritten in place, 0x2a to 0x20, so the packet keeps its size. Both slices change
// because the slices of one HEVC picture must carry the same type.
TEST(NalUnits, ACraBecomesABrokenLinkAndNothingElseChanges) {
    std::vector<uint8_t> packet = Packet({Hevc(35), Hevc(39), Hevc(21), Hevc(21)});
    std::vector<uint8_t> expected = Packet({Hevc(35), Hevc(39), Hevc(16), Hevc(16)});
    EXPECT_TRUE(MarkBrokenLink(packet.data(), packet.size(), 4));
    EXPECT_EQ(packet, expected);
    // An IDR already refers to nothing before it, so the call reports false and leaves the bytes
    // alone.
    std::vector<uint8_t> idr = Packet({Hevc(19)});
    const std::vector<uint8_t> before = idr;
    EXPECT_FALSE(MarkBrokenLink(idr.data(), idr.size(), 4));
    EXPECT_EQ(idr, before);
}

// Each SEI message is a type byte, a size byte and its payload, and both messages share one unit.
TEST(NalUnits, HdrMetadataComesFromPrefixSei) {
    // Mastering display (137, 24 bytes) and content light level (144, 4),
    // the luminance's 00 00 03 00 an emulation-prevented 00 00 00.
    std::vector<uint8_t> sei = {137, 24};
    // The order is green, blue, red, then the white point, x before y, in steps of 0.00002: 13250
    // is 0.265. These 16 bytes and two 4-byte luminances make up the 24 announced.
    for (const int v : {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}) {
        sei.push_back(static_cast<uint8_t>(v >> 8));
        sei.push_back(static_cast<uint8_t>(v));
    }
    // 0x00989680 is 10000000 and the second value is 1, in steps of 0.0001 cd/m². There are nine
    // bytes here for eight of payload: the 03 is not counted in the size, so it has to be dropped
    // before the fields are read.
    Append(&sei, {0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x03, 0x00, 0x01});
    // 0x03e8 is 1000 and 0x0190 is 400. The closing 0x80 is the unit's trailing bits and must not
    // be read as another message.
    Append(&sei, {144, 4, 0x03, 0xe8, 0x01, 0x90, 0x80});
    const std::vector<uint8_t> packet = Packet({Hevc(39, sei), Hevc(19)});
    HdrMetadata hdr;
    ReadHdrSei(packet.data(), packet.size(), 4, &hdr);
    EXPECT_EQ(hdr.display, (MasteringDisplay{13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450,
                                             10000000, 1}));
    EXPECT_EQ(hdr.light, (ContentLight{1000, 400}));
}

TEST(NalUnits, AnHevcRecordGivesItsSetsAndLosesThemForHev1) {
    std::vector<uint8_t> record(23, 0);
    record[0] = 1;
    record[1] = 0x21;  // high tier, Main
    // The low two bits hold the length size less one, so 3 stands for the 4 expected below.
    record[21] = 0x03;
    record[22] = 2;
    for (const int type : {32, 33}) {
        // One array for each type: the type with its completeness bit, a 16-bit count of 1, a
        // 16-bit length of 3, then the unit, whose first byte is 64 for the VPS and 66 for the
        // SPS.
        Append(&record, {static_cast<uint8_t>(0x80 | type), 0, 1, 0, 3,
                         static_cast<uint8_t>(type << 1), 1, 0xaa});
    }
    const HevcConfig config = ParseHevcConfig(record);
    EXPECT_EQ(config.tier, 1);
    EXPECT_EQ(config.length_size, 4);
    ASSERT_EQ(config.sets.size(), 2u);
    // The set comes back after a 4-byte length, as in a packet, although the record stores a
    // 2-byte one.
    EXPECT_EQ(config.sets[1], (std::vector<uint8_t>{0, 0, 0, 3, 66, 1, 0xaa}));
    const std::vector<uint8_t> bare = HevcConfigWithoutSets(record);
    EXPECT_EQ(bare.size(), 23u);
    EXPECT_TRUE(ParseHevcConfig(bare).sets.empty());
    // One byte short, the SPS claims 3 bytes where 2 are left. The VPS before it is still whole,
    // yet no set at all is returned.
    record.resize(record.size() - 1);
    EXPECT_TRUE(ParseHevcConfig(record).sets.empty());
}

TEST(NalUnits, DolbyVisionUnitsLeaveACopiedHevcPacket) {
    struct Case {
        const char* what;
        std::vector<uint8_t> packet, left;
    };
    const std::vector<uint8_t> rpu = Hevc(62, {0x7c, 0x01, 0x19}), layer = Hevc(63);
    const Case cases[] = {
        {"an RPU after the picture", Packet({Hevc(35), Hevc(39), Hevc(1), rpu}),
         Packet({Hevc(35), Hevc(39), Hevc(1)})},
        {"an enhancement layer between pictures", Packet({Hevc(19), layer, Hevc(1), rpu}),
         Packet({Hevc(19), Hevc(1)})},
        {"no Dolby Vision", Packet({Hevc(35), Hevc(1)}), Packet({Hevc(35), Hevc(1)})},
        {"lengths past the packet", {0, 0, 0, 9, 0x7c, 0x01}, {0, 0, 0, 9, 0x7c, 0x01}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p = c.packet;
        // The units that stay are moved together in the buffer and the new size is returned, so
        // the caller has to cut the rest off. The malformed packet keeps its size though 0x7c is
        // an RPU's header byte.
        p.resize(WithoutDolbyVision(p.data(), p.size(), 4));
        EXPECT_EQ(p, c.left) << c.what;
    }
}

// A bitstream filter's Annex B output: start codes of 4 and 3 bytes, a zero
// byte before the next start code that belongs to neither unit.
TEST(NalUnits, RestatedSetsReplaceARecordsOwnInPlace) {
    const std::vector<uint8_t> vps = Hevc(32, {0xaa}), sps = Hevc(33, {0xbb, 0xcc, 0xdd});
    std::vector<uint8_t> annex_b = {0, 0, 0, 1};
    Append(&annex_b, vps);
    Append(&annex_b, {0, 0, 0, 1});
    Append(&annex_b, sps);
    EXPECT_EQ(LengthPrefixed(annex_b.data(), annex_b.size()), Packet({vps, sps}));

    std::vector<uint8_t> record(23, 0);
    record[0] = 1;
    record[21] = 0x03;
    record[22] = 2;
    for (const int type : {32, 33}) {
        Append(&record, {static_cast<uint8_t>(0x80 | type), 0, 1, 0, 3,
                         static_cast<uint8_t>(type << 1), 1, 0xaa});
    }
    const std::vector<uint8_t> restated =
        RecordWithSets(CodedUnits::kHevc, record, annex_b.data(), annex_b.size());
    const HevcConfig config = ParseHevcConfig(restated);
    ASSERT_EQ(config.sets.size(), 2u);
    // The new SPS has 5 bytes where the record's had 3, so the array's length has to change along
    // with its contents.
    EXPECT_EQ(config.sets[1], Packet({sps}));
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 23, restated.begin()));
    // Units that are not the record's leave it as it was.
    const std::vector<uint8_t> other = {0, 0, 1, 0x40, 1, 0xaa};
    // The unit is a VPS alone (0x40 >> 1 is 32), which gives nothing for the record's SPS array.
    EXPECT_EQ(RecordWithSets(CodedUnits::kHevc, record, other.data(), other.size()), record);
}

}  // namespace
}  // namespace dravelin::tool
