// Owners and messages for FFmpeg's library objects, shared by the readers
// and writers of coded packets.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <memory>
#include <string>

#include "tool/base/Failure.h"

namespace dravelin::tool {

// libavutil's text for an error code.
inline std::string AvError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
inline Packet NewPacket() {
    Packet p(av_packet_alloc());
    if (!p) throw Failure("out of memory for a packet");
    return p;
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct FilterFree {
    void operator()(AVBSFContext* c) const { av_bsf_free(&c); }
};
using BitstreamFilter = std::unique_ptr<AVBSFContext, FilterFree>;

}  // namespace dravelin::tool
