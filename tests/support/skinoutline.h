#pragma once
// The skin's outline as the window must be cut: 16 rectangles, each left, top, right and
// bottom (exclusive), in the picture's pixels. Written out here rather than taken from the
// program, so that the tests hold the program to it.
#include <array>
#include <tuple>

using OutlineRect = std::tuple<int, int, int, int>;

inline constexpr std::array<OutlineRect, 16> SkinOutline = {{
    {12, 2, 34, 3},
    {12, 3, 35, 4},
    {12, 4, 36, 5},
    {12, 5, 37, 8},
    {12, 8, 37, 12},
    {42, 8, 282, 12},
    {5, 12, 37, 20},
    {42, 12, 282, 20},
    {12, 20, 37, 26},
    {42, 20, 282, 26},
    {12, 26, 37, 27},
    {42, 26, 265, 27},
    {12, 27, 37, 28},
    {13, 28, 37, 29},
    {14, 29, 37, 30},
    {15, 30, 37, 31},
}};
