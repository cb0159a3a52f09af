/*
 * Keeps documents and parsers under numeric handles and feeds markup text into documents. A
 * document is made by CreateDocumentForFormat, registered under a name, looked up by handle and
 * filled through AppendPrintMarkup or AppendLayoutXml, which use the manager's one reader of that
 * kind. One map owns the documents by handle and a second leads from the upper-cased name to the
 * handle, so both must change together. Failures go to the shared error state.
 */
#include "api/docmanager.h"

#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include "api/textutil.h"
#include "api/attributes.h"
#include "api/docfactory.h"
#include "api/files.h"
#include "api/xmlfrontend.h"
#include "api/xmlparser.h"
#include "fonts/fontfiles.h"
#include "fonts/fontxml.h"
#include "layout/layoutdoc.h"
#include "layout/rdrdocument.h"
#include "layout/xmloutdoc.h"

namespace qvt {

namespace {

// The manager keeps pointers to these tables, so they must outlive it. Their order is the order in
// which ApplyNamedStyle adds missing attributes.
const std::vector<TNamedStyleAttr> kH1 = {
    {u"margin-top", u"6pt"}, {u"margin-bottom", u"6pt"}, {u"font-size", u"14pt"}, {u"font-weight", u"bold"}};
const std::vector<TNamedStyleAttr> kH2 = {
    {u"margin-top", u"4pt"}, {u"margin-bottom", u"4pt"}, {u"font-size", u"12pt"}, {u"font-weight", u"bold"}};
const std::vector<TNamedStyleAttr> kH3 = {
    {u"margin-top", u"3pt"}, {u"margin-bottom", u"3pt"}, {u"font-size", u"11pt"}, {u"font-weight", u"bold"}};
const std::vector<TNamedStyleAttr> kH4 = {
    {u"margin-top", u"3pt"}, {u"margin-bottom", u"2pt"}, {u"font-size", u"10pt"}, {u"font-weight", u"bold"}};
const std::vector<TNamedStyleAttr> kH5 = {
    {u"margin-top", u"3pt"}, {u"margin-bottom", u"0pt"}, {u"font-weight", u"bold"}, {u"font-style", u"italic"}};
const std::vector<TNamedStyleAttr> kLI = {{u"margin-top", u"2pt"}, {u"margin-bottom", u"2pt"}};

}  // namespace

TPrintManager::TPrintManager()
    : FPrintXmlParser(std::make_unique<TPrintXmlParser>()), FLayoutXmlParser(std::make_unique<TPRTXmlParser>()) {
  FNamedStyles.Put(u"H1", &kH1);
  FNamedStyles.Put(u"H2", &kH2);
  FNamedStyles.Put(u"H3", &kH3);
  FNamedStyles.Put(u"H4", &kH4);
  FNamedStyles.Put(u"H5", &kH5);
  FNamedStyles.Put(u"LI", &kLI);
}

// Documents go first, while the other members are still alive; by declaration order alone the
// parsers, styles and properties would be gone before them.
TPrintManager::~TPrintManager() {
  DestroyAllDocuments();
  FParsers.clear();
  FRetiredParsers.clear();
}

std::u16string TPrintManager::NameKey(const uwstring& docid) {
  // Root locale: a document id is found whatever the library locale ("tr" upper-cases i
  // to a dotted I).
  icu::UnicodeString upper(docid);
  upper.toUpper(icu::Locale::getRoot());
  return std::u16string(upper.getBuffer(), static_cast<size_t>(upper.length()));
}

// The document must not be null. The entry keeps docid as spelled while the key is upper-cased:
// "Letter" and "LETTER" share one key, so registering the second destroys the first document.
uint32_t TPrintManager::RegisterDocument(const uwstring& docid, std::unique_ptr<TPRTDocument> document) {
  const std::u16string key = NameKey(docid);
  if (auto it = FDocumentNames.find(key); it != FDocumentNames.end()) {
    const uint32_t old = it->second;
    FDocumentNames.erase(it);
    FDocuments.erase(old);
  }
  const uint32_t handle = document->GetHandle();
  FDocuments[handle] = TDocEntry{docid, std::move(document)};
  FDocumentNames[key] = handle;
  return handle;
}

TPRTDocument* TPrintManager::FindDocument(uint32_t handle) const {
  auto it = FDocuments.find(handle);
  return it == FDocuments.end() ? nullptr : it->second.Document.get();
}

const uwstring* TPrintManager::FindDocumentName(uint32_t handle) const {
  auto it = FDocuments.find(handle);
  return it == FDocuments.end() ? nullptr : &it->second.Name;
}

uint32_t TPrintManager::FindDocumentByName(const uwstring& docid) const {
  auto it = FDocumentNames.find(NameKey(docid));
  return it == FDocumentNames.end() ? 0 : it->second;
}

bool TPrintManager::DestroyDocument(uint32_t handle) {
  auto it = FDocuments.find(handle);
  if (it == FDocuments.end()) return false;
  // Without this a later FindDocumentByName would return the handle of a destroyed document.
  std::erase_if(FDocumentNames, [handle](const auto& kv) { return kv.second == handle; });
  // Out of the registry before it dies, so that nothing it records while dying names it.
  std::unique_ptr<TPRTDocument> doomed = std::move(it->second.Document);
  FDocuments.erase(it);
  doomed.reset();
  return true;
}

void TPrintManager::DestroyAllDocuments() {
  // The documents move into a local map so that both registry maps are already empty when the
  // destructors run; a lookup made by a dying document finds nothing.
  auto documents = std::move(FDocuments);
  FDocuments.clear();
  FDocumentNames.clear();
  documents.clear();
}

uwstring TPrintManager::GetGlobalProperty(const uwstring& key, bool& found) {
  if (key.caseCompare(u"ERRORLIST", U_FOLD_CASE_DEFAULT) == 0) {
    // The list counts as found even when it is empty. Reading it with the global handle also
    // empties it, so a second read gives the empty text.
    found = true;
    return GetErrorListText(kNoDocument);
  }
  return FGlobalProperties.Get(key, uwstring(), found);
}

void TPrintManager::SetGlobalPropertyAndApply(const uwstring& key, const uwstring& value) {
  // Every key is stored, including those with no branch below.
  FGlobalProperties.Put(key, value);
  auto is = [&key](const char16_t* name) { return key.caseCompare(name, U_FOLD_CASE_DEFAULT) == 0; };
  if (is(u"FONTPATH")) {
    FFontSearchPath = value;
    SetFontPathSetting(value);
  } else if (is(u"INIPATH")) {
    SetIniPath(value);
  } else if (is(u"FRAMEPATH")) {
    SetFramePath(value);
  } else if (is(u"PSDEBUG")) {
    // Anything but TRUE in either case or 1 switches it off, the empty text included.
    FPSDebug = value.caseCompare(u"TRUE", U_FOLD_CASE_DEFAULT) == 0 || value == u"1";
  } else if (is(u"FONTCONFIG")) {
    LoadFontConfiguration(value);
  }
}

const std::vector<TNamedStyleAttr>* TPrintManager::FindNamedStyle(const uwstring& name) const {
  bool found = false;
  return FNamedStyles.Get(name, nullptr, found);
}

uint32_t TPrintManager::AddParser(std::unique_ptr<TExtValidateXmlParser> parser) {
  // Ids start at 1. After the counter wraps, the loop passes over 0, the all-bits value and ids
  // still in use, so a live parser is never replaced.
  do {
    ++FNextParserId;
  } while (IsGlobalHandle(FNextParserId) || FParsers.count(FNextParserId));
  FParsers[FNextParserId] = std::move(parser);
  return FNextParserId;
}

TExtValidateXmlParser* TPrintManager::FindParser(uint32_t id) const {
  auto it = FParsers.find(id);
  return it == FParsers.end() ? nullptr : it->second.get();
}

bool TPrintManager::DestroyParser(uint32_t id) {
  auto it = FParsers.find(id);
  if (it == FParsers.end()) return false;
  // A parser in the middle of a parse is still on the call stack, so freeing it here would destroy
  // the object under its own running code. Its id stops working at once either way.
  if (it->second->IsParsing()) FRetiredParsers.push_back(std::move(it->second));
  FParsers.erase(it);
  return true;
}

void TPrintManager::ReleaseRetiredParsers() {
  std::erase_if(FRetiredParsers, [](const auto& p) { return !p->IsParsing(); });
}

void ApplyNamedStyle(const TUWArgStringList& source, TUWArgStringList& target, const uwstring& styleName) {
  // Attributes of the source win. With font-size 20pt in the source and style H1, only margin-top,
  // margin-bottom and font-weight are added.
  target = source;
  const std::vector<TNamedStyleAttr>* style = PrintManager().FindNamedStyle(styleName);
  if (!style) return;
  for (const TNamedStyleAttr& attr : *style) {
    int index = -1;
    if (!target.Find(uwstring(attr.Name), index)) target.Add(uwstring(attr.Name), uwstring(attr.Value));
  }
}

namespace {

// Formats of the rendered document; those without a driver in this build answer 441.
bool IsRenderedFormat(const uwstring& format) {
  for (const char16_t* f : {u"PDF", u"PDF1.4", u"PDF-1.4", u"PDF14", u"PDF-14", u"PDFA", u"PDF/A", u"PDF/A-1b", u"GVX", u"PS"})
    if (EqualsNoCase(format, f)) return true;
  return false;
}

}  // namespace

// A factory or driver that yields nothing falls through to the next step, so "PDF" without a
// factory can still reach a driver. Code 441 is recorded only for the names in IsRenderedFormat;
// another name that no step serves gives null with no error recorded here.
std::unique_ptr<TPRTDocument> CreateDocumentForFormat(const uwstring& format) {
  if (format.isEmpty() || EqualsNoCase(format, u"XML")) return std::make_unique<TPRTXMLDocument>();
  // Paginated PDF comes from the layout subsystem once it registered its factory.
  if (IRenderedDocumentFactory* factory = GetRenderedDocumentFactory(); factory && IsPlainPDFFormat(format))
    if (std::unique_ptr<TPRTDocument> document = factory->CreateDocument(format)) return document;
  if (HasRenderedDriver(format)) {
    auto document = std::make_unique<TPRTRDRDocument>();
    if (document->CreateRenderer(format)) return document;
  }
  if (IsRenderedFormat(format)) {
    uwstring message(u"The output format \"");
    message += format;
    message += u"\" is not available in this build of the library";
    lyt_set_error(kNoDocument, 441, message);
  }
  return nullptr;
}

// The registered document for a handle; records the failure and gives null for the
// global handles and for handles the registry does not hold.
TPRTDocument* CheckDocument(uint32_t handle, int32_t code, const char16_t* message) {
  TPRTDocument* doc = IsGlobalHandle(handle) ? nullptr : PrintManager().FindDocument(handle);
  if (!doc) lyt_set_error(kNoDocument, code, message);
  return doc;
}

void RecordParseFailure(TPRTDocument* doc, const TParseFailure& failure) {
  // A reader can end without success and without a failure to describe; then nothing is recorded
  // or marked.
  if (!failure.Failed) return;
  doc->MarkInputRefused();
  lyt_set_error(doc, 451, failure.Message);
}

namespace {

// An exception out of reading leaves the rest of the markup unread as a refusal does.
template <class Read>
void ReadMarkup(TPRTDocument* doc, Read read) {
  try {
    read();
  } catch (...) {
    doc->MarkInputRefused();
    throw;
  }
}

}  // namespace

void AppendPrintMarkup(TPRTDocument* doc, const uwstring& text) {
  TLibraryLocaleScope locale("en_GB");
  TPrintXmlParser& reader = PrintManager().PrintXmlParser();
  bool ok = false;
  // The value of ok counts only after a normal return; an exception marks the document in
  // ReadMarkup and goes on to the caller.
  ReadMarkup(doc, [&] { reader.Parse(text, doc, ok); });
  if (!ok) RecordParseFailure(doc, reader.LastFailure());
}

void AppendLayoutXml(TPRTDocument* doc, const uwstring& text) {
  TInputText input;
  input.Set(TInputText::kText, text);
  TLibraryLocaleScope locale("en_GB");
  TPRTXmlParser& reader = PrintManager().LayoutXmlParser();
  bool ok = false;
  ReadMarkup(doc, [&] { reader.Parse(&input, doc, ok); });
  if (!ok) RecordParseFailure(doc, reader.LastFailure());
}

}  // namespace qvt
