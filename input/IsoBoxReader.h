#pragma once
// A small reader of ISO base media (MP4, MOV) boxes for the track metadata that the decoder
// library does not expose. Every read is checked against the bytes it was given: a box that
// claims more bytes than its parent holds is an error, never an overrun.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class IsoBoxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr uint32_t fourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

std::string fourCCText(uint32_t code);

// Big-endian fields read one after another from a span; throws IsoBoxError past its end.
class IsoByteReader {
public:
    explicit IsoByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    void skip(size_t count);
    std::span<const uint8_t> take(size_t count);
    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }
    std::span<const uint8_t> rest() const { return bytes_.subspan(position_); }

private:
    void need(size_t count) const;

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

struct IsoBox {
    uint32_t type = 0;
    std::span<const uint8_t> payload;  // the bytes after the header
};

// The boxes laid one after another in `bytes` (a container's payload). A run of fewer than 8
// trailing bytes, or a box of size 0 (some writers end a list with a zero word), ends the list.
std::vector<IsoBox> childBoxes(std::span<const uint8_t> bytes);

// The first child of the given type, if any.
std::optional<IsoBox> findChild(std::span<const uint8_t> bytes, uint32_t type);

// The payload of a child reached through a path of container types, e.g. {mdia, minf, stbl}.
std::optional<IsoBox> findPath(std::span<const uint8_t> bytes, std::initializer_list<uint32_t> path);

// The file's top-level box types in order and the payload of its 'moov' box, read from the
// file without loading the media data. Empty when the file does not open or does not start
// like an ISO base media file.
struct IsoFileTopLevel {
    std::vector<uint32_t> types;
    std::optional<std::vector<uint8_t>> moov;
};
IsoFileTopLevel readIsoTopLevel(const std::string& path);
