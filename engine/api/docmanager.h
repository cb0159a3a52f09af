// The one document manager of the library: the document registry, the XML front ends,
// the global properties, the named styles, the validating parsers the host created and
// the error state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "api/errorstate.h"
#include "api/hashtable.h"
#include "api/uwstring.h"

namespace qvt {

class TPRTDocument;
class TPrintXmlParser;
class TPRTXmlParser;
class TExtValidateXmlParser;
class TUWArgStringList;

// Attribute pairs of a named style, in the style's order.
struct TNamedStyleAttr {
  const char16_t* Name;
  const char16_t* Value;
};

class TPrintManager {
public:
  TPrintManager();
  ~TPrintManager();
  TPrintManager(const TPrintManager&) = delete;
  TPrintManager& operator=(const TPrintManager&) = delete;

  TErrorState& ErrorState() { return FErrorState; }

  // Registers a document under docid (ignoring case); a document held under that id
  // before is destroyed. Returns the document's handle.
  uint32_t RegisterDocument(const uwstring& docid, std::unique_ptr<TPRTDocument> document);
  TPRTDocument* FindDocument(uint32_t handle) const;
  const uwstring* FindDocumentName(uint32_t handle) const;
  uint32_t FindDocumentByName(const uwstring& docid) const;
  // Removes and destroys a registered document; false when the handle is not registered.
  bool DestroyDocument(uint32_t handle);
  void DestroyAllDocuments();
  size_t DocumentCount() const { return FDocuments.size(); }

  TPrintXmlParser& PrintXmlParser() { return *FPrintXmlParser; }
  TPRTXmlParser& LayoutXmlParser() { return *FLayoutXmlParser; }

  // Global properties (keys ignore case).
  void SetGlobalProperty(const uwstring& key, const uwstring& value) { FGlobalProperties.Put(key, value); }
  // "ERRORLIST" reads (and empties) the error list; other keys the stored value.
  uwstring GetGlobalProperty(const uwstring& key, bool& found);
  void ClearGlobalProperties() { FGlobalProperties.Clear(); }
  // Stores a global property and acts on the keys that configure the library.
  void SetGlobalPropertyAndApply(const uwstring& key, const uwstring& value);
  // Kept across lyt_reset, like the other path settings.
  const uwstring& GetFontSearchPath() const { return FFontSearchPath; }
  bool GetPSDebug() const { return FPSDebug; }

  // The named styles' attributes, or null for a name that has none.
  const std::vector<TNamedStyleAttr>* FindNamedStyle(const uwstring& name) const;

  // Validating parsers the host created, by opaque id.
  uint32_t AddParser(std::unique_ptr<TExtValidateXmlParser> parser);
  TExtValidateXmlParser* FindParser(uint32_t id) const;
  // A parser that is parsing (destroyed from one of its own callbacks) is only retired
  // and freed by ReleaseRetiredParsers once its parse has returned.
  bool DestroyParser(uint32_t id);
  void ReleaseRetiredParsers();

private:
  struct TDocEntry {
    uwstring Name;
    std::unique_ptr<TPRTDocument> Document;
  };
  static std::u16string NameKey(const uwstring& docid);

  TErrorState FErrorState;
  std::unique_ptr<TPrintXmlParser> FPrintXmlParser;
  std::unique_ptr<TPRTXmlParser> FLayoutXmlParser;
  std::unordered_map<uint32_t, TDocEntry> FDocuments;
  std::unordered_map<std::u16string, uint32_t> FDocumentNames;
  TUWHashMap<uwstring> FGlobalProperties{50};
  TUWHashMap<const std::vector<TNamedStyleAttr>*> FNamedStyles{500};
  std::unordered_map<uint32_t, std::unique_ptr<TExtValidateXmlParser>> FParsers;
  std::vector<std::unique_ptr<TExtValidateXmlParser>> FRetiredParsers;
  uint32_t FNextParserId = 0;
  uwstring FFontSearchPath;
  bool FPSDebug = false;
};

struct TParseFailure;

// A new document for an output format: the XML output document for "" and "XML"; null
// for any other format (recording why for the rendered formats this build lacks).
std::unique_ptr<TPRTDocument> CreateDocumentForFormat(const uwstring& format);
// The registered document for a handle; records code and message (global) and gives null
// for the global handles and for handles the registry does not hold.
TPRTDocument* CheckDocument(uint32_t handle, int32_t code, const char16_t* message);
// Malformed markup is recorded as code 451 with the reader's line and column.
void RecordParseFailure(TPRTDocument* doc, const TParseFailure& failure);

// The frame of a document export that clears the error state: clear, check the handle
// (code and message for the global handles and for handles the registry does not hold),
// run work on the document, give the error code. An exception becomes code 451.
template <class Work>
int32_t DocExport(uint32_t handle, Work work, int32_t code = 449,
                  const char16_t* message = u"invalid document handle") noexcept {
  return GuardExport(
      handle,
      [&]() -> int32_t {
        ClearErrorState();
        if (TPRTDocument* doc = CheckDocument(handle, code, message)) work(doc);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

// The same for an export that answers a text through the return buffer: work's text, the
// empty text after a failure.
template <class Work>
const char16_t* DocTextExport(uint32_t handle, Work work) noexcept {
  return GuardExport(
      handle,
      [&]() -> const char16_t* {
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(handle, 449, u"invalid document handle");
        return lyt_return_string(doc ? work(doc) : uwstring());
      },
      [] { return lyt_return_string(uwstring()); });
}

// Parse print markup or layout XML given as text into a document, in the locale the
// markup is written in; malformed markup is recorded for the document.
void AppendPrintMarkup(TPRTDocument* doc, const uwstring& text);
void AppendLayoutXml(TPRTDocument* doc, const uwstring& text);

// Lays a report text out as print markup when the element before asked for it (PRINTXML),
// in a file as in element calls; false when the text is to be printed as it stands.
bool PrintRequestedMarkup(TPRTDocument* doc, const uwstring& text);

// Cuts a printed text at line feeds and form feeds and hands the pieces and each
// separator on in order; a form feed counts only where no line feed follows it.
void SplitPrintText(const uwstring& text, const std::function<void(const uwstring&)>& print);

// The library's document manager; exists from load to unload.
TPrintManager& PrintManager();

// Copies source into target and adds the named style's attributes that target lacks, in
// the style's order. An unknown style gives a plain copy.
void ApplyNamedStyle(const TUWArgStringList& source, TUWArgStringList& target, const uwstring& styleName);

}  // namespace qvt
