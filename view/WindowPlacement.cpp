// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/WindowPlacement.h"

#include <QStringList>

#include <cstdlib>

// Turns a window rectangle into its stored text and back, chooses the opening geometry from it and
// works out sizing steps. A parsed rectangle, or none, suits InitialGeometryFor, which replaces
// unusable values one by one. ApplySizingLimits takes an edge numbered as DraggedEdge returns it,
// to know which side of the normal rectangle to move. The functions share no state.
QString FormatPlacementRect(const PlacementRect& rect)
{
    return QString::asprintf("%04d %04d %04d %04d", rect.left, rect.top, rect.right, rect.bottom);
}

namespace {

int leadingNumber(const QString& field)
{
    // The named array keeps the characters alive while strtol reads them.
    const QByteArray bytes = field.toLatin1();
    return static_cast<int>(std::strtol(bytes.constData(), nullptr, 10));
}

} // namespace

std::optional<PlacementRect> ParsePlacementRect(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QStringList fields = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Missing fields stay 0 and extra ones are ignored: "10 20" gives 10, 20, 0, 0, whose negative
    // width InitialGeometryFor then replaces with 740.
    int edges[4] = {};
    for (int i = 0; i < 4 && i < fields.size(); ++i)
        edges[i] = leadingNumber(fields[i]);
    return PlacementRect{edges[0], edges[1], edges[2], edges[3]};
}

InitialGeometry InitialGeometryFor(const std::optional<PlacementRect>& stored)
{
    InitialGeometry geometry;
    if (!stored)
        return geometry;
    if (stored->left >= 0)
        geometry.x = stored->left;
    if (stored->top >= 0)
        geometry.y = stored->top;
    geometry.width = stored->width() > 0 ? stored->width() : kDefaultPlacement.width();
    geometry.height = stored->height() > 0 ? stored->height() : kDefaultPlacement.height();
    return geometry;
}

int DraggedEdge(const PlacementRect& before, const PlacementRect& after)
{
    // An edge counts as dragged only while its opposite stays put, so a plain move, which shifts
    // both, ends in 0.
    const bool left = before.left != after.left && before.right == after.right;
    const bool right = before.right != after.right && before.left == after.left;
    const bool top = before.top != after.top && before.bottom == after.bottom;
    const bool bottom = before.bottom != after.bottom && before.top == after.top;
    const bool horizontalStill = before.left == after.left && before.right == after.right;
    const bool verticalStill = before.top == after.top && before.bottom == after.bottom;
    if (left && top)
        return kEdgeTopLeft;
    if (right && top)
        return kEdgeTopRight;
    if (left && bottom)
        return kEdgeBottomLeft;
    if (right && bottom)
        return kEdgeBottomRight;
    if (left && verticalStill)
        return kEdgeLeft;
    if (right && verticalStill)
        return kEdgeRight;
    if (top && horizontalStill)
        return kEdgeTop;
    if (bottom && horizontalStill)
        return kEdgeBottom;
    return 0;
}

bool ApplySizingLimits(int edge, const PlacementRect& lastSizing, PlacementRect& normal)
{
    const PlacementRect before = normal;
    // The height is checked only once the width is at least 351. With edge 1 and right at 500,
    // left becomes 149.
    if (lastSizing.width() < 351) {
        if (edge == kEdgeLeft)
            normal.left = normal.right - 351;
        else if (edge == kEdgeRight)
            normal.right = normal.left + 351;
    } else if (lastSizing.height() < 219) {
        if (edge == kEdgeTop)
            normal.top = normal.bottom - 219;
        else if (edge == kEdgeBottom)
            normal.bottom = normal.top + 219;
    }
    // Setting an edge to the value it already had counts as no change.
    return !(normal == before);
}
