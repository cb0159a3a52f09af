#pragma once
// The plain page device of the GVX player: draws in twips (a GVX number / 50, whole
// numbers) on a canvas whose unit is the twip. It draws the selection of a page and
// measures text regions; right-to-left text goes through the complex-text shaper.

#include <cstdint>
#include <memory>
#include <string>

#include <QFont>

#include "drawing/canvas.h"
#include "reports/gvx/gvxdriver.h"

class QPainter;

namespace qv {

// The font record a font is made from (heights in twips, negative for the em height;
// escapement and orientation in tenths of a degree).
struct TLogFont {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    bool lfItalic = false;
    bool lfUnderline = false;
    bool lfStrikeOut = false;
    uint8_t lfCharSet = 1;
    std::string lfFaceName; // at most 31 characters
};

class TWin32FontManager;

class TWin32Font {
public:
    TWin32Font(TWin32FontManager& owner, const TLogFont& fi);
    // Face, height, escapement, weight, italic and underline flags, character set.
    static std::string GetFontID(const TLogFont& fi);

    TLogFont fontinfo;
    QFont handle; // the installed font, sized in twips
    int32_t ascent = 0; // ascent plus external leading, twips
};

// Fonts of the plain device for the whole process, found again by their record's key.
class TWin32FontManager {
public:
    static TWin32FontManager& Instance();
    // Size in points; nullptr when no font can be made.
    TWin32Font* GetFont(const std::string& fontname, double size, bool italic, int32_t boldweight,
                        int32_t escapement, uint8_t charset);
    TWin32Font* GetFontIndirect(const TLogFont& fontinfo);
    TWin32Font* IndexOfFont(const TLogFont& fontinfo);
    void AddFont(std::unique_ptr<TWin32Font> font);
    size_t Count() const;

private:
    TWin32FontManager();
    ~TWin32FontManager();
    struct TImpl;
    std::unique_ptr<TImpl> d;
};

class TGvxWin32Driver : public TGVXDriver {
public:
    explicit TGvxWin32Driver(IQVCanvas& canvas);
    ~TGvxWin32Driver() override;

    void SetPrinting(bool printing) { fprinting = printing; }
    int32_t ECurrentFontAscent() const { return fcurrentascent; }
    const TWin32Font* CurrentFont() const { return fcurrentfont; }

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
    // Floor-plan objects are the other device's; nothing is drawn here.
    void drawexternalobject(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
    void drawbitmap(int32_t, int32_t, int32_t, int32_t, const std::string&, const std::string&, const std::string&,
                    int32_t, int32_t) override {}
    void settransform(double a, double b, double c, double d, double tx, double ty) override;
    void setpageformat(int32_t, int32_t) override {}
    void endpage() override {}
    void startpage() override {}
    void setmetainfo(const std::string&, const std::string&, const std::string&) override {}
    void startsvgpath(int32_t, int32_t, const std::string&) override {}
    void startsvggroup(int32_t, const std::string&) override {}
    void endsvgpath() override {}
    void endsvggroup() override {}
    void drawpath(const TPathCommandList& pathcmds, const TPathAttributes& pathattributes,
                  const TSVGGradientFill& gradientfill) override;
    void makeclippath(const TPathCommandList& pathcmds, bool even_odd) override;
    void removeclippath() override;
    void calctextextents(TGvxTextRegion& txtregion) override;
    // Inverts the areas (twips) on the canvas.
    void DrawSelection(const TGvxRegion& region) override;

private:
    QPainter& painter();
    const TWin32Font& currentFont();
    const TWin32Font& rotatedFont(int32_t angle);
    void textout(const TWin32Font& font, int32_t x, int32_t y, int32_t angle, const std::string& txt, bool complex);
    QPolygonF polygon(std::span<const TQVPoint> pts) const;

    IQVCanvas& Canvas;
    TWin32Font* fcurrentfont = nullptr;
    int32_t fcurrentascent = 0;
    bool fhasClipRegion = false;
    bool fhasClipPath = false;
    bool fusevarcolor = false;
    bool fignoreoutput = false;
    bool fprinting = false;
};

} // namespace qv
