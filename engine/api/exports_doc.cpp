// Document exports: create, load, find, destroy, fill, finish and deliver documents.
#include "api/attributes.h"
#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "api/xmlfrontend.h"
#include "layout/layoutdoc.h"
#include "layout/xmloutdoc.h"


using namespace qvt;

extern "C" {

uintn_t lyt_doc_create(const uwchar_t* docid, const uwchar_t* outputformat) {
  return GuardExport(
      kNoDocument,
      [&]() -> uintn_t {
        const uwstring id = ArgText(docid);
        std::unique_ptr<TPRTDocument> doc = CreateDocumentForFormat(ArgText(outputformat));
        if (!doc) return 0;
        return PrintManager().RegisterDocument(id, std::move(doc));
      },
      [] { return uintn_t{0}; });
}

uintn_t lyt_doc_load(const uwchar_t* docid, const uwchar_t* filename, const uwchar_t* outputformat) {
  return GuardExport(
      kNoDocument,
      [&]() -> uintn_t {
        const uwstring id = ArgText(docid);
        const uwstring name = ArgText(filename);
        std::unique_ptr<TPRTDocument> doc = CreateDocumentForFormat(ArgText(outputformat));
        if (!doc) return 0;
        TInputText input;
        input.Set(TInputText::kFile, name);
        TPRTXmlParser& reader = PrintManager().LayoutXmlParser();
        bool ok = false;
        reader.Parse(&input, doc.get(), ok);
        if (!ok) {
          uwstring message(u"Cannot load \"");
          message += name;
          message += u"\": ";
          message += input.GetText().isEmpty() ? uwstring(u"the file cannot be read or is empty")
                                               : reader.LastFailure().Message;
          lyt_set_error(kNoDocument, 451, message);
          return 0;
        }
        return PrintManager().RegisterDocument(id, std::move(doc));
      },
      [] { return uintn_t{0}; });
}

uintn_t lyt_doc_find(const uwchar_t* docid) {
  return GuardExport(
      kNoDocument, [&]() -> uintn_t { return PrintManager().FindDocumentByName(ArgText(docid)); },
      [] { return uintn_t{0}; });
}

intn_t lyt_doc_destroy(uintn_t dochandle) {
  return GuardExport(
      kNoDocument,
      [&]() -> intn_t {
        // Only what the registry holds is destroyed; anything else is an invalid handle.
        if (IsGlobalHandle(dochandle) || !PrintManager().DestroyDocument(dochandle))
          lyt_set_error(kNoDocument, 1, u"invalid document handle");
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_setencoding(uintn_t dochandle, const uwchar_t* encoding) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring value = ArgText(encoding);
        ClearErrorState();
        if (TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle"))
          doc->SetProperty(u"ENCODING", value);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_appendxml(uintn_t dochandle, const uwchar_t* xmltext) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring text = ArgText(xmltext);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return GetErrorCode();
        TLibraryLocaleScope locale("en_GB");
        TPrintXmlParser& reader = PrintManager().PrintXmlParser();
        bool ok = false;
        reader.Parse(text, doc, ok);
        if (!ok) RecordParseFailure(doc, reader.LastFailure());
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_xmlappend(uintn_t dochandle, const uwchar_t* xmltext) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        TInputText input;
        input.Set(TInputText::kText, ArgText(xmltext));
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return GetErrorCode();
        TLibraryLocaleScope locale("en_GB");
        TPRTXmlParser& reader = PrintManager().LayoutXmlParser();
        bool ok = false;
        reader.Parse(&input, doc, ok);
        if (!ok) RecordParseFailure(doc, reader.LastFailure());
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_appendgvx(uintn_t dochandle, const uwchar_t* inbuf) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring text = ArgText(inbuf);
        TPRTDocument* doc = IsGlobalHandle(dochandle) ? nullptr : PrintManager().FindDocument(dochandle);
        if (doc && doc->IsRendered()) doc->AppendGvx(text);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_setwatermarkgvx(uintn_t dochandle, const uwchar_t* inbuf) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring text = ArgText(inbuf);
        TPRTDocument* doc = IsGlobalHandle(dochandle) ? nullptr : PrintManager().FindDocument(dochandle);
        if (doc && doc->IsRendered()) doc->SetWatermarkGvx(text);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_finish(uintn_t dochandle) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        ClearErrorState();
        if (TPRTDocument* doc = CheckDocument(dochandle, 449, u"Invalid Document handle")) doc->Finish();
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_output2file(uintn_t dochandle, const uwchar_t* filename) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring name = ArgText(filename);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"Invalid Document handle");
        if (!doc) return GetErrorCode();
        auto target = std::make_unique<TOutputTarget>();
        target->SetFile(name);
        doc->SetOutputTarget(std::move(target));
        doc->Output();
        doc->SetOutputTarget(nullptr);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_doc_output2buf(uintn_t dochandle, char* buffer, intn_t* bufsize) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return GetErrorCode();
        doc->Finish();
        const size_t size = doc->GetOutputBuffer().size();
        if (buffer && bufsize && *bufsize >= 0 && static_cast<size_t>(*bufsize) >= size) {
          auto target = std::make_unique<TOutputTarget>();
          target->SetBuffer(buffer, static_cast<size_t>(*bufsize));
          doc->SetOutputTarget(std::move(target));
          doc->Output();
          doc->SetOutputTarget(nullptr);
          return GetErrorCode();
        }
        if (bufsize) *bufsize = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<intn_t>(size);
        lyt_set_error(doc, LYT_BUFFER_TOO_SMALL, u"BUFFER_TOO_SMALL");
        return intn_t{LYT_BUFFER_TOO_SMALL};
      },
      [] { return GetErrorCode(); });
}

const char* lyt_doc_getbuf(uintn_t dochandle) {
  return GuardExport(
      dochandle,
      [&]() -> const char* {
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return nullptr;
        doc->Finish();
        const std::string& out = doc->GetOutputBuffer();
        return out.empty() ? nullptr : out.c_str();
      },
      []() -> const char* { return nullptr; });
}

}  // extern "C"
