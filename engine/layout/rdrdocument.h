// The document that produces pages through an output driver. This build makes its driver,
// begins the driver's document once, passes properties on, finishes once and delivers the
// driver's output; laying content out into pages is not built yet, and every content call
// says so with code 441 instead of dropping the content silently.
#pragma once

#include <memory>

#include "layout/layoutdoc.h"

namespace qvt {

class TPRTOutputDriver;

class TPRTRDRDocument : public TPRTDocument {
public:
    TPRTRDRDocument();
    ~TPRTRDRDocument() override;

    // Makes the driver for the format (ignoring case); false when this build has none.
    bool CreateRenderer(const uwstring& format);
    TPRTOutputDriver* GetOutputDriver() const { return FDriver.get(); }

    void SetProperty(const uwstring& name, const uwstring& value) override;
    void AddImageReference(const uwstring&, const uwstring&, const uwstring&) override {}
    int32_t BeginReport(uwstring& errorText) override;
    void BeginDocument() override;
    void MarkStarted() override;
    void Finish() override;
    bool Output() override;
    int32_t StartElement(const uwstring& name) override;
    int32_t EndElement(const uwstring& name) override;
    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    void PrintText(const uwstring& text) override;
    void StartLayoutElement(const uwstring& name, const TUWArgStringList& attributes) override;
    void EndLayoutElement(const uwstring& name) override;
    void LayoutText(const uwstring& text) override;
    void StyleText(const uwstring& text) override;
    bool IsRendered() const override { return true; }
    void AppendGvx(const uwstring& gvx) override;
    void SetWatermarkGvx(const uwstring& gvx) override;

private:
    // Records once per kind of content that it cannot be laid out in this build.
    void NotBuilt(const char16_t* what);

    std::unique_ptr<TPRTOutputDriver> FDriver;
};

// Whether a format text names a driver this build has for rendered documents ("GVX").
bool HasRenderedDriver(const uwstring& format);

}  // namespace qvt
