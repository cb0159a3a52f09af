// What an SVG drawing asks of the renderer above it: colour and length texts, the font,
// the driver's transform, styled paths, the SVG brackets and the page rotation. The
// layout renderer implements it; tests hand in the real one over a recording driver.
#pragma once

#include <cstdint>
#include <string>

#include "api/uwstring.h"
#include "output/matrix.h"
#include "output/svgstyle.h"

namespace qvt {

class TPRTOutputDriver;

class ISVGRenderer {
public:
    virtual ~ISVGRenderer() = default;

    // "R" r g b, "G" grey, or empty for a text that names no colour.
    virtual std::string ParseColorCode(const uwstring& text) = 0;
    // Layout units; a number without unit counts as points.
    virtual int32_t ParseLengthPt(int32_t reference, const uwstring& text) = 0;
    virtual void SetFont(const uwstring& name, int32_t weight, bool italic, double size) = 0;
    // The driver's transform for the next image; the renderer's own rotation is untouched.
    virtual void SetMatrix(double a, double b, double c, double d, double e, double f) = 0;
    virtual void DrawStyledPath(const TPathCommands& path, const TSVGStyle& style, const TDRV_Gradient* server,
                                bool hasServer) = 0;
    virtual void BeginSVGPath(int32_t cursor, int32_t pointerEvents, const uwstring& events) = 0;
    virtual void BeginSVGGroup(int32_t cursor, const uwstring& events) = 0;
    virtual void EndSVGGroup() = 0;
    virtual void EndSVGPath() = 0;
    virtual void SetMetaInfo(const uwstring& t1, const uwstring& t2, const uwstring& t3) = 0;
    virtual void SetTextColorCode(const std::string& code) = 0;
    // Layout units at the current font and size; 0 without a font.
    virtual int32_t FontHeight() = 0;
    virtual int32_t FontAscent() = 0;
    virtual int32_t GetTextWidth(const uwstring& text) = 0;
    virtual TPRTOutputDriver* GetDriver() const = 0;
    // The rotation rotating areas composed in, degrees (0: none), and its matrix with the
    // translation in points.
    virtual int32_t GetRotation() const = 0;
    virtual TMatrix GetRotationMatrix() const = 0;
};

}  // namespace qvt
