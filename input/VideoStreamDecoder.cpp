#include "input/VideoStreamDecoder.h"

#include <new>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "input/InputFile.h"

void throwIfOutOfMemory(int status, bool threadsStarting) {
    if (status == AVERROR(ENOMEM) || (threadsStarting && status == AVERROR(EAGAIN))) throw std::bad_alloc();
}

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

VideoStreamDecoder::VideoStreamDecoder(const std::string& path) {
    std::string problem;
    const int fd = openInputFile(path, problem);
    if (fd < 0) throw OpenError(OpenError::Kind::NotAFile, problem);
    io_.reset(inputContextOf(fd));
    if (!io_) throw std::bad_alloc();
    // avformat_open_input frees the context when it fails, so it is owned only once open.
    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw std::bad_alloc();
    // The path only names the content for probing; the bytes come from io_ alone.
    format->pb = io_.get();
    format->io_open = refuseNestedOpen;
    int status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    format_.reset(format);
    if (status >= 0) status = avformat_find_stream_info(format_.get(), nullptr);
    if (status < 0) {
        throwIfOutOfMemory(status);
        throw OpenError(OpenError::Kind::Unreadable, avErrorText(status));
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* candidate = format_->streams[i];
        if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream_ = candidate;
            break;
        }
    }
    if (!stream_) throw OpenError(OpenError::Kind::NoVideoStream, "no video stream");
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i] != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) throw std::bad_alloc();
}

void VideoStreamDecoder::openDecoder() {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!codec) throw OpenError(OpenError::Kind::NoDecoder, "no decoder for the video stream");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    if (const int status = avcodec_parameters_to_context(context.get(), stream_->codecpar); status < 0) {
        throwIfOutOfMemory(status);
        throw OpenError(OpenError::Kind::NoDecoder, "no decoder for the video stream");
    }
    context->pkt_timebase = stream_->time_base;
    context->thread_count = 0;  // one per core, as many frames in flight
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) {
        throwIfOutOfMemory(status, true);
        throw OpenError(OpenError::Kind::NoDecoder, avErrorText(status));
    }
    codec_ = std::move(context);
}

VideoStreamDecoder::~VideoStreamDecoder() = default;

void VideoStreamDecoder::readPacket() {
    av_packet_unref(packet_.get());
    while (!endOfFile_) {
        const int status = av_read_frame(format_.get(), packet_.get());
        if (status == AVERROR_EOF) {
            if (format_->pb && format_->pb->error < 0) {
                throw StreamError("the file cannot be read (" + avErrorText(format_->pb->error) + ")");
            }
            endOfFile_ = true;
            return;
        }
        if (status < 0) throw StreamError("the file cannot be read (" + avErrorText(status) + ")");
        if (packet_->stream_index == stream_->index) return;
        av_packet_unref(packet_.get());
    }
}

const AVPacket* VideoStreamDecoder::nextPacket() {
    readPacket();
    return endOfFile_ ? nullptr : packet_.get();
}

AVFrame* VideoStreamDecoder::nextFrame() {
    av_frame_unref(frame_.get());
    for (;;) {
        int status = avcodec_receive_frame(codec_.get(), frame_.get());
        if (status == 0) return frame_.get();
        if (status == AVERROR_EOF) return nullptr;
        if (status != AVERROR(EAGAIN) || draining_) {
            throwIfOutOfMemory(status);
            throw StreamError("the video cannot be decoded (" + avErrorText(status) + ")");
        }
        readPacket();
        if (endOfFile_) {
            draining_ = true;
            status = avcodec_send_packet(codec_.get(), nullptr);
        } else {
            status = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
        if (status < 0 && status != AVERROR_EOF) {
            throwIfOutOfMemory(status);
            throw StreamError("the video cannot be decoded (" + avErrorText(status) + ")");
        }
    }
}

bool VideoStreamDecoder::seekBackward(int64_t timestamp) {
    if (av_seek_frame(format_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    if (codec_) avcodec_flush_buffers(codec_.get());
    av_packet_unref(packet_.get());
    draining_ = false;
    endOfFile_ = false;
    return true;
}
