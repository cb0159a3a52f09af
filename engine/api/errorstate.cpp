#include "api/errorstate.h"

#include "api/docmanager.h"
#include "api/numbers.h"
#include "layout/layoutdoc.h"

namespace qvt {

namespace {

// Sets the three fields and, for codes above -1000, appends the list entry and keeps the
// failure as the document's last error.
void Record(uint32_t handle, TPRTDocument* doc, int32_t code, const icu::UnicodeString& message) {
  TErrorState& es = PrintManager().ErrorState();
  const uwstring name = GetDocumentName(handle);
  es.DocumentName = name;
  es.Code = code;
  es.Message = message;
  if (code <= -1000) return;
  uwstring entry = IntToUWStr(code);
  entry += u" [";
  entry += name;
  entry += u"] ";
  entry += message;
  es.List.push_back({entry, IsGlobalHandle(handle) ? kNoDocument : handle});
  if (doc) doc->SetLastError(code, message);
}

}  // namespace

void lyt_set_error(uint32_t dochandle, int32_t code, const icu::UnicodeString& message) {
  Record(dochandle, IsGlobalHandle(dochandle) ? nullptr : PrintManager().FindDocument(dochandle), code, message);
}

void MarkDocumentFailed(TPRTDocument* document) {
  if (document) document->MarkFailed();
}

void lyt_set_error(TPRTDocument* document, int32_t code, const icu::UnicodeString& message) {
  // Also for a document the registry does not (yet) hold.
  if (document)
    Record(document->GetHandle(), document, code, message);
  else
    Record(kNoDocument, nullptr, code, message);
}

void ClearErrorState() { PrintManager().ErrorState().Clear(); }

int32_t GetErrorCode() { return PrintManager().ErrorState().Code; }

const uwstring& GetErrorMessage() { return PrintManager().ErrorState().Message; }

uwstring GetDocumentName(uint32_t dochandle) {
  if (IsGlobalHandle(dochandle)) return uwstring(u"VIRIDARU");
  const uwstring* name = PrintManager().FindDocumentName(dochandle);
  return name ? *name : uwstring(u"unknown");
}

uwstring GetErrorListText(uint32_t dochandle) {
  TErrorState& es = PrintManager().ErrorState();
  uwstring text;
  const bool all = IsGlobalHandle(dochandle);
  for (const TErrorListEntry& e : es.List) {
    if (!all && e.Handle != dochandle) continue;
    text += e.Text;
    text += u'\n';
  }
  if (all) es.List.clear();
  return text;
}

void RecordException(uint32_t dochandle, std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const stdexception& e) {
      lyt_set_error(dochandle, 451, e.GetMessage());
    } catch (const std::exception& e) {
      uwstring message;
      message.FromWindows1252(e.what());
      lyt_set_error(dochandle, 451, message);
    } catch (...) {
      lyt_set_error(dochandle, 451, u"Unknwon exception");
    }
  } catch (...) {
    // Nothing more can be recorded (out of memory); the export still returns.
  }
}

uint32_t AllocateDocumentHandle() {
  // Ids are never reused, so a stale handle can never reach a newer document.
  static uint32_t next = 0;
  do {
    ++next;
  } while (IsGlobalHandle(next));
  return next;
}

}  // namespace qvt
