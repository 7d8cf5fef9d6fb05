/*
 * Reads ISO base media box headers from memory and from a file. IsoByteReader walks a span, with
 * need checking every field against what is left. childBoxes uses it to split a container payload
 * into boxes, and findChild and findPath search those lists. The boxes they return hold spans into
 * the caller's bytes, which must outlive them. readIsoTopLevel scans the file's top-level headers
 * by seeking, reading only the first 'moov' payload into memory.
 */
#include "input/IsoBoxReader.h"

#include <array>
#include <cstdio>
#include <memory>

std::string fourCCText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        // Bytes outside printable ASCII become '?', so fourCC("moov") gives "moov" and a zero byte
        // shows as '?'.
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

void IsoByteReader::need(size_t count) const {
    // Compared with remaining() rather than position_ + count, so a huge count cannot wrap around.
    // position_ never passes the end, so remaining() cannot underflow.
    if (count > remaining()) {
        throw IsoBoxError("box field runs past the end of its box");
    }
}

uint8_t IsoByteReader::u8() {
    need(1);
    return bytes_[position_++];
}

uint16_t IsoByteReader::u16() {
    need(2);
    const uint16_t value = static_cast<uint16_t>((bytes_[position_] << 8) | bytes_[position_ + 1]);
    position_ += 2;
    return value;
}

uint32_t IsoByteReader::u32() {
    need(4);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes_[position_ + i];
    position_ += 4;
    return value;
}

uint64_t IsoByteReader::u64() {
    // The high half is read in its own statement: the operands of | are unsequenced, so two reads
    // in one expression could come in either order.
    const uint64_t high = u32();
    return (high << 32) | u32();
}

void IsoByteReader::skip(size_t count) {
    need(count);
    position_ += count;
}

std::span<const uint8_t> IsoByteReader::take(size_t count) {
    need(count);
    const auto part = bytes_.subspan(position_, count);
    position_ += count;
    return part;
}

std::vector<IsoBox> childBoxes(std::span<const uint8_t> bytes) {
    std::vector<IsoBox> boxes;
    IsoByteReader reader(bytes);
    while (reader.remaining() >= 8) {
        const size_t start = reader.position();
        uint64_t size = reader.u32();
        const uint32_t type = reader.u32();
        // Size 1 means a 64-bit size follows the type, giving a 16-byte header. A 'uuid' box adds
        // a 16-byte extended type, giving 24 bytes, or 32 with a 64-bit size.
        if (size == 0) break;
        if (size == 1) size = reader.u64();
        if (type == fourCC("uuid")) reader.skip(16);
        const size_t headerSize = reader.position() - start;
        // The declared size includes the header, so size 8 is an empty payload. A size below the
        // header, or one beyond what is left, throws.
        if (size < headerSize || size - headerSize > reader.remaining()) {
            throw IsoBoxError("box '" + fourCCText(type) + "' is larger than the box that holds it");
        }
        boxes.push_back({type, reader.take(static_cast<size_t>(size - headerSize))});
    }
    return boxes;
}

std::optional<IsoBox> findChild(std::span<const uint8_t> bytes, uint32_t type) {
    for (const IsoBox& box : childBoxes(bytes)) {
        if (box.type == type) return box;
    }
    return std::nullopt;
}

std::optional<IsoBox> findPath(std::span<const uint8_t> bytes, std::initializer_list<uint32_t> path) {
    // Stays empty for an empty path, so {} gives nullopt rather than the whole input.
    std::optional<IsoBox> box;
    std::span<const uint8_t> current = bytes;
    for (const uint32_t type : path) {
        box = findChild(current, type);
        if (!box) return std::nullopt;
        current = box->payload;
    }
    return box;
}

namespace {

// Limit of 1 GiB on the one payload read into memory.
constexpr uint64_t kMaxMovieBoxSize = uint64_t(1) << 30;

bool isTopLevelType(uint32_t type) {
    static constexpr std::array<uint32_t, 11> known{fourCC("ftyp"), fourCC("moov"), fourCC("mdat"),
                                                    fourCC("free"), fourCC("skip"), fourCC("wide"),
                                                    fourCC("pnot"), fourCC("uuid"), fourCC("styp"),
                                                    fourCC("sidx"), fourCC("meta")};
    for (const uint32_t t : known) {
        if (t == type) return true;
    }
    return false;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool readExactly(FILE* file, uint8_t* destination, size_t count) {
    return std::fread(destination, 1, count, file) == count;
}

uint64_t bigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

} // namespace

IsoFileTopLevel readIsoTopLevel(const std::string& path) {
    IsoFileTopLevel result;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return result;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return result;
    const off_t fileSize = ftello(file.get());
    if (fileSize < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return result;

    uint64_t offset = 0;
    while (offset + 8 <= static_cast<uint64_t>(fileSize)) {
        uint8_t header[16];
        if (fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0 || !readExactly(file.get(), header, 8)) {
            break;
        }
        uint64_t size = bigEndian(header, 4);
        const uint32_t type = static_cast<uint32_t>(bigEndian(header + 4, 4));
        // Only the first box is checked against the known list. A file that does not start with
        // one gives an empty result without further reads.
        if (result.types.empty() && !isTopLevelType(type)) return result;
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!readExactly(file.get(), header + 8, 8)) break;
            size = bigEndian(header + 8, 8);
            headerSize = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the file.
            size = static_cast<uint64_t>(fileSize) - offset;
        }
        if (size < headerSize) throw IsoBoxError("box '" + fourCCText(type) + "' has an impossible size");
        result.types.push_back(type);
        if (type == fourCC("moov") && !result.moov) {
            const uint64_t payloadSize = size - headerSize;
            if (payloadSize > kMaxMovieBoxSize || offset + size > static_cast<uint64_t>(fileSize)) {
                throw IsoBoxError("box 'moov' runs past the end of the file");
            }
            std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
            if (!readExactly(file.get(), payload.data(), payload.size())) {
                throw IsoBoxError("box 'moov' cannot be read");
            }
            result.moov = std::move(payload);
        }
        // A box that runs past the end is still listed, but the scan stops there instead of
        // seeking beyond the file.
        if (size > static_cast<uint64_t>(fileSize) - offset) break;  // a truncated last box
        offset += size;
    }
    return result;
}
