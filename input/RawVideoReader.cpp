#include "input/RawVideoReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/Logger.h"
#include "base/RunUtilities.h"
#include "input/InputFile.h"
#include "input/RawFrameLayout.h"

namespace {

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Time scale of a frame rate: its thousandfold rounded half away from zero; 0 when it is
// not a usable 32-bit time scale.
int32_t timescaleOf(double framerate) {
    if (!std::isfinite(framerate) || framerate <= 0.0 || framerate * 1000.0 >= 2147483647.5) return 0;
    return static_cast<int32_t>(std::llround(framerate * 1000.0));
}

} // namespace

RawVideoReader::RawVideoReader(gpu::DevicePtr device_, gpu::LibraryPtr library_, std::string filename_,
                               int64_t width, int64_t height, Bitdepth bitdepth_, ChromaSubsampling chromaSubsampling_,
                               double framerate, TransferCharacteristics transferCharacteristics, uint64_t startFrame,
                               uint64_t endFrame)
    : VideoReader(std::move(device_), std::move(library_), std::move(filename_), startFrame, endFrame),
      bitdepth(bitdepth_), chromaSubsampling(chromaSubsampling_) {
    videoAttributes->width = width;
    videoAttributes->height = height;
    videoAttributes->framerate = framerate;
    videoAttributes->transferCharacteristics = transferCharacteristics;
    checkDescription(width, height, framerate);

    openFile();

    const RawFrameLayout layout = *rawFrameLayout(width, height, bitdepth, chromaSubsampling);
    yBytes = layout.yBytes;
    frameBytes = layout.frameBytes;
    bytesPerSample = layout.bytesPerSample;
    videoAttributes->bitdepth = bitCount(bitdepth);
    videoAttributes->pixelFormat = bitdepth == Bitdepth::BD8 ? kPixelFormat420v : kPixelFormatX420;
    inputFormat = bitdepth == Bitdepth::BD8 ? gpu::PixelFormat::R8Unorm : gpu::PixelFormat::R16Unorm;
    pixelRangeCoeffs = LinearEquationCoefficients::forLowBitSamples(bitCount(bitdepth));

    setupPipeline();

    videoAttributes->numOfFrames = fileSize / frameBytes;
    videoAttributes->duration = MediaTime{static_cast<int64_t>(videoAttributes->numOfFrames) * 1000,
                                          timescaleOf(framerate), MediaTime::kValid, 0};

    seekToStartFrame();
    refuseCutShortLastFrame();

    pixelBuffer = gpu::PlaneMemory(yBytes);
    // The first frame is read while the rest of the run is set up.
    readAhead();
}

RawVideoReader::~RawVideoReader() {
    if (readAheadThread.pending()) readAheadThread.wait();
    closeFile();
}

// Sizes and rates that would make the byte counts or the time scale meaningless are
// rejected before anything is computed from them.
void RawVideoReader::checkDescription(int64_t width, int64_t height, double framerate) const {
    const std::string resolution = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) {
        logAndThrow("Invalid resolution, " + resolution + ", of " + filename + ". Width and height must be positive.");
    }
    if (!rawFrameLayout(width, height, bitdepth, chromaSubsampling)) {
        logAndThrow("Resolution, " + resolution + ", of " + filename + " is too large.");
    }
    if (timescaleOf(framerate) <= 0) {
        logAndThrow("Invalid frame rate, " + numberText(framerate) + ", of " + filename +
                    ". It must be a finite number from 0.0005 to 2147483.647.");
    }
}

void RawVideoReader::openFile() {
    std::string problem;
    fileDescriptor = openInputFile(filename, problem);
    if (fileDescriptor < 0) logAndThrow(problem);

    struct stat status {};
    if (::fstat(fileDescriptor, &status) != 0 || status.st_size < 0) logAndThrow("Failed to get attributes of " + filename);
    fileSize = static_cast<uint64_t>(status.st_size);
}

void RawVideoReader::seekToStartFrame() {
    const uint64_t start = videoAttributes->startFrameIndex;
    const uint64_t end = videoAttributes->endFrameIndex;
    const uint64_t frames = videoAttributes->numOfFrames;
    if (start >= frames) {
        logAndThrow("Failed to seek to start frame in " + filename + ". Total number of frames is " +
                    std::to_string(frames) + ".");
    }
    if (end != kNoEndFrame && end >= frames) {
        logAndThrow("Failed to seek to end frame in " + filename + ". Total number of frames is " +
                    std::to_string(frames) + ".");
    }
    if (start != 0) {
        const uint64_t offset = start * frameBytes;  // below the file size, so it fits off_t
        if (::lseek(fileDescriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
            logAndThrow("Failed to seek in " + filename);
        }
        frameIndex = start;
        bytesRead = offset;
    }
}

// A size that is not a whole number of frames is found now, before any work, when the range
// reaches the cut-short frame; it would otherwise fail only there.
void RawVideoReader::refuseCutShortLastFrame() const {
    const uint64_t remaining = fileSize % frameBytes;
    if (remaining == 0 || videoAttributes->endFrameIndex < videoAttributes->numOfFrames) return;
    logAndThrow(cutShortMessage(videoAttributes->numOfFrames, remaining));
}

std::string RawVideoReader::cutShortMessage(uint64_t frame, uint64_t remaining) const {
    return "Frame " + std::to_string(frame) + " of " + filename + " is cut short: it holds " +
           std::to_string(remaining) + " of its " + std::to_string(frameBytes) + " bytes.";
}

void RawVideoReader::closeFile() {
    if (fileDescriptor >= 0) {
        ::close(fileDescriptor);
        fileDescriptor = -1;
    }
}

// Fewer bytes than one whole frame remain. A partial frame that the range asks for is a
// failure: the file was cut short.
bool RawVideoReader::isAtEnd() {
    if (fileDescriptor < 0) return true;
    if (fileSize - bytesRead >= frameBytes) return false;
    closeFile();
    const uint64_t remaining = fileSize - bytesRead;
    if (remaining > 0 && frameIndex <= videoAttributes->endFrameIndex) {
        setFailure(cutShortMessage(frameIndex, remaining));
    }
    return true;
}

// Reads the luma plane of the frame at bytesRead; the chroma planes after it are skipped by
// reading at the next frame's offset next time.
std::optional<std::string> RawVideoReader::readLuma(uint16_t* destination) const {
    auto* bytes = reinterpret_cast<unsigned char*>(destination);
    uint64_t done = 0;
    while (done < yBytes) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(yBytes - done, 1u << 30));
        const ssize_t n = ::pread(fileDescriptor, bytes + done, chunk, static_cast<off_t>(bytesRead + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string(std::strerror(errno));
        // The file shrank while it was open.
        if (n == 0)
            return "the file ended after " + std::to_string(done) + " of the frame's " + std::to_string(yBytes) +
                   " luma bytes";
        done += static_cast<uint64_t>(n);
    }
    if constexpr (std::endian::native == std::endian::big) {
        if (bytesPerSample == 2) {
            for (uint64_t i = 0; i < yBytes / 2; ++i) destination[i] = __builtin_bswap16(destination[i]);
        }
    }
    return std::nullopt;
}

// The next frame goes to a buffer of its own, so the caller may still be converting the plane
// it was given last.
void RawVideoReader::readAhead() {
    if (readAheadThread.pending() || fileDescriptor < 0 || fileSize - bytesRead < frameBytes ||
        videoAttributes->endFrameIndex < frameIndex)
        return;
    try {
        // Under the unit-test runner every frame gets a buffer of its own.
        if (!aheadBuffer.data() || isRunningUnitTests()) aheadBuffer = gpu::PlaneMemory(yBytes);
        readAheadThread.post([this] { return readLuma(static_cast<uint16_t*>(aheadBuffer.data())); });
    } catch (const std::exception&) {
        // No memory or thread to spare: the frame is read when it is asked for.
    }
}

std::optional<PlaneView> RawVideoReader::nextPixelBuffer() {
    std::optional<std::optional<std::string>> problem;
    if (readAheadThread.pending()) {
        problem = readAheadThread.wait();
        std::swap(pixelBuffer, aheadBuffer);
    }
    if (isAtEnd()) return std::nullopt;
    if (videoAttributes->endFrameIndex < frameIndex) return std::nullopt;

    if (!problem) {
        if (isRunningUnitTests()) pixelBuffer = gpu::PlaneMemory(yBytes);
        problem = readLuma(static_cast<uint16_t*>(pixelBuffer.data()));
    }
    if (*problem) {
        logger().error("Failed to read frame: %s", (*problem)->c_str());
        setFailure("Failed to read frame " + std::to_string(frameIndex) + " of " + filename + ": " + **problem);
        closeFile();
        return std::nullopt;
    }
    bytesRead += frameBytes;
    frameIndex += 1;
    const auto width = static_cast<uint64_t>(videoAttributes->width);
    return PlaneView{static_cast<uint16_t*>(pixelBuffer.data()), width * static_cast<uint64_t>(bytesPerSample), width,
                     static_cast<uint64_t>(videoAttributes->height)};
}
