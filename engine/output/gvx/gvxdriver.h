// The GVX output driver: writes every drawing call as lines of the GVX page-description
// stream into a byte string its caller owns. Fonts and colours are written lazily, just
// before the command that needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/uwstring.h"
#include "fonts/drvgstate.h"
#include "output/outdoc.h"
#include "output/outputdriver.h"

namespace qvt {

// State that lasts from one drawing call to the next, so that a font or colour set now can still
// be written later. The target string is borrowed through a raw pointer and has to outlive this
// object.
class TGVXDocument : public TDRV_Document {
public:
    explicit TGVXDocument(std::string* outputText) : outputText(outputText) {}
    int32_t GetKind() const override { return GVX; }

    // The due "F", "Fx" and "Fs" lines.
    void WriteFontLines();
    // Adds the text exactly as given, without a line break, so the newline has to come from the
    // caller. Without it the next command would run into this line and be read back as its
    // arguments.
    void Append(const std::string& line) { outputText->append(line); }

    std::string* outputText;
    TPRT_BaseFont* fontObject = nullptr;
    TPRT_GraphicsState graphicsState;
    // The three colours start out as due while both font flags start clear, so a fresh document
    // owes colour lines but no font line.
    bool fillPending = true;
    bool linePending = true;
    bool textPending = true;
    bool fontPending = false;
    bool fontObjectPending = false;
    uint8_t varColorState = 0;
    uint8_t printIgnoreState = 0;
    int32_t pageHeight = 0;
    int32_t pageWidth = 0;
    std::string lastFontLine;
};

// ReplayGvx reads the stream back and calls the methods of this same driver interface. The order
// and units of the arguments in a line therefore have to match what the reader takes, and a change
// to the format of a line has to be made on both sides.
class TGVXOutputDriver : public TPRTOutputDriver {
public:
    // Writes "V 1.0" and the configured GVX properties at once.
    TGVXOutputDriver(TPRTDocument* document, std::string* output);
    ~TGVXOutputDriver() override;

    // Replay calls this for an "F" line with exact false, and SetFontExact for an "Fx" line with
    // exact true.
    void SetFont(const uwstring& family, int32_t weight, bool italic, double size, bool exact) override;
    void SetFontExact(const uwstring& family, int32_t weight, bool italic, double size, bool exact) override;
    void SetFontObject(TPRT_BaseFont* font, double size) override;
    void DrawText(int32_t x, int32_t y, const uwstring& text) override;
    void DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text) override;
    void DrawContextText(int32_t x, int32_t y, int32_t flags, const uwstring& text) override;
    void DrawRotatedContextText(int32_t x, int32_t y, int32_t flags, int32_t angle, const uwstring& text) override;
    void DrawGlyphText(int32_t x, int32_t y, const uwstring& glyphs, const uwstring& text,
                       const std::vector<int32_t>& charIndices, const TGlyphPositions& positions) override;
    void DrawRotatedGlyphText(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs, const uwstring& text,
                              const std::vector<int32_t>& charIndices, const TGlyphPositions& positions) override;
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) override;
    void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) override;
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawNamedObject(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& name) override;
    void FillPolygon(const TDriverPoints& points) override;
    // The reader expects the width of a "DP" line after the points. The count in front tells it
    // where they end: a count of 3 means six coordinates, then the width.
    void DrawPolygon(const TDriverPoints& points, int32_t width) override;
    void ClipPolygon(const TDriverPoints& points) override;
    void DrawPath(const TPathCommands& segments, const TSVGStyle& style) override;
    // Replay opens the clip path here, hands over the collected segments in one ClipPathSegments
    // call, and passes the fill rule only with EndClipPath.
    void BeginClipPath() override;
    void ClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) override;
    void EndClipPath(bool evenOdd) override;
    void RestoreClip() override;
    // Shares its mnemonic with ClipRect on the reading side: a "CR" line whose width or height is
    // 0 is replayed as ResetClip, not as an empty clip.
    void ResetClip() override;
    void SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) override;
    void SetFillColorGray(uint8_t grey) override;
    void SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle& style) override;
    void SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) override;
    void SetLineColorGray(uint8_t grey) override;
    void SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) override;
    void SetTextColorGray(uint8_t grey) override;
    void SetVisibility(int32_t flag) override;
    // ReplayGvx never calls this; it restores visibility only as an absolute 0 or 1 through
    // SetVisibility.
    void ToggleVisibility(int32_t flag) override;
    void SetNoImageLoad(int32_t flag) override;
    void GetImageInfo(const uwstring& partition, const uwstring& language, const uwstring& name, int32_t compression,
                      int32_t quality, int32_t& width, int32_t& height) override;
    // A "DB" line is read in another order than these parameters: x, y, w, h, compression and
    // quality first, then the three quoted names.
    void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& partition, const uwstring& language,
                   const uwstring& name, int32_t compression, int32_t quality) override;
    void SetTransform(double a, double b, double c, double d, double e, double f) override;
    void SetViewOnly(int32_t flag) override;
    void BeginDocument() override;
    void EndDocumentContent() override;
    void FinishDocument() override;
    void NewPage() override;
    void EndPage() override;
    void SelectPage(int32_t page) override;
    void SetPageFormat(int32_t width, int32_t height) override;
    void SetCropHeight(int32_t height) override;
    void SetProperty(const uwstring& key, const uwstring& value) override;
    void SetMetaInfo(const uwstring& id, const uwstring& title, const uwstring& description) override;
    void BeginSVGPath(int32_t cursor, int32_t pointerEvents, const uwstring& events) override;
    void BeginSVGGroup(int32_t cursor, const uwstring& events) override;
    void EndSVGGroup() override;
    void EndSVGPath() override;
    void BeginWatermark() override;
    void EndWatermark() override;
    void Reserved54() override {}
    void Reserved55() override {}
    // The name goes last in a "CI" line because the reader takes the whole rest of the line for
    // it, which lets it contain blanks.
    void MarkField(const uwstring& name, int32_t x, int32_t y, int32_t w, int32_t h) override;
    int32_t GetOutputMode() override { return 0; }
    bool SupportsGlyphRuns() override { return false; }
    void SetTextContext(int32_t after, const uwstring& text) override;
    void DrawBackgroundForm() override;

    // Owned by the driver, while the text it writes to is not, so the finished stream outlives
    // both.
    std::unique_ptr<TGVXDocument> gvxDocument;
    uwstring backgroundFormName;

private:
    void Line(const std::string& line) { gvxDocument->Append(line); }
    // The reader takes two integers for "T", three for "RT" and "CT" and four for "RCT", then
    // everything up to the newline as text. The text therefore has to come last and stay on one
    // line.
    void TextLine(const char* mnemonic, std::initializer_list<int32_t> numbers, const uwstring& text);
};

// A text argument that stays on its line: C0 and C1 control characters and line or
// paragraph separators become blanks; format characters pass.
std::string GvxLineText(const uwstring& text);
// A quoted name that neither ends its field nor its line: as GvxLineText, and a double
// quote becomes an apostrophe.
std::string GvxQuotedName(const std::string& utf8);

}  // namespace qvt
