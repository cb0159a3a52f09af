#pragma once
// The abstract drawing device the GVX renderer replays a page onto: one operation per
// drawing primitive, GVX units (1/1000 pt, y downwards) on every argument.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/canvas.h"
#include "reports/gvx/gvxpaths.h"

namespace qv {

enum class TSVGCursors : uint8_t {
    svgcrInherited, svgcrAuto, svgcrCrosshair, svgcrDefault, svgcrPointer, svgcrMove, svgcrEresize,
    svgcrNEresize, svgcrNWresize, svgcrNresize, svgcrSEresize, svgcrSWresize, svgcrSresize, svgcrWresize,
    svgcrText, svgcrWait, svgcrHelp
};

enum class TSVGPointerEvents : uint8_t {
    peInherited, peVisiblePainted, peVisibleFill, peVisibleStroke, peVisible, pePainted, peFill, peStroke,
    peAll, peNone
};

struct TSVGMetaInfo {
    std::string FId, FTitle, FDesc;
    TSVGCursors FCursor = TSVGCursors::svgcrInherited;
    TSVGPointerEvents FPointerEvents = TSVGPointerEvents::peInherited;
    std::string FOnClick, FOnMouseDown, FOnMouseUp, FOnMouseOver, FOnMouseOut;
};

struct TPathAttributes {
    bool fill_flag = false;
    bool stroke_flag = false;
    bool even_odd = false;
    int32_t strokewidth = 0;
    int32_t line_join = 0; // 0 miter, 1 round, 2 bevel
    int32_t line_cap = 0;  // 0 butt, 1 round, 2 square
    double miter_limit = 0;
};

enum class TGradientType : uint8_t { gt_none, gt_linear, gt_radial };
enum class TSpreadMethod : uint8_t { sm_pad, sm_reflect, sm_repeat };
enum class TGradientUnits : uint8_t { gu_boundingbox, gu_userspace };

struct TGradientStops {
    double offset = 0; // 0 to 1
    uint32_t argb = 0;
};

// A linear gradient runs from x1, y1 to x2, y2; a radial one has its centre in x1, y1,
// its focus in x2, y2 and its radius in r.
struct TSVGGradientFill {
    TGradientType typ = TGradientType::gt_none;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, r = 0;
    TSpreadMethod spreadmethod = TSpreadMethod::sm_pad;
    TGradientUnits units = TGradientUnits::gu_boundingbox;
    std::vector<TGradientStops> stops;
};

// The affine transformation of "TM": x' = a x + c y + tx, y' = b x + d y + ty.
struct TGvxMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// A selected area: rectangles (twips for the plain device, points for the other).
using TGvxRegion = std::vector<TQVRectF>;

void ClearMetaInfo(TSVGMetaInfo& info);
// Takes the five event scripts (onclick=, onmousedown=, onmouseup=, onmouseover=,
// onmouseout=, one a line, quoted) out of an events text; events without a line keep
// their values.
void ParseMetaEvents(TSVGMetaInfo& info, std::string_view events);

class TGVXDriver {
public:
    virtual ~TGVXDriver() = default;

    void setRenderer(TGvxRenderer* renderer) { frenderer = renderer; }

    // Not used by the player; devices may leave them empty.
    virtual void addfont(const std::string& Filename, const std::string& fontname, const std::string& encoding,
                         bool embedded, bool subset);
    virtual void setfont(const std::string& fontname, bool italic, int32_t weight, double fontsize,
                         const std::string& encoding) = 0;
    virtual void drawtext(int32_t x, int32_t y, const std::string& txt) = 0;
    virtual void drawrtext(int32_t x, int32_t y, int32_t angle, const std::string& txt) = 0;
    virtual void drawcomplextext(int32_t x, int32_t y, int32_t flags, const std::string& txt) = 0;
    virtual void drawrcomplextext(int32_t x, int32_t y, int32_t flags, int32_t angle, const std::string& txt) = 0;
    // Keeps the text before (suffix false) or after (suffix true) the next complex text.
    virtual void setcomplextextcontext(bool suffix, const std::string& txt);
    virtual void drawrect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lw) = 0;
    virtual void fillrect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    virtual void cliprect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    virtual void drawpoly(std::span<const TQVPoint> polypts, int32_t lw) = 0;
    virtual void fillpoly(std::span<const TQVPoint> polypts) = 0;
    virtual void clippoly(std::span<const TQVPoint> polypts) = 0;
    virtual void setfillcolor(uint8_t grayvalue) = 0;
    virtual void setfillcolor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void setfillgradientlinear(int32_t agradunits, int32_t spreadmethod, int32_t x1, int32_t y1, int32_t x2,
                                       int32_t y2, std::span<const TGradientStops> stops);
    virtual void setfillgradientradial(int32_t agradunits, int32_t aspreadMethod, int32_t acx, int32_t acy, int32_t ar,
                                       int32_t afx, int32_t afy, std::span<const TGradientStops> astops);
    virtual void setstrokecolor(uint8_t grayvalue) = 0;
    virtual void setstrokecolor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void setfontcolor(uint8_t grayvalue) = 0;
    virtual void setfontcolor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void setvarcolor(bool varcolor) = 0;
    virtual void setprintignore(bool ignorewhenprinting) = 0;
    virtual void drawline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lw) = 0;
    virtual void drawexternalobject(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& objectid) = 0;
    virtual void preparebitmap(const std::string& Partition, const std::string& Language,
                               const std::string& Filename, TQVSize& size);
    virtual void drawbitmap(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& Partition,
                            const std::string& Language, const std::string& Filename, int32_t p1, int32_t p2) = 0;
    virtual void settransform(double a, double b, double c, double d, double tx, double ty) = 0;
    virtual void finish();
    virtual void newpage();
    virtual void closepage();
    virtual void setpage(int32_t pagenum);
    virtual void setpageformat(int32_t width, int32_t height) = 0;
    virtual void endpage() = 0;
    virtual void startpage() = 0;
    virtual void setmetainfo(const std::string& id, const std::string& title, const std::string& desc) = 0;
    virtual void startsvgpath(int32_t cursor, int32_t pointerevents, const std::string& events) = 0;
    virtual void startsvggroup(int32_t cursor, const std::string& events) = 0;
    virtual void endsvgpath() = 0;
    virtual void endsvggroup() = 0;
    // The path, attributes and gradient belong to the renderer: read during the call only.
    virtual void drawpath(const TPathCommandList& pathcmds, const TPathAttributes& pathattributes,
                          const TSVGGradientFill& gradientfill) = 0;
    virtual void makeclippath(const TPathCommandList& pathcmds, bool even_odd) = 0;
    virtual void removeclippath() = 0;
    virtual void calctextextents(TGvxTextRegion& txtregion);
    virtual void DrawSelection(const TGvxRegion& region);
    virtual void DrawGPSelection(const TGvxRegion& region);

    TQVColor fillcolor = 0xFF000000, strokecolor = 0xFF000000, textcolor = 0xFF000000;
    TSVGContextMap* FContextMap = nullptr;
    TSVGMetaInfo FCurrentMetaInfo;
    int32_t fCurrentPage = 0;
    TGvxRenderer* frenderer = nullptr;
    TGvxMatrix fcurrenttransform;
    std::string fComplexTextPrefix, fComplexTextSuffix;
};

} // namespace qv
