/*
 * Gives each libav object type its own free call for unique_ptr owners. The I/O context goes
 * through closeInputContext, which also closes its descriptor.
 */
#include "input/LibavPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "input/InputFile.h"

void LibavDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void LibavDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void LibavDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void LibavDeleter::operator()(AVFormatContext* format) const { avformat_close_input(&format); }
void LibavDeleter::operator()(AVIOContext* io) const { closeInputContext(&io); }
