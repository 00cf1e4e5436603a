// The output file written past the page cache: what a muxer writes (in
// order, skipping room, then seeking back into it) lands where it should,
// across several of the blocks written directly and an unaligned tail.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool/base/Failure.h"
#include "tool/media/DirectOutput.h"
#include "tool/tests/support/ToolRun.h"

namespace dravelin::tool::test {
namespace {

std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>((k * 131 + seed * 7) >> 3);
    return v;
}

TEST(DirectOutput, WritesWhatAMuxerWritesWhereItWritesIt) {
    TempDir dir;
    // Room skipped at the start, then more than two 8 MB blocks in pieces
    // of odd sizes, then the room filled in and a word rewritten.
    const size_t room = 3'000'001;
    const std::vector<uint8_t> head = Bytes(37, 1), room_fill = Bytes(room - 5, 2),
                               word = Bytes(8, 3);
    std::vector<uint8_t> expect = head;
    expect.resize(head.size() + room, 0);
    struct Write {
        std::vector<uint8_t> bytes;
    };
    std::vector<Write> body;
    for (unsigned k = 0; k < 300; ++k) body.push_back({Bytes(70'001 + 13 * k, 4 + k)});

    const std::string path = dir / "out.mp4";
    DirectOutput out(path);
    AVIOContext* pb = out.pb();
    avio_write(pb, head.data(), static_cast<int>(head.size()));
    avio_skip(pb, static_cast<int64_t>(room));
    for (const Write& w : body) {
        avio_write(pb, w.bytes.data(), static_cast<int>(w.bytes.size()));
        expect.insert(expect.end(), w.bytes.begin(), w.bytes.end());
    }
    ASSERT_GT(expect.size(), size_t{2 * (8 << 20)} + 4096);
    avio_seek(pb, static_cast<int64_t>(head.size()), SEEK_SET);
    avio_write(pb, room_fill.data(), static_cast<int>(room_fill.size()));
    std::copy(room_fill.begin(), room_fill.end(), expect.begin() + static_cast<long>(head.size()));
    const int64_t at = static_cast<int64_t>(expect.size()) - 5'000'000;
    avio_seek(pb, at, SEEK_SET);
    avio_write(pb, word.data(), static_cast<int>(word.size()));
    std::copy(word.begin(), word.end(), expect.begin() + at);
    out.Close();

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
}

TEST(DirectOutput, AFileThatCannotBeWrittenFailsWithOneLine) {
    TempDir dir;
    try {
        DirectOutput out(dir / "no/such/folder/out.mp4");
        ADD_FAILURE() << "opened a file in a folder that does not exist";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("cannot write"), std::string::npos) << f.what();
    }
}

}  // namespace
}  // namespace dravelin::tool::test
