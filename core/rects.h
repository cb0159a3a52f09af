/*
 * Declares two plain integer records and the free functions that fill, convert and change
 * rectangles. List readers return new values, while the Normalize, Offset and Inflate functions
 * change their argument in place. Conversions between sizes and edges are explicit calls, so a
 * caller has to know which form it holds.
 */
#pragma once
// Rectangles and points: read from name=value lists, converted between the drawing
// records and integer rectangles, moved, normalised and intersected.

#include "drawing/canvas.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Position and size, unlike TRect: the third and fourth numbers are not edges.
struct TQVBounds {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TQVBounds&, const TQVBounds&) = default;
};
// Edges, with width equal to Right - Left; a rectangle whose Right is not greater than its Left
// counts as empty when intersecting.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

// ---- Records from name=value lists ----------------------------------------------
// The value of "name=value" lines for a name (case-insensitive); empty when absent.
std::string ValueFromList(const std::vector<std::string>& values, std::string_view name);
TQVRect RectFromValues(const std::vector<std::string>& values);
TQVBounds BoundsFromValues(const std::vector<std::string>& values);
TQVRectF RectFFromValues(const std::vector<std::string>& values);
TQVRect LineFromValues(const std::vector<std::string>& values);
// The text holds a width and height third and fourth, but the result holds edges.
TRect CommaTextToBounds(std::string_view text);

// ---- Geometry ---------------------------------------------------------------------
TQVPointF MakeQVPointF(int32_t x, int32_t y);
TQVPointF QVRectTopLeft(const TQVRect& r);
TQVPointF QVRectTopRight(const TQVRect& r);
TQVPointF QVRectBottomLeft(const TQVRect& r);
TQVPointF QVRectBottomRight(const TQVRect& r);
TQVPointF QVRectLeftCenter(const TQVRect& r);
TQVPointF QVRectRightCenter(const TQVRect& r);
TQVPointF QVRectTopCenter(const TQVRect& r);
TQVPointF QVRectBottomCenter(const TQVRect& r);
void NormalizeQVRect(TQVRect& r);
void NormalizeQVRectF(TQVRectF& r);
void OffsetQVRect(TQVRect& r, int32_t dx, int32_t dy);
void OffsetQVRectF(TQVRectF& r, int32_t dx, int32_t dy);
void OffsetQVPointF(TQVPointF& p, float dx, float dy);
void InflateQVRect(TQVRect& r, int32_t dx, int32_t dy);
TRect QVRectToRect(const TQVRect& r);
TQVRect RectToQVRect(const TRect& rect);
// Sizes come out one larger than their whole part; positions do not.
TQVRect QVRectFToRect(const TQVRectF& r);
TRect FloatsToRect(float left, float top, float right, float bottom);
TQVPoint QVPointFToPoint(const TQVPointF& p);
// False when nothing is shared, and c is still overwritten.
bool IntersectQVRect(TQVRect& c, const TQVRect& a, const TQVRect& b);
int32_t NormalizeAngle(int32_t degrees);
// The result is at least 0 and below 360; infinities and NaN give 0.
float NormalizeAngleF(float degrees);

} // namespace qv
