/*
 * Lets fonts run their complete output path with no real document behind it: the PDF class keeps
 * the references it is given, the PostScript class drops the output, and both collect messages for
 * comparison.
 */
#pragma once
// Stand-in PDF and PostScript documents for the font fuzzers: they take what a font writes
// and keep the font errors it reports, so a target can compare what each output refused.
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/fontresources.h"
#include "output/outdoc.h"
#include "output/pdfobjects.h"

namespace qvt::fuzz {

// Serves as its own object list, so a font's objects and the font references are numbered in one
// place.
class PdfDocument : public TDRV_Document, public TPDFObjectList, public IPDFFontDocument {
public:
    ~PdfDocument() override {
        // The references made by AddFontObject are owned here.
        for (TPDFRef* ref : refs) delete ref;
    }
    int32_t GetKind() const override { return PDF; }
    TPDFObjectList* FontObjectList() override { return this; }
    bool IsPDFA() const override { return false; }
    // Each name looks free, so a font never meets a clash.
    bool HasFontName(const std::string&) const override { return false; }
    void AddFontObject(TPDFFont* resource) override { refs.push_back(new TPDFRef(this, resource, false)); }
    void ReportFontError(const std::string& message) override { errors.push_back(message); }
    // Warnings join the errors in one list, as in PsDocument, so comparing the two sizes counts
    // both kinds.
    void ReportFontWarning(const std::string& message) override { errors.push_back(message); }
    std::vector<TPDFRef*> refs;
    std::vector<std::string> errors;
};

// Only the messages survive; encodings, programs and CMaps are discarded.
class PsDocument : public TDRV_Document, public IPSFontDocument {
public:
    int32_t GetKind() const override { return PostScript; }
    void WriteFontEncoding(const std::string&) override {}
    void WriteFontResource(const std::string&, const std::string&) override {}
    void WriteReencodedFont(const std::string&, const std::string&, const std::string&) override {}
    void WriteCIDFontResource(const std::string&, const std::string&, const std::string&) override {}
    void ReportFontError(const std::string& message) override { errors.push_back(message); }
    void ReportFontWarning(const std::string& message) override { errors.push_back(message); }
    std::vector<std::string> errors;
};

}  // namespace qvt::fuzz
