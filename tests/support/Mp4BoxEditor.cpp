/*
 * Builds MP4 boxes as big-endian byte vectors and edits a file's movie box as a tree. The
 * constructor copies every top-level box except moov verbatim and parses moov into Nodes: the
 * listed container types, stsd and the video sample entries under it get children, and any other
 * box keeps its payload as opaque bytes. The edit methods reach the first video track through
 * firstVideoTrack and change that tree in place. write emits head_, the re-serialised moov and
 * tail_, and serialise recomputes each size, so an added box grows all its ancestors.
 */
#include "tests/support/Mp4BoxEditor.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace mp4edit {

namespace {

// Packs the four characters big-endian, the first in the top byte, matching the type field read
// from a box header; any other length throws.
uint32_t typeOf(std::string_view code) {
    if (code.size() != 4) throw std::invalid_argument("a box type has four characters");
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

uint32_t readU32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void putU32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// parse opens only these entry types as containers; if a video track's first entry is any other
// kind, addToVideoSampleEntry throws.
bool isVisualSampleEntry(uint32_t type) {
    for (const char* code : {"avc1", "avc3", "hvc1", "hev1", "dvh1", "dvhe", "mp4v"}) {
        if (type == typeOf(code)) return true;
    }
    return false;
}

} // namespace

Bytes u32(uint32_t value) {
    Bytes out;
    putU32(out, value);
    return out;
}

Bytes fourCCBytes(std::string_view code) { return u32(typeOf(code)); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The size counts the 8-byte header: a 4-byte payload gives 12.
Bytes box(std::string_view type, const Bytes& payload) {
    Bytes out;
    putU32(out, static_cast<uint32_t>(payload.size() + 8));
    putU32(out, typeOf(type));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes fullBox(std::string_view type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes header = u32((uint32_t(version) << 24) | (flags & 0xffffff));
    header.insert(header.end(), payload.begin(), payload.end());
    return box(type, header);
}

Bytes dolbyVisionConfiguration(const char* type, uint8_t profile, uint8_t level, uint8_t compatibilityId) {
    // Version 1.0 goes in bytes 0 and 1, and every byte not set here stays zero. Example: profile
    // 8, level 6 gives byte 2 = 16 and byte 3 = (6 << 3) | 5 = 53, the 5 setting the RPU and
    // base-layer bits and leaving the enhancement-layer bit clear.
    Bytes record(24, 0);
    record[0] = 1;
    // The profile takes the top seven bits of byte 2 and the level's sixth bit the lowest, so the
    // level must fit in six bits.
    record[2] = static_cast<uint8_t>((profile << 1) | (level >> 5));
    record[3] = static_cast<uint8_t>(((level & 0x1f) << 3) | 0x5);
    record[4] = static_cast<uint8_t>(compatibilityId << 4);
    return box(type, record);
}

Bytes layeredHevcConfiguration() {
    // Version 1, no segmentation or parallelism, 4-byte NAL lengths, one array: NAL type 41,
    // one unit of 3 bytes (header for layer 1, then the stop bit).
    return box("lhvC", {1, 0xf0, 0, 0xfc, 0xcb, 1, 41, 0, 1, 0, 3, 41 << 1, (1 << 3) | 1, 0x80});
}

Bytes videoExtendedUsage(std::optional<uint8_t> eyeFlags, const char* projectionKind, const char* packingKind,
                         std::optional<uint8_t> heroEye) {
    // Parts go in the order eyes, proj, pack, and absent ones are left out; heroEye is written
    // only inside eyes, so it is dropped without eyeFlags.
    Bytes children;
    if (eyeFlags) {
        Bytes eyeBoxes = fullBox("stri", 0, 0, Bytes{*eyeFlags});
        if (heroEye) eyeBoxes = concat({eyeBoxes, fullBox("hero", 0, 0, Bytes{*heroEye})});
        const Bytes eyes = box("eyes", eyeBoxes);
        children.insert(children.end(), eyes.begin(), eyes.end());
    }
    if (projectionKind) {
        const Bytes proj = box("proj", fullBox("prji", 0, 0, fourCCBytes(projectionKind)));
        children.insert(children.end(), proj.begin(), proj.end());
    }
    if (packingKind) {
        const Bytes pack = box("pack", fullBox("pkin", 0, 0, fourCCBytes(packingKind)));
        children.insert(children.end(), pack.begin(), pack.end());
    }
    return box("vexu", children);
}

std::vector<Mp4BoxEditor::Node> Mp4BoxEditor::parse(const uint8_t* data, size_t size, uint32_t parentType) {
    std::vector<Node> nodes;
    size_t offset = 0;
    while (offset + 8 <= size) {
        const uint32_t boxSize = readU32(data + offset);
        Node node;
        node.type = readU32(data + offset + 4);
        // These throw: sizes below 8, which include the 0 and 1 forms for to-end and 64-bit boxes,
        // and sizes that run past the buffer.
        if (boxSize < 8 || boxSize > size - offset) throw std::runtime_error("unexpected box size in fixture");
        const uint8_t* payload = data + offset + 8;
        const size_t payloadSize = boxSize - 8;
        size_t prefix = 0;
        bool container = false;
        for (const uint32_t t : {typeOf("moov"), typeOf("trak"), typeOf("mdia"), typeOf("minf"), typeOf("stbl")}) {
            if (node.type == t) container = true;
        }
        // prefix is the fixed part kept as raw bytes before the children: 8 bytes of version,
        // flags and entry count for stsd, and 78 bytes of sample entry and visual fields for a
        // video sample entry.
        if (node.type == typeOf("stsd")) {
            container = true;
            prefix = 8;
        }
        // This tests the parent's type, so a sample entry code is opened only directly under stsd.
        if (parentType == typeOf("stsd") && isVisualSampleEntry(node.type)) {
            container = true;
            prefix = 78;
        }
        node.container = container;
        if (container) {
            node.prefix.assign(payload, payload + prefix);
            node.children = parse(payload + prefix, payloadSize - prefix, node.type);
        } else {
            node.data.assign(payload, payload + payloadSize);
        }
        nodes.push_back(std::move(node));
        offset += boxSize;
    }
    return nodes;
}

void Mp4BoxEditor::serialise(const Node& node, Bytes& out) {
    const size_t start = out.size();
    // A zero size goes in first and is overwritten once the payload and every nested child are
    // written, which is what lets edited children change each enclosing size.
    putU32(out, 0);
    putU32(out, node.type);
    if (node.container) {
        out.insert(out.end(), node.prefix.begin(), node.prefix.end());
        for (const Node& child : node.children) serialise(child, out);
    } else {
        out.insert(out.end(), node.data.begin(), node.data.end());
    }
    const auto size = static_cast<uint32_t>(out.size() - start);
    for (int i = 0; i < 4; ++i) out[start + i] = uint8_t(size >> (24 - 8 * i));
}

Mp4BoxEditor::Mp4BoxEditor(const std::filesystem::path& source) {
    std::ifstream in(source, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t offset = 0;
    bool sawMediaData = false;
    bool sawMovie = false;
    while (offset + 8 <= file.size()) {
        const uint32_t size = readU32(file.data() + offset);
        const uint32_t type = readU32(file.data() + offset + 4);
        if (size < 8 || size > file.size() - offset) throw std::runtime_error("fixture has a box size it cannot edit");
        if (type == typeOf("mdat")) sawMediaData = true;
        if (type == typeOf("moov")) {
            // The check runs when moov is reached, so any mdat earlier in the file satisfies it.
            if (!sawMediaData) throw std::runtime_error("fixture's movie box must follow its media data");
            moov_.type = type;
            moov_.container = true;
            moov_.children = parse(file.data() + offset + 8, size - 8, type);
            sawMovie = true;
        } else {
            // Other top-level boxes are kept byte for byte on the side of moov they came from, and
            // write puts them back there.
            Bytes& target = sawMovie ? tail_ : head_;
            target.insert(target.end(), file.begin() + offset, file.begin() + offset + size);
        }
        offset += size;
    }
    if (!sawMovie) throw std::runtime_error("fixture has no movie box");
}

Mp4BoxEditor::Node* Mp4BoxEditor::firstVideoTrack() {
    for (Node& trak : moov_.children) {
        if (trak.type != typeOf("trak")) continue;
        for (Node& mdia : trak.children) {
            if (mdia.type != typeOf("mdia")) continue;
            for (Node& hdlr : mdia.children) {
                // A hdlr payload has version and flags, 4 more bytes, then the handler type at
                // offset 8; shorter payloads are skipped. The first match in file order wins.
                if (hdlr.type == typeOf("hdlr") && hdlr.data.size() >= 12 && readU32(hdlr.data.data() + 8) == typeOf("vide")) {
                    return &trak;
                }
            }
        }
    }
    throw std::runtime_error("fixture has no video track");
}

Mp4BoxEditor& Mp4BoxEditor::addToVideoSampleEntry(const Bytes& childBox) {
    Node* node = firstVideoTrack();
    // Each step descends into the last child of that type, since later matches overwrite next.
    for (const char* step : {"mdia", "minf", "stbl", "stsd"}) {
        Node* next = nullptr;
        for (Node& child : node->children) {
            if (child.type == typeOf(step)) next = &child;
        }
        if (!next) throw std::runtime_error(std::string("fixture's video track has no ") + step);
        node = next;
    }
    if (node->children.empty() || !node->children.front().container) {
        throw std::runtime_error("fixture's sample description is not one this editor knows");
    }
    Node& entry = node->children.front();
    Node child;
    // childBox must be a whole box as box() builds it, at least 8 bytes: its type comes from bytes
    // 4 to 7, its stored size is dropped for serialise to rewrite, and it stays a leaf even if it
    // holds boxes.
    child.type = readU32(childBox.data() + 4);
    child.data.assign(childBox.begin() + 8, childBox.end());
    entry.children.push_back(std::move(child));
    return *this;
}

Mp4BoxEditor& Mp4BoxEditor::setTrackMatrix(const std::array<int32_t, 9>& matrix) {
    Node* trak = firstVideoTrack();
    for (Node& tkhd : trak->children) {
        if (tkhd.type != typeOf("tkhd")) continue;
        // The matrix follows version and flags (4 bytes), the times, track ID, reserved and
        // duration fields (32 bytes in version 1, 20 in version 0), and 16 bytes of reserved,
        // layer, group and volume; in version 0, entry i sits at 40 + 4i.
        const size_t matrixOffset = (tkhd.data[0] == 1 ? 4 + 32 : 4 + 20) + 16;
        for (size_t i = 0; i < 9; ++i) {
            // Negative entries go in as two's complement; 1.0 is 0x00010000 in 16.16 and
            // 0x40000000 in 2.30.
            const auto value = static_cast<uint32_t>(matrix[i]);
            for (int b = 0; b < 4; ++b) tkhd.data[matrixOffset + 4 * i + b] = uint8_t(value >> (24 - 8 * b));
        }
        return *this;
    }
    throw std::runtime_error("fixture's video track has no tkhd");
}

void Mp4BoxEditor::write(const std::filesystem::path& destination) const {
    // The source has been held in memory since construction, so destination may be the source path
    // itself.
    Bytes out = head_;
    serialise(moov_, out);
    out.insert(out.end(), tail_.begin(), tail_.end());
    std::ofstream(destination, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                        static_cast<std::streamsize>(out.size()));
}

} // namespace mp4edit
