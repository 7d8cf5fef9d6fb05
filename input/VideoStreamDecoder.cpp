#include "input/VideoStreamDecoder.h"

#include <new>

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
    io_ = inputContextOf(fd);
    format_ = io_ ? avformat_alloc_context() : nullptr;
    if (!format_) {
        closeInputContext(&io_);
        throw std::bad_alloc();
    }
    // The path only names the content for probing; the bytes come from io_ alone.
    format_->pb = io_;
    format_->io_open = refuseNestedOpen;
    int status = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (status >= 0) status = avformat_find_stream_info(format_, nullptr);
    if (status < 0) {
        release();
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
    if (!stream_) {
        release();
        throw OpenError(OpenError::Kind::NoVideoStream, "no video stream");
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i] != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
}

void VideoStreamDecoder::openDecoder() {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!codec_ || avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) {
        avcodec_free_context(&codec_);
        throw OpenError(OpenError::Kind::NoDecoder, "no decoder for the video stream");
    }
    codec_->pkt_timebase = stream_->time_base;
    codec_->thread_count = 0;  // one per core, as many frames in flight
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int status = avcodec_open2(codec_, codec, nullptr);
    if (status < 0) {
        avcodec_free_context(&codec_);
        throwIfOutOfMemory(status, true);
        throw OpenError(OpenError::Kind::NoDecoder, avErrorText(status));
    }
}

VideoStreamDecoder::~VideoStreamDecoder() { release(); }

void VideoStreamDecoder::release() {
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    closeInputContext(&io_);
}

void VideoStreamDecoder::readPacket() {
    av_packet_unref(packet_);
    while (!endOfFile_) {
        const int status = av_read_frame(format_, packet_);
        if (status == AVERROR_EOF) {
            if (format_->pb && format_->pb->error < 0) {
                throw StreamError("the file cannot be read (" + avErrorText(format_->pb->error) + ")");
            }
            endOfFile_ = true;
            return;
        }
        if (status < 0) throw StreamError("the file cannot be read (" + avErrorText(status) + ")");
        if (packet_->stream_index == stream_->index) return;
        av_packet_unref(packet_);
    }
}

const AVPacket* VideoStreamDecoder::nextPacket() {
    readPacket();
    return endOfFile_ ? nullptr : packet_;
}

AVFrame* VideoStreamDecoder::nextFrame() {
    av_frame_unref(frame_);
    for (;;) {
        int status = avcodec_receive_frame(codec_, frame_);
        if (status == 0) return frame_;
        if (status == AVERROR_EOF) return nullptr;
        if (status != AVERROR(EAGAIN) || draining_) {
            throwIfOutOfMemory(status);
            throw StreamError("the video cannot be decoded (" + avErrorText(status) + ")");
        }
        readPacket();
        if (endOfFile_) {
            draining_ = true;
            status = avcodec_send_packet(codec_, nullptr);
        } else {
            status = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
        }
        if (status < 0 && status != AVERROR_EOF) {
            throwIfOutOfMemory(status);
            throw StreamError("the video cannot be decoded (" + avErrorText(status) + ")");
        }
    }
}

bool VideoStreamDecoder::seekBackward(int64_t timestamp) {
    if (av_seek_frame(format_, stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    if (codec_) avcodec_flush_buffers(codec_);
    av_packet_unref(packet_);
    draining_ = false;
    endOfFile_ = false;
    return true;
}
