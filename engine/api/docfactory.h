// How the library makes the documents that lay out and paginate into PDF: the layout
// subsystem registers a factory when it exists; until then those formats are refused.
#pragma once

#include <memory>

#include "api/uwstring.h"

namespace qvt {

class TPRTDocument;

class IRenderedDocumentFactory {
public:
    virtual ~IRenderedDocumentFactory() = default;
    // A document for one of the plain PDF format names; null when none can be made.
    virtual std::unique_ptr<TPRTDocument> CreateDocument(const uwstring& format) = 0;
};

// Not owned; null removes it.
void SetRenderedDocumentFactory(IRenderedDocumentFactory* factory);
IRenderedDocumentFactory* GetRenderedDocumentFactory();

// "PDF", "PDF1.4", "PDF-1.4", "PDF14" and "PDF-14", ignoring case (PDF/A is not one).
bool IsPlainPDFFormat(const uwstring& format);

}  // namespace qvt
