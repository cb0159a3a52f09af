// The process-wide error state of the exported interface: the last failure (code, message,
// document name) and the list of all failures since the list was last read.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "api/exceptions.h"
#include "api/uwstring.h"

namespace qvt {

class TPRTDocument;

// Document handles 0 and all bits set stand for "no document".
constexpr uint32_t kNoDocument = 0;
constexpr uint32_t kAllBitsHandle = 0xFFFFFFFFu;
inline bool IsGlobalHandle(uint32_t handle) { return handle == kNoDocument || handle == kAllBitsHandle; }

struct TErrorListEntry {
  uwstring Text;     // "<code> [<document name>] <message>"
  uint32_t Handle;   // the document's handle, 0 for global failures
};

class TErrorState {
public:
  int32_t Code = 0;
  uwstring Message;
  uwstring DocumentName;
  std::vector<TErrorListEntry> List;

  // Empties code, message and document name; the list stays.
  void Clear() {
    Code = 0;
    Message.remove();
    DocumentName.remove();
  }
};

// Records a failure: sets the three fields and, for codes above -1000, appends an entry to
// the error list and keeps the failure as the document's last error.
void lyt_set_error(uint32_t dochandle, int32_t code, const icu::UnicodeString& message);
void lyt_set_error(TPRTDocument* document, int32_t code, const icu::UnicodeString& message);

// A rendered document marked failed delivers no output.
void MarkDocumentFailed(TPRTDocument* document);

void ClearErrorState();
int32_t GetErrorCode();
const uwstring& GetErrorMessage();

// The identifier under which the registry holds a document; "unknown" when it does not,
// "VIRIDARU" for the global handles.
uwstring GetDocumentName(uint32_t dochandle);

// Entries of one document (list unchanged), or with a global handle all entries, after
// which the list is emptied. Each entry is followed by a line feed.
uwstring GetErrorListText(uint32_t dochandle);

// A fresh document handle, unique for the life of the library.
uint32_t AllocateDocumentHandle();

// A text argument of an export; a null pointer reads as the empty text.
inline uwstring ArgText(const char16_t* text) { return text ? uwstring(text) : uwstring(); }

// Records an exception that left an export's work as code 451 for the document: the
// library's own with its message, a standard one with its text, anything else with a
// fixed text.
void RecordException(uint32_t dochandle, std::exception_ptr error) noexcept;

// Runs an export's work; an exception never crosses the C boundary: it is recorded (code
// 451) and fallback() gives the result.
template <class Work, class Fallback>
auto GuardExport(uint32_t dochandle, Work work, Fallback fallback) noexcept -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    RecordException(dochandle, std::current_exception());
  }
  try {
    return fallback();
  } catch (...) {
    return decltype(work()){};
  }
}

}  // namespace qvt
