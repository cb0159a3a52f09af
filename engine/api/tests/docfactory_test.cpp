// PDF documents come from a factory when one is registered, else from the layout
// subsystem's own rendered document, as PostScript and PDF/A documents do.
#include "api/docfactory.h"

#include <gtest/gtest.h>

#include <memory>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layout/xmloutdoc.h"

namespace qvt {
namespace {

class TFakeFactory : public IRenderedDocumentFactory {
public:
    std::unique_ptr<TPRTDocument> CreateDocument(const uwstring& format) override {
        asked = format;
        if (refuse) return nullptr;
        return std::make_unique<TPRTXMLDocument>();
    }
    uwstring asked;
    bool refuse = false;
};

struct FactoryScope {
    explicit FactoryScope(IRenderedDocumentFactory* f) { SetRenderedDocumentFactory(f); }
    ~FactoryScope() { SetRenderedDocumentFactory(nullptr); }
};

int32_t CreateCode(const char16_t* format, bool& made) {
    ClearErrorState();
    const uintn_t handle = lyt_doc_create(u"factorydoc", format);
    made = handle != 0;
    if (made) lyt_doc_destroy(handle);
    return GetErrorCode();
}

TEST(RenderedDocumentFactory, PdfNamesUseTheRegisteredFactory) {
    bool made = false;
    EXPECT_EQ(CreateCode(u"PDF", made), 0);
    EXPECT_TRUE(made);

    TFakeFactory factory;
    FactoryScope scope(&factory);
    for (const char16_t* name : {u"pdf", u"PDF1.4", u"Pdf-1.4", u"PDF14", u"pdf-14"}) {
        EXPECT_EQ(CreateCode(name, made), 0) << uwstring(name).ToUTF8();
        EXPECT_TRUE(made);
        EXPECT_EQ(factory.asked, uwstring(name));
    }
    factory.asked.remove();
    for (const char16_t* name : {u"PS", u"ps", u"PDF/A", u"PDFA", u"pdf/a-1b"}) {
        EXPECT_EQ(CreateCode(name, made), 0) << uwstring(name).ToUTF8();
        EXPECT_TRUE(made);
    }
    EXPECT_TRUE(factory.asked.isEmpty());
    factory.refuse = true;  // the rendered document steps in
    EXPECT_EQ(CreateCode(u"PDF", made), 0);
    EXPECT_TRUE(made);
}

}  // namespace
}  // namespace qvt
