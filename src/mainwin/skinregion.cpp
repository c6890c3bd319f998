/*
 * Checks a region record and joins its rectangles into one QRegion, giving nothing at the first
 * value that does not fit.
 */
#include "mainwin/skinregion.h"

namespace memokura {

namespace {

// X window coordinates are 16-bit; nothing beyond them can be part of a window.
constexpr std::int32_t CoordinateLimit = 32767;

bool usable(const RgnRect& r)
{
    auto inRange = [](std::int32_t v) { return v >= -CoordinateLimit && v <= CoordinateLimit; };
    return inRange(r.left) && inRange(r.top) && inRange(r.right) && inRange(r.bottom) && r.right > r.left
        && r.bottom > r.top;
}

} // namespace

std::optional<QRegion> createRegion(const RgnRecord& record, std::uint32_t byteSize)
{
    if (record.dwSize != RgnHeaderSize || record.iType != RgnRectangles)
        return std::nullopt;
    // The count is bounded first, so the product is at most 17 x 16 = 272 and cannot wrap.
    if (record.nCount > record.Buffer.size() || record.nRgnSize != record.nCount * RgnRectSize)
        return std::nullopt;
    if (byteSize != record.dwSize + record.nRgnSize)
        return std::nullopt;

    QRegion region;
    for (std::uint32_t i = 0; i < record.nCount; ++i) {
        const RgnRect& r = record.Buffer[i];
        if (!usable(r))
            return std::nullopt;
        // QRect takes a width and height: {12, 2, 34, 3} becomes 22 wide and 1 high.
        region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    return region;
}

} // namespace memokura
