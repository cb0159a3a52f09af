#include "fakedocs.h"

namespace qvt::testing {

TTestPdfDocument::~TTestPdfDocument() {
    // The references do not own the font dictionaries: the document's resources are
    // deleted by the document base, and with them the references the fonts put there.
    for (TPDFRef* ref : fontRefs) delete ref;
}

void TTestPdfDocument::AddFontObject(TPDFFont* resource) {
    fontRefs.push_back(new TPDFRef(this, resource, false));  // numbered in the object list it joins
    names.insert(resource->ResourceName());
    order.push_back(resource->ResourceName());
}

}  // namespace qvt::testing
