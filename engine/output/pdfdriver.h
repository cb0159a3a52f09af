// The PDF output driver: every drawing call of the renderer becomes content of the current
// page of its PDF document, a change of that page's state, or a document property. It
// converts layout coordinates (y down) to PDF ones (y up) against the page height.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/numbers.h"
#include "api/uwstring.h"
#include "output/outputdriver.h"
#include "output/pdfdocument.h"

namespace qvt {

class TPDFOutputDriver : public TPRTOutputDriver {
public:
    // output receives the finished file. pdfa asks for PDF/A-1b; the file is checked
    // after writing (460 when it does not conform).
    TPDFOutputDriver(TPRTDocument* document, std::string* output, bool pdfa = false);
    ~TPDFOutputDriver() override;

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
    void DrawPolygon(const TDriverPoints& points, int32_t width) override;
    void ClipPolygon(const TDriverPoints& points) override;
    void DrawPath(const TPathCommands& segments, const TSVGStyle& style) override;
    void BeginClipPath() override;
    void ClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) override;
    void EndClipPath(bool evenOdd) override;
    void RestoreClip() override;
    void ResetClip() override;
    void SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) override;
    void SetFillColorGray(uint8_t grey) override;
    void SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle& style) override;
    void SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) override;
    void SetLineColorGray(uint8_t grey) override;
    void SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) override;
    void SetTextColorGray(uint8_t grey) override;
    void SetVisibility(int32_t) override {}
    void ToggleVisibility(int32_t) override {}
    void SetNoImageLoad(int32_t) override {}
    void GetImageInfo(const uwstring& partition, const uwstring& language, const uwstring& name,
                      int32_t compression, int32_t quality, int32_t& width, int32_t& height) override;
    void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& partition, const uwstring& language,
                   const uwstring& name, int32_t compression, int32_t quality) override;
    void SetTransform(double a, double b, double c, double d, double e, double f) override;
    void SetViewOnly(int32_t flag) override { suppressDrawing = flag != 0; }
    void BeginDocument() override;
    void StartPageNumbering() override;
    void EndDocumentContent() override {}
    void FinishDocument() override;
    void NewPage() override;
    void EndPage() override;
    void SelectPage(int32_t page) override;
    void SetPageFormat(int32_t width, int32_t height) override;
    void SetCropHeight(int32_t height) override;
    void SetProperty(const uwstring& key, const uwstring& value) override;
    void SetMetaInfo(const uwstring&, const uwstring&, const uwstring&) override {}
    void BeginSVGPath(int32_t, int32_t, const uwstring&) override {}
    void BeginSVGGroup(int32_t, const uwstring&) override {}
    void EndSVGGroup() override {}
    void EndSVGPath() override {}
    void BeginWatermark() override;
    void EndWatermark() override;
    void Reserved54() override {}
    void Reserved55() override {}
    int32_t GetOutputMode() override { return 0; }
    bool SupportsGlyphRuns() override { return true; }
    void DrawBackgroundForm() override;

    // Image keys: partition, language and name, upper-cased and joined with "_".
    static uwstring MakeImageKey(const uwstring& partition, const uwstring& language, const uwstring& name);
    // Reports the image as damaged when it is a JPEG that does not hold together.
    void ReportDamagedJpeg(const uwstring& partition, const uwstring& language, const uwstring& name);
    // A named object's image: registered data or the host's data callback.
    void EnsureNamedImage(const uwstring& name, int32_t& width, int32_t& height);

    TPDFDocument* Document() const { return pdfDocument.get(); }

    std::unique_ptr<TPDFDocument> pdfDocument;
    bool suppressDrawing = false;
    uwstring backgroundFormName;
    // A font chosen while no page is open (a stream's font line before its page): the next
    // page starts with it.
    struct TFontChoice {
        uwstring family;
        int32_t weight = 400;
        bool italic = false;
        double size = 0;
    };
    std::optional<TFontChoice> fontBeforePage;
    void TakeFontBeforePage();
    // What the page had before its watermark, given back after it.
    size_t clipsBeforeWatermark = 0;
    TMatrix transformBeforeWatermark;

private:
    TPDFPage* Page() const { return pdfDocument->currentPage; }
    int32_t PageHeight() const { return Page() ? Page()->pageHeight : 0; }
    // y measured from the page's bottom; hostile coordinates saturate.
    int32_t FlipY(int32_t y) const { return SaturateInt32(int64_t{PageHeight()} - y); }
    // Leaves the current page: text object and clips closed, so its stream stays balanced.
    void LeavePage();
    TDriverPoints Flip(const TDriverPoints& points) const;
};

}  // namespace qvt
