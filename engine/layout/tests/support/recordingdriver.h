// An output driver that records every call with its arguments, one line per call
// ("DrawText 100 200 abc"), for the renderer, area and formatting-object tests.
#pragma once

#include <string>
#include <vector>

#include "output/outputdriver.h"

namespace qvt::testing {

// Stands in for a real driver wherever a test needs to see which output calls were made and in
// what order. It writes to a log of its own or to one the test passes in. Drivers that share a log
// interleave their lines in call order, which lets a test check the sequence across them. Lines do
// not say which driver wrote them.
class TRecordingDriver : public TPRTOutputDriver {
public:
    // Without a log the driver points FLog at its own. A log passed in is not owned and must
    // outlive the driver, and lines already in it are kept.
    explicit TRecordingDriver(std::vector<std::string>* log = nullptr) : TPRTOutputDriver(nullptr), FLog(log ? log : &FOwnLog) {}

    // The live log, not a copy: a test can clear it between steps to look at the next calls alone.
    // Clearing a shared log clears it for every driver using it.
    std::vector<std::string>& Log() { return *FLog; }
    // The lines that start with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    // The answer SupportsGlyphRuns gives. Set it to false to test how a caller behaves with a
    // driver that lacks glyph runs; the glyph methods log the same either way.
    bool glyphRuns = true;
    // Called at the start of DrawImage (as a host's image-data callback would run there).
    void (*onDrawImage)(void* data) = nullptr;
    // Handed unchanged to onDrawImage. The driver does not own it, so it must stay valid for as
    // long as DrawImage may be called with the callback set.
    void* onDrawImageData = nullptr;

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
    void SetVisibility(int32_t flag) override;
    void ToggleVisibility(int32_t flag) override;
    void SetNoImageLoad(int32_t flag) override;
    // Always sets width and height to 0, whatever the image.
    void GetImageInfo(const uwstring& partition, const uwstring& language, const uwstring& name, int32_t compression,
                      int32_t quality, int32_t& width, int32_t& height) override;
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
    // The two reserved calls leave no line, so a caller that makes them does not change the log a
    // test compares.
    void Reserved54() override {}
    void Reserved55() override {}
    void MarkField(const uwstring& name, int32_t x, int32_t y, int32_t w, int32_t h) override;
    // Not logged either, so asking about glyph runs does not disturb the recorded order.
    bool SupportsGlyphRuns() override { return glyphRuns; }
    void DrawBackgroundForm() override;

private:
    // Defined in the .cpp file, so it can only be instantiated there; an override with its body in
    // this header that called Add would fail to link from other files.
    template <typename... Args>
    void Add(const char* name, const Args&... args);

    // Stays empty when the constructor was given a log.
    std::vector<std::string> FOwnLog;
    // Points at FOwnLog or at the caller's log and is never null after construction. A copied
    // driver would copy this pointer and go on writing to the log of the one it was copied from,
    // so pass drivers by reference.
    std::vector<std::string>* FLog;
};

// UTF-8 of a text, for log lines and messages.
std::string Utf8(const icu::UnicodeString& text);

}  // namespace qvt::testing
