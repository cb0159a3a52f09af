/*
 * Value types for points, sizes and rectangles, each in an integer and a float version. They hold
 * plain public numbers that start at zero, so a default rectangle is the empty one at the origin,
 * and they compare member by member. A rectangle is stored as corner plus extent; its right and
 * bottom edges are computed on request and lie just outside it. The integer rectangle throws when
 * such an edge does not fit, while the float one simply adds.
 */
#pragma once
// The drawing vocabulary of the program: geometry records now, the drawing
// enumerations and canvas interfaces beside them. No Qt type appears here.

#include <cstdint>
#include <stdexcept>

namespace qv {

struct TQVPoint {
    int32_t X = 0;
    int32_t Y = 0;
    static constexpr TQVPoint Create(int32_t AX, int32_t AY) { return {AX, AY}; }
    friend constexpr bool operator==(const TQVPoint&, const TQVPoint&) = default;
};

struct TQVPointF {
    float X = 0;
    float Y = 0;
    static constexpr TQVPointF Create(float AX, float AY) { return {AX, AY}; }
    friend constexpr bool operator==(const TQVPointF&, const TQVPointF&) = default;
};

struct TQVSize {
    int32_t Width = 0;
    int32_t Height = 0;
    static constexpr TQVSize Create(int32_t AWidth, int32_t AHeight) { return {AWidth, AHeight}; }
    friend constexpr bool operator==(const TQVSize&, const TQVSize&) = default;
};

struct TQVSizeF {
    float Width = 0;
    float Height = 0;
    static constexpr TQVSizeF Create(float AWidth, float AHeight) { return {AWidth, AHeight}; }
    friend constexpr bool operator==(const TQVSizeF&, const TQVSizeF&) = default;
};

struct TQVRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    static constexpr TQVRect Create(int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight)
    {
        return {AX, AY, AWidth, AHeight};
    }
    static constexpr TQVRect Empty() { return {}; }

    // Edges past the 32-bit range are an error, not a wrapped value.
    int32_t Right() const { return checkedSum(X, Width); }
    int32_t Bottom() const { return checkedSum(Y, Height); }
    // A negative extent counts as empty too; nothing normalizes it to a positive one.
    constexpr bool IsEmpty() const { return Width < 1 || Height < 1; }
    // Half-open in both directions.
    constexpr bool Contains(int32_t AX, int32_t AY) const
    {
        // The sums are widened to 64 bits, so this test works even where Right() would throw: with
        // X = 2147483640 and Width = 100, the point 2147483645 is compared with 2147483740 and
        // lies inside.
        return X <= AX && int64_t(AX) < int64_t(X) + Width && Y <= AY && int64_t(AY) < int64_t(Y) + Height;
    }
    friend constexpr bool operator==(const TQVRect&, const TQVRect&) = default;

private:
    static int32_t checkedSum(int32_t a, int32_t b)
    {
        // The builtin returns true when the exact sum does not fit in r, so a wrapped value never
        // leaves this function.
        int32_t r = 0;
        if (__builtin_add_overflow(a, b, &r))
            throw std::overflow_error("integer overflow in rectangle edge");
        return r;
    }
};

struct TQVRectF {
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;

    static constexpr TQVRectF Create(float AX, float AY, float AWidth, float AHeight)
    {
        return {AX, AY, AWidth, AHeight};
    }
    static constexpr TQVRectF Empty() { return {}; }
    constexpr float Right() const { return X + Width; }
    constexpr float Bottom() const { return Y + Height; }
    // Unlike the integer version, a width between 0 and 1, such as 0.5, is not empty.
    constexpr bool IsEmpty() const { return Width <= 0 || Height <= 0; }
    constexpr bool Contains(float AX, float AY) const
    {
        return X <= AX && AX < X + Width && Y <= AY && AY < Y + Height;
    }
    friend constexpr bool operator==(const TQVRectF&, const TQVRectF&) = default;
};

} // namespace qv
