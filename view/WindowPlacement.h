// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <optional>

/// A window rectangle as the placement store keeps it: edges, not position and size.
struct PlacementRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const PlacementRect&, const PlacementRect&) = default;
};

/// The rectangle a reset puts the window back to, and the size a window without a stored one gets.
inline constexpr PlacementRect kDefaultPlacement{0, 0, 740, 400};

/// "Rect" as stored: the four edges, each zero-padded to at least four characters, one blank apart.
QString FormatPlacementRect(const PlacementRect& rect);

/**
 * Reads a stored "Rect". The writer pads each number to four characters, so
 * in range the numbers begin at offsets 0, 5, 10 and 15; reading the four
 * blank-separated fields gives the same numbers there and still reads a
 * position that needed a fifth character. Each field counts for its leading
 * number, as a C conversion would ("12x" is 12, "x" is 0). Empty: none.
 */
std::optional<PlacementRect> ParsePlacementRect(const QString& text);

/// Where the window opens: a missing coordinate is left to the system.
struct InitialGeometry
{
    std::optional<int> x;
    std::optional<int> y;
    int width = kDefaultPlacement.width();
    int height = kDefaultPlacement.height();
};

/**
 * The first geometry for a stored rectangle: no rectangle gives 740 x 400
 * where the system puts it; a negative edge leaves that coordinate to the
 * system; a size that is not positive falls back to 740 or 400.
 */
InitialGeometry InitialGeometryFor(const std::optional<PlacementRect>& stored);

/// Edges a sizing step can drag, numbered as the window systems that report them do.
enum SizingEdgeValue : int {
    kEdgeLeft = 1,
    kEdgeRight = 2,
    kEdgeTop = 3,
    kEdgeTopLeft = 4,
    kEdgeTopRight = 5,
    kEdgeBottom = 6,
    kEdgeBottomLeft = 7,
    kEdgeBottomRight = 8,
};

/// The edge (or corner) dragged between two rectangles of a resize; 0 when no edge moved alone.
int DraggedEdge(const PlacementRect& before, const PlacementRect& after);

/**
 * The narrowing rule of the layout recalculation: a sizing rectangle
 * narrower than 351 pixels widens the normal position to 351 from the
 * dragged side edge; otherwise one lower than 219 pixels grows it to 219 from
 * the dragged top or bottom edge. Returns whether `normal` changed.
 */
bool ApplySizingLimits(int edge, const PlacementRect& lastSizing, PlacementRect& normal);
