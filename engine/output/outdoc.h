// Base of the PDF, PostScript and GVX output documents: remembers the font resources made
// for the document and deletes them with it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "output/keyedtables.h"

namespace qvt {

class TDRV_Font;

// Stands for "used in this document without a resource object" (a GVX document).
inline TDRV_Font* NoFontResource() { return reinterpret_cast<TDRV_Font*>(~uintptr_t{0}); }

class TDRV_Document {
public:
    enum Kind : int32_t { PDF = 1, PostScript = 2, GVX = 3 };

    TDRV_Document();
    TDRV_Document(const TDRV_Document&) = delete;
    TDRV_Document& operator=(const TDRV_Document&) = delete;
    // Deletes every recorded font resource (null and the marker skipped).
    virtual ~TDRV_Document();

    virtual int32_t GetKind() const = 0;

    // Records a resource (or the marker) of this document; a second call changes nothing.
    void AddFontResource(TDRV_Font* resource);
    // Called by a resource that is deleted before the document.
    void ForgetFontResource(TDRV_Font* resource);

    // A font name no other resource of this document has taken: the wanted name, else
    // with the encoding added, else with a number. One font file configured in two
    // encodings thus makes two fonts instead of the second hiding behind the first.
    std::string ClaimFontName(const std::string& wanted, const std::string& encoding);

    // Keyed by the resource itself: 500 buckets, 375 entries before the first growth.
    TPtrHashTable<TDRV_Font*> fontInstances;

private:
    std::set<std::string> fontNames;
};

}  // namespace qvt
