// Between a rendered document and its one output driver: chooses and owns the driver,
// turns length, font-size and colour texts into layout units and colour codes, keeps the
// current font and a rotation that rotating areas compose into it, and forwards page,
// property and SVG grouping calls. Without a driver every drawing call does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/uwstring.h"
#include "fonts/drvgstate.h"
#include "graphics/svgrenderer.h"
#include "output/outputdriver.h"

namespace qvt {

class TPRTArea;
class TPRTDocument;
class TPRTFOPageMaster;
class TPRTFOText;
class TPRTPageArea;
struct TPRTLayoutInfo;

// What areas and formatting objects need of the rendered document; the rendered document
// implements it, tests hand in a fake.
class TLayoutContext {
public:
    virtual ~TLayoutContext() = default;
    virtual class TPRTRenderer* GetRenderer() = 0;
    virtual double GetLayoutVersion() const = 0;
    // The vertical position content is placed at, layout units.
    virtual int32_t GetVerticalPosition() const = 0;
    virtual void SetVerticalPosition(int32_t y) = 0;
    virtual bool GetRenderMetaInfo() const = 0;
    virtual bool GetMarkFields() const = 0;
    // Whether variable elements are being drawn (their texts are marked as such).
    virtual bool InVariableElement() const = 0;
    virtual void SetVariableElement(bool on) = 0;
    // Page-function texts of the current page ("PAGENUM", "PAGECOUNT"...); empty when unknown.
    virtual uwstring GetPageFunctionText(const uwstring& name) const = 0;
    // A formatting object is going away: the document drops its references to it.
    virtual void ObjectDestroyed(const void* object) = 0;
    // Takes over a page-count text of the current page; it is drawn when the page count is known.
    virtual void AddPageFuncText(class TPRTArea* text) = 0;
    // Records an image a page uses.
    virtual void AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition) = 0;
    // The number of the page being laid out (pages begun so far).
    virtual int32_t GetPageCounter() const { return 0; }
    // The horizontal position content is placed at, layout units.
    virtual int32_t GetHorizontalPosition() const { return 0; }
    virtual void SetHorizontalPosition(int32_t) {}
    // Keeps the rectangle a named area was rendered in.
    virtual void RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) { (void)name, (void)info; }
    // The page being laid out; none before the first page.
    virtual TPRTPageArea* GetCurrentPage() { return nullptr; }
    // Whether pagination has finished, and the pages made by then.
    virtual bool IsPaginationFinished() const { return false; }
    virtual int32_t GetPageCount() const { return 0; }
    // The one page-format area of the document, made on first use; none without a document.
    virtual TPRTArea* GetPageFormatArea() { return nullptr; }
    // Every font size is multiplied by it while text is formatted; auto font size lowers it.
    virtual double GetTextFactor() const { return FTextFactor; }
    virtual void SetTextFactor(double factor) { FTextFactor = factor; }
    // The master of the first page; none before the document has one.
    virtual TPRTFOPageMaster* GetFirstPageMaster() { return nullptr; }

private:
    double FTextFactor = 1.0;
};

// Colour code: "R" r g b, "G" grey, "K" c1..c4, or empty for no colour.
using TColorCode = std::string;

enum class TDriverKind { None, Pdf, PdfA, Gvx, PostScript };
// The driver a format text (ignoring case) selects.
TDriverKind DriverKindFor(const uwstring& format);

class TPRTRenderer : public ISVGRenderer {
public:
    // Font sizes outside these points are refused: the text keeps the size it had.
    static constexpr double kMinFontSize = 0.1;
    static constexpr double kMaxFontSize = 1000.0;
    // The driver writes the finished file into output. ok is false when the format selects
    // no driver this build has (PDF/A has none yet).
    TPRTRenderer(TPRTDocument* document, const uwstring& format, std::string* output, bool& ok);
    // A renderer drawing into a given driver (taken over); its document is begun.
    TPRTRenderer(TPRTDocument* document, std::unique_ptr<TPRTOutputDriver> driver);
    TPRTRenderer(const TPRTRenderer&) = delete;
    TPRTRenderer& operator=(const TPRTRenderer&) = delete;

    ~TPRTRenderer() override;
    virtual int32_t ParseLength(int32_t reference, const uwstring& text);
    int32_t ParseLengthPt(int32_t reference, const uwstring& text) override;
    virtual double ParseFontSize(double reference, const uwstring& text);
    TColorCode ParseColorCode(const uwstring& text) override;
    virtual void BeginDocument();
    virtual void EndDocumentContent();
    virtual void FinishDocument();
    virtual void NewPage();
    virtual void EndPage();
    virtual void SetProperty(const uwstring& key, const uwstring& value);
    virtual void SelectPage(int32_t index);
    virtual void SetPageFormat(int32_t width, int32_t height);
    virtual void SetCropHeight(int32_t height);
    void SetMetaInfo(const uwstring& t1, const uwstring& t2, const uwstring& t3) override;
    virtual void MarkField(const uwstring& name, int32_t x, int32_t y, int32_t w, int32_t h);
    void BeginSVGPath(int32_t cursor, int32_t pointerEvents, const uwstring& events) override;
    void BeginSVGGroup(int32_t cursor, const uwstring& events) override;
    void EndSVGGroup() override;
    void EndSVGPath() override;
    virtual bool SupportsGlyphRuns();

    void SetContext(const TLayoutContext* context) { FContext = context; }
    TPRTOutputDriver* GetDriver() const override { return FDriver.get(); }
    TPRT_GraphicsState& GraphicsState() { return FState; }

    void SetFont(const uwstring& name, int32_t weight, bool italic, double size) override;
    void SetTextColorCode(const TColorCode& code) override;
    void SetLineColorCode(const TColorCode& code);
    void SetFillColorCode(const TColorCode& code);
    void SetMatrix(double a, double b, double c, double d, double e, double f) override;

    // Rotating areas compose a rotation (degrees) about their origin, draw, then reset.
    void ComposeRotation(int32_t degrees, int32_t originX, int32_t originY);
    void ResetTransform();
    bool IsTransformed() const { return FRotation != 0; }
    int32_t GetRotation() const override { return FRotation; }
    // The rotation with its translation in points (the SVG drawings' unit).
    TMatrix GetRotationMatrix() const override;
    void TransformPoint(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const;

    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width);
    void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width);
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void ClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
    // Clips to a positioned box until the matching pop, which brings back the enclosing
    // box's clip (a driver holds one clip rectangle at a time).
    void PushAreaClip(int32_t x, int32_t y, int32_t w, int32_t h);
    void PopAreaClip();
    void DrawText(int32_t x, int32_t y, const uwstring& text);
    void DrawStyledPath(const TPathCommands& path, const TSVGStyle& style, const TDRV_Gradient* server,
                        bool hasServer) override;
    // kind 8 "Z", 9 "X"; 0 when drawn.
    int32_t DrawFillMark(int32_t x, int32_t y, int32_t w, int32_t h, int32_t kind);
    // kinds 3 cdot, 4 dot, 5 hash, 6 bar, 7 asterisk; align 1 ends the marks at the right.
    void DrawLeader(int32_t x, int32_t y, int32_t w, int32_t h, int32_t kind, int32_t align);
    int32_t FontAscent() override;
    int32_t FontHeight() override;
    int32_t GetTextWidth(const uwstring& text) override { return FState.GetTextWidth(text); }
    // Running advances of each UTF-16 unit at the current size; the last one, saturated.
    // 64 bits: along a paragraph of a few hundred pages the sum passes 2^31 units.
    int32_t GetCharPositions(const uwstring& text, std::vector<int64_t>& positions);
    // Text about to be drawn at (x, y), width wide: its words that fall beyond the page's
    // edges (margins, columns or paddings wider than the page) are counted, so that the
    // document can say text was lost. font and size measure where each word ends.
    void CountWordsOffPage(int32_t x, int32_t y, int32_t width, const uwstring& text, TPRT_BaseFont* font,
                           double size);
    int64_t WordsOffPage() const { return FWordsOffPage; }
    // A table whose columns cannot be as wide as their longest words: laid out, it would cut
    // them, so the document is refused.
    void CountTableTooNarrow() { ++FTablesTooNarrow; }
    int64_t TablesTooNarrow() const { return FTablesTooNarrow; }
    // Content carried to a page of another width that could not be laid out again for it:
    // printed as it was, it would stand outside its room, so the document is refused.
    void CountNotLaidOutAgain() { ++FNotLaidOutAgain; }
    int64_t NotLaidOutAgain() const { return FNotLaidOutAgain; }

private:
    int32_t ParseLengthWith(int32_t reference, const uwstring& text, double plainFactor);
    TDriverPoints RectPoints(int32_t x, int32_t y, int32_t w, int32_t h) const;

    std::unique_ptr<TPRTOutputDriver> FDriver;
    TPRT_GraphicsState FState;
    std::vector<int32_t> FUnitWidths;  // kept from call to call
    double FA = 1, FB = 0, FC = 0, FD = 1, FE = 0, FF = 0;
    int32_t FRotation = 0;
    struct TAreaClip {
        int32_t x, y, w, h, rotation;
        double a, b, c, d, e, f;
    };
    std::vector<TAreaClip> FAreaClips;
    const TLayoutContext* FContext = nullptr;
    int32_t FPageWidth = 0;
    int32_t FPageHeight = 0;
    int64_t FWordsOffPage = 0;
    int64_t FTablesTooNarrow = 0;
    int64_t FNotLaidOutAgain = 0;
};

}  // namespace qvt
