// The page tree and the pages of a PDF file. A page turns drawing requests into operators
// of its content stream and remembers what it has written of the graphics state (colours,
// font, line style, clips), so operators are written only when something changed and every
// "q" it writes is closed again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/uwstring.h"
#include "fonts/drvgstate.h"
#include "output/matrix.h"
#include "output/outputdriver.h"
#include "output/pdfobjects.h"
#include "output/svgstyle.h"

namespace qvt {

class TDRV_Font;
class TPDFDocument;
class TPDFImageStream;
class TPDFPattern;

class TPDFPages : public TPDFDictionary {
public:
    explicit TPDFPages(TPDFDocument* document);
    void AddKid(TPDFDictionary* page);
    int CountPages() override;
    TPDFArray* Kids() const { return kids; }

    TPDFDocument* document;
    TPDFArray* kids = nullptr;  // owned by the dictionary
    int32_t pageHeight = 0;
    int32_t pageWidth = 0;
};

class TPDFPage : public TPDFDictionary {
public:
    TPDFPage(TPDFDocument* document, TPDFPages* tree, const TPDFRef* treeRef, const TPDFRef* resourcesRef);

    // Content held undeflated while a page is drawn on, at most.
    static constexpr size_t kUnpackedLimit = 1u << 20;

    // On a parked page, starts what is drawn after its deflated part.
    void AppendData(const std::string& bytes) override;
    int CountPages() override { return 1; }

    // Deflates the content while nothing is drawn on the page, as the file will hold it;
    // drawing on it again adds to it, and parking it again deflates only what was added.
    // False when it stays as it was.
    bool Park();
    bool IsParked() const { return parked; }
    // Parks a page drawn on again since it was parked: its content is then whole again.
    void FinishContent();
    // The content as drawn, whether parked or not.
    std::string Content() const;

    // Size in layout units; also the page's own /MediaBox, so pages of several sizes hold.
    void SetSize(int32_t width, int32_t height);

    // --- drawing; coordinates already in PDF orientation unless said otherwise ---
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width);
    void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width);
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void FillPolygon(const TDriverPoints& points);
    void DrawPolygon(const TDriverPoints& points, int32_t width);
    // Segments in points, flipped against pageHeight here.
    void DrawPath(const TPathCommands& segments, const TSVGStyle& style);
    void WriteClipPathSegments(const TPathCommands& segments, const TSVGStyle& style);
    // Layout space (y down).
    void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, TPDFImageStream* image);

    // --- clips: a rectangle or polygon clip replaces the open one; path clips nest ---
    void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void SetClipPolygon(const TDriverPoints& points);
    void ResetClip();
    void BeginClipPath();
    void EndClipPath(bool evenOdd);
    void RestoreClip();
    // Closes every clip still open (end of page, leaving the page).
    void CloseClips();
    // Closes the clips opened since OpenClipCount() was `depth`.
    void CloseClipsAbove(size_t depth);
    size_t OpenClipCount() const { return clipStack.size(); }

    // --- text state ---
    void BeginText();
    void EndText();
    void ApplyFont();
    void ApplyFillColor();
    void ApplyStrokeColor();
    void ApplyTextColor();
    void SetLineStyle(double miterLimit, int32_t lineCap, int32_t lineJoin);
    // x, y in PDF orientation (thousandths); angle in whole degrees.
    void ShowText(int32_t x, int32_t y, int32_t angle, const uwstring& text);
    void ShowGlyphRun(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs, const uwstring& text,
                      const std::vector<int32_t>& charIndices, const TGlyphPositions& positions);

    // Also forgets what the stream was last told: the state in force is unknown.
    void MarkColorsChanged() {
        fillChanged = strokeChanged = textChanged = 1;
        emittedFill.clear();
        emittedStroke.clear();
        emittedFont.clear();
    }

    TPDFPages* tree;
    TPDFRef* contentRef;
    TPRT_GraphicsState state;
    TMatrix pendingTransform;
    int32_t pageHeight = 0;
    int32_t pageWidth = 0;
    uint8_t textOpen = 0;
    uint8_t textPlaced = 0;  // a text of the open text object has set the text matrix
    uint8_t fillChanged = 0;
    uint8_t strokeChanged = 0;
    uint8_t textChanged = 0;
    uint8_t fontChanged = 1;
    uint8_t fontSelectionChanged = 1;

private:
    struct TSavedLineStyle {
        char kind;  // 'C' a rectangle or polygon clip, 'P' a clip path
        int32_t lineCap;
        int32_t lineJoin;
        double miterLimit;
        int32_t lineWidth;
        int32_t originY;
    };
    void WriteLineWidth(std::string& out, int32_t width);
    // A stroked rectangle moves the origin to its top edge ("cm"), and what follows is
    // written from there: the frames of a table's cells and the text placed in them then
    // read the same row after row, which deflates to little.
    void MoveOrigin(std::string& out, int32_t y);
    int32_t RelY(int32_t y) const;
    void PushClip(char kind, std::string& out);
    void PopClip(std::string& out);
    // Closes clips down to and including the most recent one of that kind.
    void CloseClipKind(char kind, std::string& out);
    std::string PathText(const TPathCommands& segments, const TSVGStyle& style, int32_t* box);

    TPDFDocument* document;
    int32_t lineWidth = -1;  // unknown at the start of the stream
    int32_t originY = 0;     // where the "cm" in force has moved the origin (thousandths)
    // The colour and font operators last written and still in force (empty: unknown), so that
    // a cell's text or border does not say again what the one before it set.
    std::string emittedFill;
    std::string emittedStroke;
    std::string emittedFont;
    // The open text object sits inside "q": what was in force before it, for after its "Q".
    uint8_t textSaved = 0;
    std::string fillBeforeText;
    std::string fontBeforeText;
    // A colour operator as last made from a colour, so that the same colour is not formatted again.
    struct TColorOperator {
        int32_t kind = -1;
        int32_t usage = -1;
        uint8_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        std::string text;
    };
    void ApplyColor(TPDFColor& color, TColorOperator& made, std::string& emitted);
    TColorOperator fillOperator;
    TColorOperator strokeOperator;
    TColorOperator textOperator;
    // The font operator as last made, and what it was made from.
    std::string fontOperator;
    const TPRT_BaseFont* fontOperatorFont = nullptr;
    const TDRV_Font* fontOperatorResource = nullptr;
    double fontOperatorSize = 0;
    // Operators are put together here before they go into the content: no text of its own
    // for every cell.
    std::string operators;
    std::string& StartOperators() {
        operators.clear();
        return operators;
    }
    bool parked = false;
    // Parked: the content is deflated up to a flush point (headBytes of it), then its end,
    // and headAdler sums what it holds. Drawn on again (resumed): the stream's data keeps
    // that deflated part in place and goes on with what was drawn since, as drawn; so a page
    // returned to again and again costs what is drawn, not what it already holds.
    bool resumed = false;
    size_t headBytes = 0;
    unsigned long headAdler = 1;
    std::vector<TSavedLineStyle> clipStack;
};

}  // namespace qvt
