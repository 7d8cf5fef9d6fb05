#pragma once
// Owners of libav objects, each freed the way libav frees it.
#include <memory>

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
}

struct LibavDeleter {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    // A format context that avformat_open_input opened; it leaves custom I/O open.
    void operator()(AVFormatContext* format) const;
    // I/O made by inputContextOf (InputFile.h).
    void operator()(AVIOContext* io) const;
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, LibavDeleter>;
using FramePtr = std::unique_ptr<AVFrame, LibavDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, LibavDeleter>;
using OpenedInputPtr = std::unique_ptr<AVFormatContext, LibavDeleter>;
using InputIoPtr = std::unique_ptr<AVIOContext, LibavDeleter>;
