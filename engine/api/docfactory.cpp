/*
 * Holds one process-wide factory pointer, null until one is registered and never deleted here, and
 * matches format names against five plain PDF spellings, ignoring case.
 */
#include "api/docfactory.h"

#include "api/textutil.h"

namespace qvt {

namespace {
IRenderedDocumentFactory* gFactory = nullptr;
}

void SetRenderedDocumentFactory(IRenderedDocumentFactory* factory) { gFactory = factory; }

IRenderedDocumentFactory* GetRenderedDocumentFactory() { return gFactory; }

bool IsPlainPDFFormat(const uwstring& format) {
    for (const char16_t* name : {u"PDF", u"PDF1.4", u"PDF-1.4", u"PDF14", u"PDF-14"})
        if (EqualsNoCase(format, name)) return true;
    return false;
}

}  // namespace qvt
