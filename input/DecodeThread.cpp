/*
 * Runs a thread that decodes the frames of an inclusive range and writes their luma into planes
 * taken from a PlaneQueue, which hands them to next() in order. A frame already in startFrame is
 * written before the decoder is asked for more. An end, a decoding error or a write problem is
 * pushed into a plane slot of its own, so it reaches the caller after the frames before it.
 * Exceptions are turned into failure messages on the thread. A thread that cannot be started is
 * reported by next() instead of any frame.
 */
#include "input/DecodeThread.h"

#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

#include "base/OutOfMemory.h"

DecodeThread::DecodeThread(std::string path_, Range range_, std::unique_ptr<VideoStreamDecoder> decoder_,
                           DecodedFrame startFrame_, LumaPlaneWriter writer_, std::unique_ptr<PlaneQueue> planes_,
                           bool bothViews_, size_t viewSamples_)
    : path(std::move(path_)), range(range_), decoder(std::move(decoder_)), startFrame(std::move(startFrame_)),
      writer(std::move(writer_)), planes(std::move(planes_)), bothViews(bothViews_), viewSamples(viewSamples_) {
    // Decoding starts now: the first frame of a frame-threaded decoder takes a tenth of a second,
    // which the two inputs then spend at once, while the rest of the run is set up.
    try {
        // The thread starts in the body, after every member it reads has been initialized.
        thread = std::thread([this] { produceFrames(); });
    } catch (const std::system_error& error) {
        // The message is kept for next(), which returns it in place of a frame.
        startFailure = isOutOfMemory(error) ? outOfMemoryMessage("starting the decoding thread of " + path)
                                            : error.what();
    }
}

DecodeThread::~DecodeThread() {
    // The queue is stopped before the join, since the join waits for produceFrames to leave its
    // loop over the queue.
    planes->stop();
    if (thread.joinable()) thread.join();
}

DecodeThread::Next DecodeThread::next() {
    if (startFailure) return {nullptr, startFailure};
    PlaneQueue::Item item = planes->next();
    if (item.kind == PlaneQueue::Item::Kind::Failure) return {nullptr, std::move(item.failure)};
    // Any kind other than a frame or a failure is the end of the sequence.
    if (item.kind != PlaneQueue::Item::Kind::Frame) return {};
    return {planes->plane(item.plane), std::nullopt};
}

// No exception may reach the end of the thread, where it would end the process without a word.
void DecodeThread::produceFrames() {
    // decodeFrames advances index by reference, so the catch reports the frame that was being
    // decoded.
    uint64_t index = range.first;
    try {
        decodeFrames(index);
    } catch (const std::exception& error) {
        planes->pushFailure(isOutOfMemory(error)
                                ? outOfMemoryMessage("decoding frame " + std::to_string(index) + " of " + path)
                                : decodeFailureMessage(path, index, error.what()));
    } catch (...) {
        planes->pushFailure(decodeFailureMessage(path, index, "unknown error"));
    }
}

void DecodeThread::decodeFrames(uint64_t& index) {
    while (const auto plane = planes->acquire()) {
        // The end is inclusive: with first 10 and end 12, frames 10, 11 and 12 are delivered, and
        // the fourth plane carries the end.
        if (index > range.end) {
            planes->pushEnd(*plane);
            return;
        }
        AVFrame* frame = nullptr;
        AVFrame* secondView = nullptr;
        // The already decoded frame stands in for the decoder's first output.
        if (startFrame.holdsFrame()) {
            frame = startFrame.frame.get();
            secondView = startFrame.secondView.get();
        } else {
            try {
                frame = decoder->nextFrame();
                secondView = decoder->secondView();
            } catch (const VideoStreamDecoder::StreamError& error) {
                planes->pushFailure(*plane, decodeFailureMessage(path, index, error.what()));
                return;
            }
        }
        // A null frame is the end of the stream.
        if (!frame) {
            planes->pushEnd(*plane);
            return;
        }
        uint16_t* destination = planes->plane(*plane);
        auto problem = writer.write(*frame, destination, index);
        // The second view goes viewSamples samples after the first one, in the same plane.
        if (!problem && bothViews) problem = writer.write(*secondView, destination + viewSamples, index);
        // Both frames are unreferenced before the problem is checked, so they are released on the
        // failure path too.
        av_frame_unref(frame);
        av_frame_unref(secondView);
        if (problem) {
            planes->pushFailure(*plane, *problem);
            return;
        }
        planes->pushFrame(*plane);
        // The index advances only once the frame has been pushed, so a later failure names the
        // next frame.
        ++index;
    }
}
