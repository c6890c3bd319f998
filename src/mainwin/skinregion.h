#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include <QRegion>

namespace memokura {

struct RgnRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One region record in the rectangle-list layout: a 32-byte header and room for
// 17 rectangles, all fields 32-bit, pixels relative to the window, right and bottom
// exclusive.
struct RgnRecord {
    std::uint32_t dwSize = 0;
    std::uint32_t iType = 0;
    std::uint32_t nCount = 0;
    std::uint32_t nRgnSize = 0;
    RgnRect rcBound;
    std::array<RgnRect, 17> Buffer{};
};

constexpr std::uint32_t RgnHeaderSize = 32;
constexpr std::uint32_t RgnRectangles = 1; // the only region type there is
constexpr std::uint32_t RgnRectSize = 16;

// The region a record describes, or nothing when the record cannot be used: a header
// of another size or type, more rectangles than the buffer holds, a used size that is
// not count x 16, a byte size that is not header + used size, or a rectangle that is
// empty or reaches beyond what a window coordinate can hold.
std::optional<QRegion> createRegion(const RgnRecord& record, std::uint32_t byteSize);

} // namespace memokura
