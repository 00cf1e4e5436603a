/*
 * Rewrites the disposal bits in a GIF's graphic control blocks, in memory first and then over the
 * same file. ClearAfterEveryGifFrame steps through the blocks with a Walker, which checks each
 * move against the end of the data, and edits the shared byte vector as it goes. The file is
 * written only after the trailer is reached, so a GIF that cannot be walked is left as it was.
 */
#include "tool/GifFrames.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tool/Failure.h"

namespace dravelin::tool {

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kDisposalBits = 0x1C;
// Disposal method 2, restore to background, moved up to where the field starts at bit 2.
constexpr uint8_t kRestoreBackground = 2 << 2;

class Walker {
public:
    Walker(std::vector<uint8_t>& bytes, const std::string& path) : b_(bytes), path_(path) {}

    uint8_t Byte() {
        Need(1);
        return b_[at_++];
    }
    void Skip(size_t n) {
        Need(n);
        at_ += n;
    }
    void SkipColourTable(uint8_t packed) {
        // The top bit says whether a table follows and the low three bits give its size: 0x80
        // means 2 colours or 6 bytes, 0x87 means 256 colours or 768 bytes.
        if (packed & 0x80) Skip(3u << ((packed & 7) + 1));
    }
    // Data sub-blocks up to their terminator; `first` gets the offset of the
    // first block's data and its length.
    void SkipSubBlocks(size_t* first = nullptr, size_t* first_length = nullptr) {
        for (bool start = true;; start = false) {
            const uint8_t n = Byte();
            if (n == 0) return;
            if (start && first != nullptr) {
                *first = at_;
                *first_length = n;
            }
            Skip(n);
        }
    }
    size_t at() const { return at_; }
    [[noreturn]] void Bad() const {
        throw Failure("cannot finish " + path_ + ": ffmpeg's GIF is not one this tool can walk");
    }

private:
    void Need(size_t n) const {
        // at_ never passes the end, so the subtraction cannot wrap, as adding n to at_ could.
        if (b_.size() - at_ < n) Bad();
    }
    std::vector<uint8_t>& b_;
    const std::string& path_;
    size_t at_ = 0;
};

}  // namespace

void ClearAfterEveryGifFrame(const std::string& path) {
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    Walker w(bytes, path);
    w.Skip(6 + 4);  // "GIF89a", the screen's width and height
    const uint8_t screen = w.Byte();
    w.Skip(2);
    w.SkipColourTable(screen);
    for (;;) {
        const uint8_t block = w.Byte();
        if (block == kTrailer) break;
        if (block == kExtension) {
            const uint8_t label = w.Byte();
            size_t data = 0, length = 0;
            w.SkipSubBlocks(&data, &length);
            if (label == kGraphicControl && length == 4) {
                // Only the disposal field changes; the transparency flag in bit 0 stays. For
                // example 0x05 becomes 0x01 once masked and then 0x09.
                bytes[data] =
                    static_cast<uint8_t>((bytes[data] & ~kDisposalBits) | kRestoreBackground);
            }
        } else if (block == kImage) {
            w.Skip(8);  // position and size
            w.SkipColourTable(w.Byte());
            w.Skip(1);  // LZW code size
            w.SkipSubBlocks();
        } else {
            w.Bad();
        }
    }
    // Opening for reading as well keeps the old contents in place. The edit does not change the
    // length, so the write covers the file exactly.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw Failure("cannot write " + path);
    }
}

}  // namespace dravelin::tool
