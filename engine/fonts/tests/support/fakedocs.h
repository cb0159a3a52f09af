// Output documents for the font tests: a PDF one that numbers the font objects it is
// given, a PostScript one that records the resources written, and a GVX one.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "fonts/fontresources.h"
#include "output/outdoc.h"
#include "output/pdfobjects.h"

namespace qvt::testing {

class TTestPdfDocument : public TDRV_Document, public TPDFObjectList, public IPDFFontDocument {
public:
    ~TTestPdfDocument() override;
    int32_t GetKind() const override { return PDF; }
    TPDFObjectList* FontObjectList() override { return this; }
    bool IsPDFA() const override { return pdfa; }
    bool HasFontName(const std::string& name) const override { return names.count(name) > 0; }
    void AddFontObject(TPDFFont* resource) override;
    void ReportFontError(const std::string& message) override { errors.push_back(message); }
    void ReportFontWarning(const std::string& message) override { warnings.push_back(message); }

    std::set<std::string> names;
    std::vector<std::string> order;  // resource names in the order they were added
    std::vector<TPDFRef*> fontRefs;  // the references AddFontObject made
    bool pdfa = false;
    std::vector<std::string> errors, warnings;
};

class TTestPsDocument : public TDRV_Document, public IPSFontDocument {
public:
    int32_t GetKind() const override { return PostScript; }
    void WriteFontEncoding(const std::string& name) override { calls.push_back("encoding " + name); }
    void WriteFontResource(const std::string& name, const std::string&) override { calls.push_back("font " + name); }
    void WriteReencodedFont(const std::string& name, const std::string& base, const std::string& encoding) override {
        calls.push_back("reencode " + name + " " + base + " " + encoding);
    }
    void WriteCIDFontResource(const std::string& name, const std::string&, const std::string&) override {
        calls.push_back("cidfont " + name);
    }
    void ReportFontError(const std::string& message) override { errors.push_back(message); }
    void ReportFontWarning(const std::string& message) override { warnings.push_back(message); }
    std::vector<std::string> calls;
    std::vector<std::string> errors, warnings;
};

class TTestGvxDocument : public TDRV_Document {
public:
    int32_t GetKind() const override { return GVX; }
};

}  // namespace qvt::testing
