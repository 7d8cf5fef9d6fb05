#pragma once
// Brings plane 0 of a decoded frame to the layout every container frame is delivered in:
// 10-bit video-range samples in the high bits of 16-bit words. Full-range input is mapped to
// video range; deeper input is rounded to 10 bits; shallower input is scaled up exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

struct LumaSampleLayout {
    int depth = 8;           // significant bits of a sample, 8 to 16
    int shift = 0;           // bits below the sample within its word
    int step = 1;            // bytes from one sample to the next: 1 or 2 for planar luma
    int offset = 0;          // bytes before the first sample of a row
    bool bigEndian = false;  // two-byte words stored most significant byte first
    bool fullRange = false;

    bool operator==(const LumaSampleLayout&) const = default;
};

class LumaConverter {
public:
    // Prepares the mapping for a layout; the tables are made here, never per frame.
    void configure(const LumaSampleLayout& layout);
    const LumaSampleLayout& layout() const { return layout_; }

    // Converts width × height samples; destination rows are `destinationPitch` words apart.
    void convert(const uint8_t* source, ptrdiff_t sourcePitch, int64_t width, int64_t height, uint16_t* destination,
                 size_t destinationPitch) const;

    // The output word of one sample value (the table the slow path uses).
    static uint16_t outputWord(uint32_t sample, int depth, bool fullRange);

private:
    enum class Path { Bytes8, Words10, Table8, Table16 };

    LumaSampleLayout layout_;
    Path path_ = Path::Table8;
    std::vector<uint16_t> table_;  // sample value -> output word
};
