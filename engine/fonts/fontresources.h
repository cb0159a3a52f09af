// What the fonts need of the PDF and PostScript documents, and the per-format font
// resources. The documents implement the two interfaces; the fonts write themselves into a
// document through them when it is finished (CollectDocumentFonts).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fonts/fontbase.h"
#include "output/pdfobjects.h"
#include "output/postscript/psobjects.h"

namespace qvt {

// A PDF document as the font code sees it.
class IPDFFontDocument {
public:
    virtual ~IPDFFontDocument() = default;
    // Where the indirect objects a font writes (descriptors, streams) are numbered.
    virtual TPDFObjectList* FontObjectList() = 0;
    virtual bool IsPDFA() const = 0;
    // Whether the /Font resource dictionary has an entry of that name.
    virtual bool HasFontName(const std::string& name) const = 0;
    // Appends an indirect reference to the resource's dictionary to the document's objects
    // (its number is the new length of that list) and enters it under the resource's name
    // in the /Font resource dictionary.
    virtual void AddFontObject(TPDFFont* resource) = 0;
    // A font that could not be written whole (a damaged program left out); the document is
    // still written.
    virtual void ReportFontError(const std::string& message) = 0;
    // A font written in a lesser form (not embedded): a warning the caller can read.
    virtual void ReportFontWarning(const std::string& message) = 0;
};

// A PostScript document's font writers.
class IPSFontDocument {
public:
    virtual ~IPSFontDocument() = default;
    // The differences vector of an 8-bit encoding, once per document and name.
    virtual void WriteFontEncoding(const std::string& encodingName) = 0;
    // A font program as a font resource.
    virtual void WriteFontResource(const std::string& resourceName, const std::string& program) = 0;
    // The font baseName (resident or defined before) re-encoded with a vector written
    // before, as fontName.
    virtual void WriteReencodedFont(const std::string& fontName, const std::string& baseName,
                                    const std::string& encodingName) = 0;
    // A CIDFont with its CMap (TrueType Unicode fonts).
    virtual void WriteCIDFontResource(const std::string& resourceName, const std::string& cidFont,
                                      const std::string& cmap) = 0;
    // As IPDFFontDocument::ReportFontError and ReportFontWarning.
    virtual void ReportFontError(const std::string& message) = 0;
    virtual void ReportFontWarning(const std::string& message) = 0;
};

// A font in one PDF document: the resource and its /Type /Font dictionary. Deleted by the
// document, never by a reference to it.
class TPDFFont : public TDRV_Font, public TPDFDictionary {
public:
    TPDFFont(TDRV_Document* document, TPRT_BaseFont* font, bool subset);
    ~TPDFFont() override = default;
    int32_t GetKind() const override { return TDRV_Document::PDF; }
    // The name the page content selects the font by (the font's PostScript name).
    std::string ResourceName() const;
};

// A font in one PostScript document, with the dictionary a font writer may fill (a Type 42
// font's entries).
class TPSFont : public TDRV_Font, public TPSDictionary {
public:
    TPSFont(TDRV_Document* document, TPRT_BaseFont* font, bool subset);
    ~TPSFont() override = default;
    int32_t GetKind() const override { return TDRV_Document::PostScript; }

    // A font that gives each code one text gives a glyph drawn for clusters of different
    // texts, or as one of several glyphs of a cluster, a code of its own past the font's
    // glyphs (firstFree up) that shows the glyph and copies as text (empty: as nothing).
    // -1 when the codes are used up.
    int32_t CopyCode(int32_t glyphId, const std::u32string& text, int32_t firstFree);
    // The first such code, and the glyph and text of each from it on (glyph 0 and no text
    // for one left unused).
    int32_t copyCodeBase = -1;
    std::vector<std::pair<int32_t, std::u32string>> copyCodes;

private:
    std::map<std::pair<int32_t, std::u32string>, int32_t> copyCodeOf;
};

}  // namespace qvt
