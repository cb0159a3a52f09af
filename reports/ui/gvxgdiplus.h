#pragma once
// The page device of the GVX player: replays a page onto a canvas (image, window,
// printer) in points, with process-wide font and picture caches.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QBrush>
#include <QFont>
#include <QPainterPath>

#include "drawing/canvas.h"
#include "reports/gvx/gvxdriver.h"

class QPainter;

namespace qv {

class TSVGContextMap;

// Draws the floor-plan object objectid fitted into the box (points) on the canvas; the
// main window sets it over its open event.
using TGvxExternalObjectRenderer =
    std::function<void(IQVCanvas& canvas, const std::string& objectid, float x, float y, float w, float h)>;
void SetGvxExternalObjectRenderer(TGvxExternalObjectRenderer renderer);

// Family names of the engine's standard fonts as the program's fonts know them.
std::string MapFaceName(const std::string& fontname);

// Picture cache of the page device. Names are looked up in the picture folders; an
// absolute name is drawn only inside those or a folder added here (the engine's picture
// files). Bounded by the pixel bytes it holds, the least recently used going first.
class TGdiPlusImageManager {
public:
    static TGdiPlusImageManager& Instance();
    // Null for a missing, unreadable or refused picture (nothing is cached then).
    const QImage* GetImage(const std::string& partname, const std::string& imgname);
    void AllowFolder(const std::string& folder);
    void SetLimit(size_t bytes);
    void Clear();
    size_t Count() const;

private:
    TGdiPlusImageManager();
    struct TImpl;
    std::unique_ptr<TImpl> d;
};

class TGvxGdiplusDriver : public TGVXDriver {
public:
    // Draws with the canvas's painter; contextmap (may be null) receives the drawn paths.
    TGvxGdiplusDriver(IQVCanvas& g, TSVGContextMap* contextmap);
    ~TGvxGdiplusDriver() override;

    void SetPrinting(bool printing) { fprinting = printing; }
    int32_t FontCount() const; // fonts of the process-wide cache

    void setfont(const std::string& fontname, bool italic, int32_t weight, double fontsize,
                 const std::string& encoding) override;
    void drawtext(int32_t x, int32_t y, const std::string& txt) override;
    void drawrtext(int32_t x, int32_t y, int32_t angle, const std::string& txt) override;
    void drawcomplextext(int32_t x, int32_t y, int32_t flags, const std::string& txt) override;
    void drawrcomplextext(int32_t x, int32_t y, int32_t flags, int32_t angle, const std::string& txt) override;
    void drawrect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lw) override;
    void fillrect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void cliprect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void drawpoly(std::span<const TQVPoint> polypts, int32_t lw) override;
    void fillpoly(std::span<const TQVPoint> polypts) override;
    void clippoly(std::span<const TQVPoint> polypts) override;
    void setfillcolor(uint8_t grayvalue) override { setfillcolor(grayvalue, grayvalue, grayvalue); }
    void setfillcolor(uint8_t red, uint8_t green, uint8_t blue) override;
    void setstrokecolor(uint8_t grayvalue) override { setstrokecolor(grayvalue, grayvalue, grayvalue); }
    void setstrokecolor(uint8_t red, uint8_t green, uint8_t blue) override;
    void setfontcolor(uint8_t grayvalue) override { setfontcolor(grayvalue, grayvalue, grayvalue); }
    void setfontcolor(uint8_t red, uint8_t green, uint8_t blue) override;
    void setvarcolor(bool varcolor) override { fusevarcolor = varcolor; }
    void setprintignore(bool ignorewhenprinting) override { fignoreoutput = ignorewhenprinting && fprinting; }
    void drawline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lw) override;
    void drawexternalobject(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& objectid) override;
    void drawbitmap(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& Partition,
                    const std::string& Language, const std::string& Filename, int32_t p1, int32_t p2) override;
    void settransform(double a, double b, double c, double d, double tx, double ty) override;
    void setpageformat(int32_t, int32_t) override {}
    void endpage() override {}
    void startpage() override {}
    void setmetainfo(const std::string& id, const std::string& title, const std::string& desc) override;
    void startsvgpath(int32_t cursor, int32_t pointerevents, const std::string& events) override;
    void startsvggroup(int32_t cursor, const std::string& events) override;
    void endsvgpath() override;
    void endsvggroup() override;
    void drawpath(const TPathCommandList& pathcmds, const TPathAttributes& pathattributes,
                  const TSVGGradientFill& gradientfill) override;
    void makeclippath(const TPathCommandList& pathcmds, bool even_odd) override;
    void removeclippath() override;
    void calctextextents(TGvxTextRegion& txtregion) override;

private:
    QPainter& painter();
    const QFont& currentFont();
    void textout(double x, double y, const std::string& txt);
    QPolygonF polygon(std::span<const TQVPoint> pts) const;

    IQVCanvas& FGraphics;
    const QFont* fcurrentfont = nullptr;
    bool fhasClipPath = false;
    bool fusevarcolor = false;
    bool fignoreoutput = false;
    bool fprinting = false;
    bool fhasTransform = false;
};

// Puts the page device in place for every GVX view of the program.
void RegisterGvxPageDevice();

} // namespace qv
