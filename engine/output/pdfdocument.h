// One PDF file being built: catalog, page tree, one resource dictionary all pages share,
// the information dictionary, images, gradient patterns and fonts. Everything is kept as an
// object tree and written once, when the driver finishes; placed patterns are frozen to their
// final bytes as each page is left.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/uwstring.h"
#include "fonts/fontresources.h"
#include "output/drvimage.h"
#include "output/outdoc.h"
#include "output/pdfobjects.h"
#include "output/pdfpage.h"
#include "output/svgstyle.h"

namespace qvt {

class TPRTDocument;

class TPDFCatalog : public TPDFDictionary {
public:
    TPDFCatalog() : TPDFDictionary("Catalog") {}
    void Init(TPDFDocument* document);
    // Metadata stream, sRGB output intent and their catalog entries (once).
    void AddPDFAObjects(TPDFDocument* document);
    int CountPages() override { return pageTree ? pageTree->CountPages() : 0; }

    TPDFPages* pageTree = nullptr;
    TPDFRef* pageTreeRef = nullptr;  // owned by the /Pages entry
    TPDFStream* metadata = nullptr;  // the XMP packet, owned through /Metadata
};

// An image XObject. Non-opaque alpha goes along as a DeviceGray /SMask.
class TPDFImageStream : public TPDFStream {
public:
    TPDFImageStream(TPDFDocument* document, TPDFName* name, std::unique_ptr<TDRV_Image> image, int filterKind);

    TPDFName* name;  // owned by the XObject dictionary's entry
    std::unique_ptr<TDRV_Image> image;
};

// The /Font resource dictionary.
class TPDFFontInfo : public TPDFDictionary {
public:
    explicit TPDFFontInfo(TPDFDocument* document) : document(document) {}
    TPDFDocument* document;
};

// What a shading keeps of a gradient: the caller may free its gradient right after the call.
struct TPDFGradientCopy {
    bool radial = false;
    bool userSpace = true;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 0;               // linear
    double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;  // radial
    std::vector<TSVGStop> stops;
};

class TPDFFunction : public TPDFDictionary {
public:
    explicit TPDFFunction(int32_t functionType);
};

class TPDFShading : public TPDFDictionary {
public:
    TPDFShading(TPDFDocument* document, int32_t shadingType, const TPDFGradientCopy& gradient);
    // Stores /Coords; returns the pattern matrix.
    TPDFArray* SetGeometry(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, int32_t pageHeight,
                           const TMatrix& transform);

    TPDFDocument* document;
    TPDFGradientCopy gradient;
};

// A shading pattern. Built and named ("Sh" + n) at its first placement, so a pattern that
// nothing fills never reaches the file and no shading lacks its /Coords.
class TPDFPattern : public TPDFDictionary {
public:
    TPDFPattern(TPDFDocument* document, const TPDFGradientCopy& gradient);
    void Place(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, int32_t pageHeight, const TMatrix& transform);
    bool IsPlaced() const { return placed; }

    std::string name;
    TPDFDocument* document;
    TPDFShading* shading = nullptr;

private:
    void Build();
    TPDFGradientCopy gradient;
    bool placed = false;
};

class TPDFDocument : public TDRV_Document, public TPDFObjectList, public IPDFFontDocument {
public:
    // owner receives error reports; output receives the file (may be null).
    TPDFDocument(TPRTDocument* owner, std::string* output, bool pdfa = false);
    ~TPDFDocument() override;

    int32_t GetKind() const override { return PDF; }

    // key and value are PDF string bytes (PDFDocEncoding or UTF-16BE with its mark).
    void SetInfo(const std::string& key, const std::string& value);
    // Switches PDF/A on or off; switching it on creates the metadata and output intent.
    void SetPDFA(bool on);
    // After Write: reports what breaks PDF/A-1b (461 fonts, 462 CMYK); false when anything does.
    bool CheckPDFA();
    // The XMP packet as it stands (completed by Write).
    const std::string& XmpPacket() const;
    void SetPageFormat(int32_t width, int32_t height);
    void SetCropHeight(int32_t cropHeight);
    TPDFPage* NewPage();

    // --- images ---
    TPDFImageStream* FindImage(const uwstring& key) const;
    // Registers the image once per key (a known key keeps its first image).
    TPDFImageStream* AddImage(const uwstring& key, std::unique_ptr<TDRV_Image> image, int filterKind);
    std::string NextImageName();

    // --- patterns ---
    // Null for fewer than two stops or a gradient of another kind.
    TPDFPattern* AddGradientPattern(const TDRV_Gradient* gradient);
    // Called by a pattern at its first placement: name and resource entry.
    void RegisterPattern(TPDFPattern* pattern);
    // The patterns placed so far become their final bytes and are freed (a page is left:
    // nothing places them again). Earlier pointers to them are invalid afterwards.
    void FreezePlacedPatterns();

    // --- text ---
    void SetFont(const uwstring& family, int32_t weight, bool italic, double size);
    void ShowGlyphRun(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs, const uwstring& text,
                      const std::vector<int32_t>& charIndices, TGlyphPositions positions);

    // --- writing ---
    // Writes the file into output; a second call does nothing.
    void Write();
    void WriteHeader();
    void WriteXref();
    void WriteTrailer();

    // --- what the fonts ask ---
    TPDFObjectList* FontObjectList() override { return this; }
    bool IsPDFA() const override { return pdfa; }
    bool HasFontName(const std::string& name) const override;
    void AddFontObject(TPDFFont* resource) override;
    void ReportFontError(const std::string& message) override;
    void ReportFontWarning(const std::string& message) override;

    TPDFCatalog* catalog = nullptr;
    std::unique_ptr<TPDFRef> catalogRef;
    std::unique_ptr<TPDFRef> infoRef;
    std::unique_ptr<TPDFRef> resourcesRef;
    TPDFDictionary* xobjects = nullptr;
    TPDFDictionary* patterns = nullptr;
    TPDFFontInfo* fonts = nullptr;
    int32_t imageCounter = 0;
    int32_t shadingCounter = 0;
    int64_t xrefOffset = 0;
    int32_t firstPageIndex = 0;
    TPDFPage* currentPage = nullptr;
    std::string* output;
    TPRTDocument* owner;
    bool written = false;
    bool pdfa = false;
    bool cmykUsed = false;
    std::string extraXmp;  // rdf:Description elements the caller adds to the packet

private:
    void CompleteXmp();
    // Once the resources are in the file, the pattern names (one per placed gradient, a
    // hundred thousand for a drawing repeated on many pages) are freed.
    void ReleasePatternEntries();
    // Information keys in insertion order with their text as UTF-8, for the XMP packet.
    std::vector<std::pair<std::string, std::string>> infoText;
    std::map<std::u16string, TPDFImageStream*> images;  // by upper-cased key
    // Patterns not placed yet; a placed pattern moves to the resources' ownership.
    std::vector<std::unique_ptr<TPDFPattern>> unplacedPatterns;
    // Resource references of the patterns placed since the last FreezePlacedPatterns.
    std::vector<TPDFRef*> placedPatterns;
};

// PDFDocEncoding when every character has a byte there, else UTF-16BE after FE FF.
std::string EncodePDFTextString(const uwstring& text);
// The text of a PDF text string's bytes, as UTF-8.
std::string DecodePDFTextString(const std::string& bytes);

}  // namespace qvt
