// A PostScript file being built: its pages (content text kept in memory), image and
// pattern resources, font resources the fonts write into it, document properties (PPD
// file, duplex, paper bins), and the writing of the whole DSC 3.0 file at the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/hashtable.h"
#include "api/uwstring.h"
#include "fonts/drvgstate.h"
#include "fonts/fontresources.h"
#include "output/matrix.h"
#include "output/outdoc.h"
#include "output/outputdriver.h"
#include "output/postscript/psobjects.h"

namespace qvt {

class TPRTDocument;
class TPSDocument;

class TPSPage {
public:
    explicit TPSPage(TPSDocument* document);
    virtual ~TPSPage() = default;

    void Append(const std::string& bytes) { content += bytes; }
    void AppendLine(const std::string& bytes) { content += bytes + "\n"; }
    void SetProperty(const uwstring& key, const uwstring& value);
    // The page's property when set (even empty), else the document's.
    uwstring GetProperty(const uwstring& key) const;

    void BeginText();
    void EndText();
    void ApplyFont();
    void ApplyFillColor();
    void ApplyStrokeColor();
    void ApplyTextColor();
    void ApplyLineStyle(double miterLimit, int32_t lineCap, int32_t lineJoin);
    // Opens a clip for the graphics state's rectangle, or closes the open one.
    void ApplyClipRect();
    // Clips to the polygon (PostScript orientation), replacing an open rectangle clip.
    void ApplyClipPolygon(const TDriverPoints& points);
    // Clip paths nest: each opens one save level that RestoreClip closes.
    void BeginClipPath();
    void EndClipPath(bool evenOdd);
    void RestoreClip();
    // Closes the text object and every clip still open.
    void CloseAll();
    // Closes the clips opened since OpenClipCount() was `depth`.
    void CloseClipsAbove(size_t depth);
    size_t OpenClipCount() const { return clipStack.size(); }
    void MarkColorsUnknown() { colorUnknown = true; }

    // x, y in thousandths, PostScript orientation; angle whole degrees.
    void DrawText(int32_t x, int32_t y, int32_t angle, const uwstring& text);
    void DrawGlyphRun(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs, const uwstring& text,
                      const std::vector<int32_t>& charIndices, const TGlyphPositions& positions);
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineWidth);
    void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lineWidth);
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h);
    void FillPolygon(const TDriverPoints& points);
    void DrawPolygon(const TDriverPoints& points, int32_t lineWidth);
    // Segments in points, y down; flipped against H here.
    void DrawPath(const TPathCommands& segments, const TSVGStyle& style, int32_t H);
    void WriteClipPathSegments(const TPathCommands& segments, const TSVGStyle& style);
    // Layout orientation (y down).
    void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, TPSImageStream* stream);
    // The paper tray code of the page's bin, written into out (page setup).
    void WriteInputSlot(std::string& out) const;

    std::string content;
    int32_t pageNumber = 0;
    TPRT_GraphicsState graphicsState;
    TPSColor lastColor;
    bool colorUnknown = true;
    TMatrix transformation;
    TUWHashMap<uwstring> pageProperties{500};
    TPSDocument* document;
    int32_t width = 0;
    int32_t height = 0;
    bool textOpen = false;
    bool fontChanged = false;
    bool fontSizeChanged = false;

private:
    void ApplyColor(const TPDFColor* color);
    std::string PathText(const TPathCommands& segments, const TSVGStyle& style, int32_t H, int32_t* box) const;
    void PopClip();
    // Closes clips down to and including the most recent one of that kind.
    void CloseClipKind(char kind);

    struct TSavedStyle {
        char kind;  // 'C' rectangle or polygon, 'P' clip path
        int32_t lineCap;
        int32_t lineJoin;
        double miterLimit;
    };
    std::vector<TSavedStyle> clipStack;
};

class TPSDocument : public TDRV_Document, public IPSFontDocument {
public:
    // owner receives error reports (may be null).
    explicit TPSDocument(std::string* output, TPRTDocument* owner = nullptr);
    ~TPSDocument() override;
    int32_t GetKind() const override { return TDRV_Document::PostScript; }

    TPSPage* NewPage();
    // Appends the whole file to output.
    void Finish();
    TPSImageStream* FindImage(const uwstring& key) const;
    // Registers the image under the upper-cased key as "Im" + n; false (image not kept)
    // when the key is taken.
    bool AddImage(const uwstring& key, std::unique_ptr<TDRV_Image> image);
    // A pattern "Sh" + n for a gradient of two or more stops; null otherwise.
    TPSPattern* CreatePattern(const TDRV_Gradient& gradient);
    uwstring GetPPDCode(const uwstring& keyword, const uwstring& option);
    int32_t GetDuplexMode() const;
    uwstring GetProperty(const uwstring& key) const { return documentProperties.Get(key, uwstring()); }
    void SetProperty(const uwstring& key, const uwstring& value) { documentProperties.Put(key, value); }
    // Remembers the font a page selects by name, so that Finish defines every such name.
    void NoteFontSelected(const std::string& name, TPRT_BaseFont* font);

    // IPSFontDocument
    void WriteFontEncoding(const std::string& encodingName) override;
    void WriteFontResource(const std::string& resourceName, const std::string& program) override;
    void WriteReencodedFont(const std::string& fontName, const std::string& baseName,
                            const std::string& encodingName) override;
    void WriteCIDFontResource(const std::string& resourceName, const std::string& cidFont,
                              const std::string& cmap) override;
    void ReportFontError(const std::string& message) override;
    void ReportFontWarning(const std::string& message) override;

    std::string* output;
    TPRTDocument* owner;
    TPRT_GraphicsState graphicsState;
    std::vector<std::unique_ptr<TPSPage>> pages;
    std::vector<std::pair<uwstring, std::unique_ptr<TPSImageStream>>> images;
    std::vector<std::pair<std::string, std::unique_ptr<TPSPattern>>> patterns;
    TPSPage* currentPage = nullptr;
    int32_t imageCounter = 0;
    int32_t patternCounter = 0;
    int32_t pageBase = 0;
    // The size a new page starts with: the last one given, A4 before any.
    int32_t pageWidth = 595275;
    int32_t pageHeight = 841889;
    std::map<std::string, std::string> writtenEncodings;
    TUWHashMap<uwstring> documentProperties{500};
    std::string fontResourceText;
    std::string encodingResourceText;
    std::string extraSetupText;

private:
    void WriteHeader(std::string& out) const;
    void WriteProlog(std::string& out) const;
    void WriteFontSetup(std::string& out);
    void WriteImages(std::string& out) const;
    void WriteDuplexFeature(std::string& out) const;
    void WritePage(std::string& out, const TPSPage& page);
    void DefineMissingFonts();

    std::vector<std::unique_ptr<TDRV_Image>> ownedImages;
    std::set<std::string> definedFonts;
    std::map<std::string, TPRT_BaseFont*> selectedFonts;
    std::set<std::string> reportedPPDs;
};

// The procedure sets of the prolog (exact texts).
extern const char* const kBVPRTProcs;
extern const char* const kBVPRTErrorHandler;

}  // namespace qvt
