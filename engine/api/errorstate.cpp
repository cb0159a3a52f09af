#include "api/errorstate.h"

#include <string>

#include "api/docmanager.h"
#include "layout/layoutdoc.h"

namespace qvt {

namespace {

uwstring DecimalText(int64_t n) { return uwstring(icu::UnicodeString::fromUTF8(std::to_string(n))); }

}  // namespace

void lyt_set_error(uint32_t dochandle, int32_t code, const icu::UnicodeString& message) {
  TPrintManager& pm = PrintManager();
  TErrorState& es = pm.ErrorState();
  const uwstring name = GetDocumentName(dochandle);
  es.DocumentName = name;
  es.Code = code;
  es.Message = message;
  if (code <= -1000) return;
  uwstring entry = DecimalText(code);
  entry += u" [";
  entry += name;
  entry += u"] ";
  entry += message;
  es.List.push_back({entry, IsGlobalHandle(dochandle) ? kNoDocument : dochandle});
  if (!IsGlobalHandle(dochandle))
    if (TPRTDocument* doc = pm.FindDocument(dochandle)) doc->SetLastError(code, message);
}

void lyt_set_error(TPRTDocument* document, int32_t code, const icu::UnicodeString& message) {
  if (!document) {
    lyt_set_error(kNoDocument, code, message);
    return;
  }
  TErrorState& es = PrintManager().ErrorState();
  const uwstring name = GetDocumentName(document->GetHandle());
  es.DocumentName = name;
  es.Code = code;
  es.Message = message;
  if (code <= -1000) return;
  uwstring entry = DecimalText(code);
  entry += u" [";
  entry += name;
  entry += u"] ";
  entry += message;
  es.List.push_back({entry, document->GetHandle()});
  // Also for a document the registry does not (yet) hold.
  document->SetLastError(code, message);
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
