// Document exports: create, load, find, destroy, fill, finish and deliver documents.
#include "api/attributes.h"
#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "api/xmlfrontend.h"
#include "layout/layoutdoc.h"
#include "layout/xmloutdoc.h"

using namespace qvt;

namespace {

// Hands the document's output to a target for the length of one delivery.
void OutputTo(TPRTDocument* doc, std::unique_ptr<TOutputTarget> target) {
  // The target lives for one Output call. Setting it back to null lets go of the file or of the
  // host's buffer, so a later Output cannot write into memory the host may have freed since.
  doc->SetOutputTarget(std::move(target));
  doc->Output();
  doc->SetOutputTarget(nullptr);
}

// The frame of the GVX exports: they neither clear the error state nor record an invalid
// handle, and only rendered documents take GVX.
template <class Work>
intn_t RenderedDocExport(uintn_t dochandle, Work work) noexcept {
  // A global, unknown or unrendered handle skips the work, and the return value is whatever code
  // the error state already holds. It can therefore stem from an earlier call and does not prove
  // that this one failed.
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        TPRTDocument* doc = IsGlobalHandle(dochandle) ? nullptr : PrintManager().FindDocument(dochandle);
        if (doc && doc->IsRendered()) work(doc);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

// False, with the finish's error in the error state, for a document whose finish failed:
// it delivers nothing, not even a size, as writing it to a file delivers nothing.
bool FinishedWell(TPRTDocument* doc) {
  if (!doc->IsFailed()) return true;
  // An error already in the state wins. The document's own copy is used only when the state holds
  // none, as when a later export has cleared it after the finish failed.
  if (GetErrorCode() == 0 && doc->GetLastErrorCode() != 0)
    lyt_set_error(doc, doc->GetLastErrorCode(), doc->GetLastErrorText());
  return false;
}

}  // namespace

extern "C" {

// Returns 0 when no document can be made for the format, and then nothing is registered. On
// success the registry takes over the document and the host keeps just the handle.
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

// The format is settled before the file is touched, and the document is registered only after a
// good parse. A failed load thus destroys the half-filled document and leaves no handle behind.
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
          // Empty input text means the parser had nothing to work on, so the file is blamed;
          // otherwise the parser's last failure gives the reason, as in: Cannot load "a.xml":
          // followed by that message.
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

// Same effect on the document as setting its ENCODING property through lyt_setproperty.
intn_t lyt_doc_setencoding(uintn_t dochandle, const uwchar_t* encoding) {
  return DocExport(dochandle, [&](TPRTDocument* doc) { doc->SetProperty(u"ENCODING", ArgText(encoding)); });
}

// Not to be confused with lyt_doc_xmlappend: this one feeds print markup, that one layout XML, and
// they go through different functions.
intn_t lyt_doc_appendxml(uintn_t dochandle, const uwchar_t* xmltext) {
  return DocExport(dochandle, [&](TPRTDocument* doc) { AppendPrintMarkup(doc, ArgText(xmltext)); });
}

intn_t lyt_doc_xmlappend(uintn_t dochandle, const uwchar_t* xmltext) {
  return DocExport(dochandle, [&](TPRTDocument* doc) { AppendLayoutXml(doc, ArgText(xmltext)); });
}

intn_t lyt_doc_appendgvx(uintn_t dochandle, const uwchar_t* inbuf) {
  return RenderedDocExport(dochandle, [&](TPRTDocument* doc) { doc->AppendGvx(ArgText(inbuf)); });
}

intn_t lyt_doc_setwatermarkgvx(uintn_t dochandle, const uwchar_t* inbuf) {
  return RenderedDocExport(dochandle, [&](TPRTDocument* doc) { doc->SetWatermarkGvx(ArgText(inbuf)); });
}

intn_t lyt_doc_finish(uintn_t dochandle) {
  return DocExport(dochandle, [](TPRTDocument* doc) { doc->Finish(); }, 449, u"Invalid Document handle");
}

// Goes straight to Output, without the Finish and FinishedWell steps that the two buffer exports
// take first.
intn_t lyt_doc_output2file(uintn_t dochandle, const uwchar_t* filename) {
  return DocExport(
      dochandle,
      [&](TPRTDocument* doc) {
        auto target = std::make_unique<TOutputTarget>();
        target->SetFile(ArgText(filename));
        OutputTo(doc, std::move(target));
      },
      449, u"Invalid Document handle");
}

// Meant for two calls: one with a null buffer to learn the size, one with enough room. For 5000
// bytes of output and *bufsize 4096, *bufsize becomes 5000 and the error is LYT_BUFFER_TOO_SMALL;
// a retry with 5000 delivers.
intn_t lyt_doc_output2buf(uintn_t dochandle, char* buffer, intn_t* bufsize) {
  return DocExport(dochandle, [&](TPRTDocument* doc) {
    // The output size is read below, so the document has to be finished first.
    doc->Finish();
    if (!FinishedWell(doc)) {
      if (bufsize) *bufsize = 0;
      return;
    }
    const size_t size = doc->GetOutputBuffer().size();
    // The sign is tested before the cast, since -1 as size_t would pass for a huge buffer. An
    // exact fit is enough: no room for a terminating NUL is asked for.
    if (buffer && bufsize && *bufsize >= 0 && static_cast<size_t>(*bufsize) >= size) {
      auto target = std::make_unique<TOutputTarget>();
      target->SetBuffer(buffer, static_cast<size_t>(*bufsize));
      OutputTo(doc, std::move(target));
      return;
    }
    // The size is capped at what the 32-bit result can hold: 3000000000 bytes are reported as
    // 2147483647.
    if (bufsize) *bufsize = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<intn_t>(size);
    lyt_set_error(doc, LYT_BUFFER_TOO_SMALL, u"BUFFER_TOO_SMALL");
  });
}

// The result points into the document's own output buffer, so the host must not free it or use it
// after destroying the document. No length comes with it; output that may contain NUL bytes is
// better fetched with lyt_doc_output2buf.
const char* lyt_doc_getbuf(uintn_t dochandle) {
  return GuardExport(
      dochandle,
      [&]() -> const char* {
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return nullptr;
        doc->Finish();
        if (!FinishedWell(doc)) return nullptr;
        const std::string& out = doc->GetOutputBuffer();
        return out.empty() ? nullptr : out.c_str();
      },
      []() -> const char* { return nullptr; });
}

}  // extern "C"
