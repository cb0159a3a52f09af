#include "layout/rdrdocument.h"

#include <unicode/uchar.h>

#include "api/errorstate.h"
#include "api/attributes.h"
#include "output/gvx/gvxdriver.h"

namespace qvt {

namespace {

bool IsGvx(const uwstring& format) { return format.caseCompare(u"GVX", U_FOLD_CASE_DEFAULT) == 0; }

}  // namespace

bool HasRenderedDriver(const uwstring& format) { return IsGvx(format); }

TPRTRDRDocument::TPRTRDRDocument() = default;

TPRTRDRDocument::~TPRTRDRDocument() = default;

bool TPRTRDRDocument::CreateRenderer(const uwstring& format) {
    FDriver.reset();
    FOutputBuffer.clear();
    if (!IsGvx(format)) return false;
    FDriver = std::make_unique<TGVXOutputDriver>(this, &FOutputBuffer);
    // The renderer begins the driver's document right after making it, and only then.
    FDriver->BeginDocument();
    return true;
}

void TPRTRDRDocument::SetProperty(const uwstring& name, const uwstring& value) {
    TPRTDocument::SetProperty(name, value);
    if (FDriver && !FFinished) FDriver->SetProperty(name, value);
}

int32_t TPRTRDRDocument::BeginReport(uwstring& errorText) {
    errorText.remove();
    MarkStarted();
    return 0;
}

void TPRTRDRDocument::BeginDocument() { MarkStarted(); }

void TPRTRDRDocument::MarkStarted() { FStarted = true; }

void TPRTRDRDocument::Finish() {
    if (FFinished) return;
    if (FDriver) FDriver->FinishDocument();
    FFinished = true;
}

bool TPRTRDRDocument::Output() {
    Finish();
    if (!FOutputTarget) return false;
    if (FOutputTarget->Write(FOutputBuffer)) return true;
    uwstring message(u"Output to \"");
    message += FOutputTarget->fileName;
    message += u"\" failed";
    SetError(10, message);
    return false;
}

void TPRTRDRDocument::NotBuilt(const char16_t* what) {
    uwstring message(u"Laying out ");
    message += what;
    message += u" into pages is not available in this build of the library; the content is not in the output";
    SetError(441, message);
}

int32_t TPRTRDRDocument::StartElement(const uwstring&) {
    NotBuilt(u"report elements");
    return 0;
}

int32_t TPRTRDRDocument::EndElement(const uwstring&) {
    NotBuilt(u"report elements");
    return 0;
}

int32_t TPRTRDRDocument::SetAttribute(const uwstring&, const uwstring&) {
    NotBuilt(u"report elements");
    return 0;
}

void TPRTRDRDocument::PrintText(const uwstring&) { NotBuilt(u"report text"); }

void TPRTRDRDocument::StartLayoutElement(const uwstring&, const TUWArgStringList&) { NotBuilt(u"layout XML"); }

void TPRTRDRDocument::EndLayoutElement(const uwstring&) { NotBuilt(u"layout XML"); }

void TPRTRDRDocument::LayoutText(const uwstring&) { NotBuilt(u"layout XML"); }

void TPRTRDRDocument::StyleText(const uwstring&) { NotBuilt(u"layout XML"); }

void TPRTRDRDocument::AppendGvx(const uwstring&) { NotBuilt(u"appended GVX streams"); }

void TPRTRDRDocument::SetWatermarkGvx(const uwstring&) { NotBuilt(u"GVX watermarks"); }

}  // namespace qvt
