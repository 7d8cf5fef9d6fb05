#include "input/VideoStreamDecoder.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "gpu/WorkerThreads.h"
#include "input/InputFile.h"

void throwIfOutOfMemory(int status, bool threadsStarting) {
    if (status == AVERROR(ENOMEM) || (threadsStarting && status == AVERROR(EAGAIN))) throw std::bad_alloc();
}

namespace {

// The demuxers of the files a video can come in: MP4/MOV, Matroska/WebM, MPEG transport and
// program streams, AVI, IVF, Y4M and raw elementary streams. Anything else (playlists,
// manifests, session descriptions, text shown as video) is not a video file.
constexpr const char* kVideoDemuxers = "mov,matroska,mpegts,mpeg,avi,ivf,yuv4mpegpipe,"
                                       "h264,hevc,vvc,av1,obu,mpegvideo,m4v";

// A run decodes its test and reference at once: each decoder gets about half the run's threads
// (one more, so that a small count still keeps decoding ahead of the analysis), which bounds
// decoding by ZELM_THREADS too and holds fewer frames in flight (each frame thread keeps frames
// of its own: at 4K, tens of MB per thread).
int decoderThreads() {
    const int threads = gpu::workerThreadCount();
    return std::min(threads, threads / 2 + 1);
}

// The view ID of a frame of a multi-view decoder; frames without the mark have view ID 0.
unsigned viewIdOf(const AVFrame& frame) {
    const AVFrameSideData* data = av_frame_get_side_data(&frame, AV_FRAME_DATA_VIEW_ID);
    return data && data->size >= sizeof(int) ? *reinterpret_cast<const unsigned*>(data->data) : 0;
}

}  // namespace

// The view IDs that the stream's VPS gives its layers, in layer order: any values that fit its
// view_id_len bits, the same for both layers when it has none (all read as 0). The HEVC decoder
// exports them as its option view_ids_available when a sequence starts, before its frames, and
// they are accurate in its get_format callback, which records them here. With frame threads the
// callback runs on the decoding threads, with their own contexts: hence the lock.
struct VideoStreamDecoder::LayerViewIds {
    static constexpr unsigned kCapacity = 8;

    std::mutex mutex;
    unsigned ids[kCapacity] = {};
    unsigned count = 0;

    // get_format of a decoder whose opaque is its LayerViewIds; picks the format as the default.
    static AVPixelFormat record(AVCodecContext* context, const AVPixelFormat* formats) {
        auto& layers = *static_cast<LayerViewIds*>(context->opaque);
        unsigned available = 0;
        unsigned read[kCapacity] = {};
        if (av_opt_get_array_size(context, "view_ids_available", AV_OPT_SEARCH_CHILDREN, &available) < 0 ||
            (available > 0 && av_opt_get_array(context, "view_ids_available", AV_OPT_SEARCH_CHILDREN, 0,
                                               std::min(available, kCapacity), AV_OPT_TYPE_UINT, read) < 0)) {
            available = 0;
        }
        {
            const std::lock_guard<std::mutex> lock(layers.mutex);
            std::copy(read, read + kCapacity, layers.ids);
            layers.count = available;
        }
        return avcodec_default_get_format(context, formats);
    }

    // Whether `frame` is the picture of `layer`: its view ID is the one the VPS gives the layer.
    // A single-layer stream exports none: its one layer has view ID 0. Layers with the same view
    // ID are told apart by the order the decoder hands out a time's pictures in, layer by layer.
    bool holds(const AVFrame& frame, unsigned layer) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (count == 0) return layer == 0 && viewIdOf(frame) == 0;
        return layer < std::min(count, kCapacity) && viewIdOf(frame) == ids[layer];
    }
};

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string decodeFailureMessage(const std::string& path, uint64_t index, const std::string& reason) {
    return "Failed to decode video in " + path + " at frame " + std::to_string(index) + ": " + reason;
}

DecodedFrame DecodedFrame::allocate() {
    DecodedFrame decoded{FramePtr(av_frame_alloc()), FramePtr(av_frame_alloc())};
    if (!decoded.frame || !decoded.secondView) throw std::bad_alloc();
    return decoded;
}

bool DecodedFrame::holdsFrame() const { return frame->buf[0] != nullptr; }

void DecodedFrame::clear() {
    av_frame_unref(frame.get());
    av_frame_unref(secondView.get());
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
    // Demuxers that make their own connections (session descriptions, manifests) bypass
    // io_open: an empty protocol list refuses every connection they try.
    AVDictionary* options = nullptr;
    if (av_dict_set(&options, "protocol_whitelist", "", 0) < 0 ||
        av_dict_set(&options, "format_whitelist", kVideoDemuxers, 0) < 0) {
        av_dict_free(&options);
        avformat_free_context(format);
        throw std::bad_alloc();
    }
    int status = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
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
    secondView_.reset(av_frame_alloc());
    if (!packet_ || !frame_ || !secondView_) throw std::bad_alloc();
}

void VideoStreamDecoder::openDecoder(bool bothViews) {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!codec) throw OpenError(OpenError::Kind::NoDecoder, "no decoder for the video stream");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    if (const int status = avcodec_parameters_to_context(context.get(), stream_->codecpar); status < 0) {
        throwIfOutOfMemory(status);
        throw OpenError(OpenError::Kind::NoDecoder, "no decoder for the video stream");
    }
    context->pkt_timebase = stream_->time_base;
    context->thread_count = decoderThreads();
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (bothViews) {
        // All layers (FFmpeg 7.1 decodes at most two), whatever their view IDs: asking for IDs
        // would fail on a stream whose VPS gives its layers others.
        static constexpr int kAllViews[] = {-1};
        layerViewIds_ = std::make_unique<LayerViewIds>();
        context->opaque = layerViewIds_.get();
        context->get_format = LayerViewIds::record;
        if (const int status = av_opt_set_array(context.get(), "view_ids", AV_OPT_SEARCH_CHILDREN, 0, 1,
                                                AV_OPT_TYPE_INT, kAllViews);
            status < 0) {
            throwIfOutOfMemory(status);
            throw OpenError(OpenError::Kind::NoDecoder, "the decoder cannot deliver both views (" +
                                                            avErrorText(status) + ")");
        }
    }
    if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) {
        throwIfOutOfMemory(status, true);
        throw OpenError(OpenError::Kind::NoDecoder, avErrorText(status));
    }
    codec_ = std::move(context);
    bothViews_ = bothViews;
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
    av_frame_unref(secondView_.get());
    if (!receiveFrame(frame_.get())) return nullptr;
    if (!bothViews_) return frame_.get();
    // The decoder hands out the pictures of one time in layer order: the first view from layer 0,
    // then the second from layer 1.
    if (!layerViewIds_->holds(*frame_, 0)) throw StreamError("the frame's first view (view 0) is missing");
    if (!receiveFrame(secondView_.get()) || !layerViewIds_->holds(*secondView_, 1) ||
        secondView_->best_effort_timestamp != frame_->best_effort_timestamp) {
        throw StreamError("the frame's second view (view 1) is missing");
    }
    return frame_.get();
}

bool VideoStreamDecoder::receiveFrame(AVFrame* frame) {
    for (;;) {
        int status = avcodec_receive_frame(codec_.get(), frame);
        if (status == 0) return true;
        if (status == AVERROR_EOF) return false;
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
