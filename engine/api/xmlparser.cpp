#include "api/xmlparser.h"
#include "api/numbers.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unicode/uchar.h>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>
#include <xercesc/validators/DTD/DTDGrammar.hpp>

namespace qvt {

using namespace xercesc;

namespace {

using TPairCallback = void (*)(int32_t, const char16_t*, const char16_t*);
using TNameCallback = void (*)(int32_t, const char16_t*);
using TDocCallback = void (*)(int32_t);

// The reader, telling its parser when it stopped at the entity-expansion limit: the
// error handler sees only the message, the reader also sees the error's code.
class TLimitWatchingReader : public SAX2XMLReaderImpl {
public:
  explicit TLimitWatchingReader(bool& limitHit) : FLimitHit(limitHit) {}
  // What entities produced in the attributes is weighed before the host gets them.
  void startElement(const XMLElementDecl& elemDecl, const unsigned int uriId, const XMLCh* const prefixName,
                    const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                    const bool isRoot) override;
  void error(const unsigned int errCode, const XMLCh* const msgDomain, const XMLErrorReporter::ErrTypes errType,
             const XMLCh* const errorText, const XMLCh* const systemId, const XMLCh* const publicId,
             const XMLFileLoc lineNum, const XMLFileLoc colNum) override {
    if (errCode == XMLErrs::EntityExpansionLimitExceeded && XMLString::equals(msgDomain, XMLUni::fgXMLErrDomain))
      FLimitHit = true;
    SAX2XMLReaderImpl::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
  }

private:
  bool& FLimitHit;
};

// The message of a well-formedness error, with where the reader stopped.
uwstring FatalMessage(const SAXParseException& e) {
  uwstring msg(u"Fatal error during parse (line ");
  msg += UInt64ToUWStr(e.getLineNumber());
  msg += u", column ";
  msg += UInt64ToUWStr(e.getColumnNumber());
  msg += u"): ";
  msg += uwstring(e.getMessage());
  return msg;
}

// A memory input source that owns a UTF-8 copy of text.
InputSource* MakeTextSource(const uwstring& text, const XMLCh* id) {
  const std::string bytes = text.ToUTF8();
  auto* copy = new XMLByte[bytes.size() + 1];
  std::copy(bytes.begin(), bytes.end(), copy);
  auto* src = new MemBufInputSource(copy, bytes.size(), id, /*adoptBuffer=*/true);
  src->setEncoding(u"UTF-8");
  return src;
}

uwstring FilePart(const uwstring& path) {
  const int slash = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
  return slash < 0 ? path : uwstring(path.tempSubString(slash + 1));
}

uwstring ExtensionOf(const uwstring& name) {
  const int dot = name.lastIndexOf(u'.');
  return dot < 0 ? uwstring() : uwstring(name.tempSubString(dot));
}

// The scanner behind a reader's validator, for where the reader stands (the validator
// keeps it for its subclasses only).
struct TScannerOf : XMLValidator {
  static XMLScanner* Of(XMLValidator* validator) {
    XMLScanner* (XMLValidator::*scanner)() = &TScannerOf::getScanner;
    return validator ? (validator->*scanner)() : nullptr;
  }
};

// Watches one reader's parse and stops it when entities expand the document beyond
// kMaxExpandedText characters and kMaxAmplification times the bytes read so far. A
// reference in text is weighed before its text is produced, from the entity's
// declaration; what references in attribute values produced is weighed at each start
// tag (the reader tells nothing about those before).
class TExpansionBound : public XMLDocumentHandler {
public:
  explicit TExpansionBound(SAX2XMLReaderImpl* reader) : FReader(reader) {}

  void startDocument() override {
    FDirect = FIndirect = FWeighed = 0;
    FDepth = 0;
    FSizes.clear();
  }
  void startEntityReference(const XMLEntityDecl& decl) override {
    if (FDepth++ > 0) return;
    FIndirect += ExpandedSize(decl.getName(), decl.getValue(), decl.getValueLen(), 0);
    Check();
  }
  void endEntityReference(const XMLEntityDecl&) override {
    if (FDepth > 0) --FDepth;
  }
  void startElement(const XMLElementDecl&, const unsigned int, const XMLCh* const, const RefVectorOf<XMLAttr>& attrs,
                    const XMLSize_t count, const bool, const bool) override {
    if (FDepth > 0) return;
    const uint64_t before = FDirect;
    Advance();
    // A reader that weighs a tag before its handlers see it calls again after.
    if (FDirect == FWeighed) return;
    FWeighed = FDirect;
    uint64_t chars = 0;
    for (XMLSize_t i = 0; i < count; ++i) chars += XMLString::stringLen(attrs.elementAt(i)->getValue());
    // The tag's own bytes hold its literal values; what goes beyond came from entities.
    if (chars > FDirect - before) {
      FIndirect += chars - (FDirect - before);
      Check();
    }
  }
  void endElement(const XMLElementDecl&, const unsigned int, const bool, const XMLCh* const) override {
    if (FDepth == 0) Advance();
  }
  void docCharacters(const XMLCh* const, const XMLSize_t, const bool) override {
    if (FDepth == 0) Advance();
  }
  void docComment(const XMLCh* const) override {}
  void docPI(const XMLCh* const, const XMLCh* const) override {}
  void endDocument() override {}
  void ignorableWhitespace(const XMLCh* const, const XMLSize_t, const bool) override {}
  void resetDocument() override {}
  void XMLDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const, const XMLCh* const) override {}

private:
  // The bytes of the document read so far (at least what was counted before).
  void Advance() {
    try {
      const XMLFilePos at = FReader->getSrcOffset();
      if (at > FDirect) FDirect = at;
    } catch (const XMLException&) {
    }
  }

  // The characters an entity's replacement text expands to, its references followed.
  uint64_t ExpandedSize(const XMLCh* name, const XMLCh* value, XMLSize_t length, int depth) {
    const std::u16string key(name ? name : u"");
    if (auto it = FSizes.find(key); it != FSizes.end()) return it->second;
    FSizes[key] = 0;  // a reference to itself is the reader's error, not a size
    uint64_t size = 0;
    auto* grammar = static_cast<DTDGrammar*>(FReader->getGrammar(XMLUni::fgDTDEntityString));
    for (XMLSize_t i = 0; i < length && value; ++i) {
      if (value[i] != u'&' || i + 1 >= length || value[i + 1] == u'#') {
        ++size;
        continue;
      }
      XMLSize_t end = i + 1;
      while (end < length && value[end] != u';') ++end;
      const std::u16string inner(value + i + 1, value + end);
      const DTDEntityDecl* decl =
          grammar && grammar->getGrammarType() == Grammar::DTDGrammarType && depth < 64
              ? grammar->getEntityDecl(inner.c_str())
              : nullptr;
      size += decl ? ExpandedSize(decl->getName(), decl->getValue(), decl->getValueLen(), depth + 1)
                   : end - i + 1;
      i = end;
      if (size > kMaxExpansionWeight) break;
    }
    size = std::min(size, kMaxExpansionWeight);
    FSizes[key] = size;
    return size;
  }

  void Check() {
    const uint64_t total = FDirect + FIndirect;
    if (total <= kMaxExpandedText || total <= kMaxAmplification * std::max<uint64_t>(FDirect, 1)) return;
    uwstring message(u"The document's entities expand to more than ");
    message += UInt64ToUWStr(kMaxExpandedText >> 20);
    message += u" MB of text, over ";
    message += UInt64ToUWStr(kMaxAmplification);
    message += u" times the document itself";
    // As the reader reports its own fatal errors: to the error handler, then out of
    // the parse.
    XMLFileLoc line = 0, column = 0;
    if (const XMLScanner* scanner = TScannerOf::Of(FReader->getValidator())) {
      if (const Locator* at = scanner->getLocator()) {
        line = at->getLineNumber();
        column = at->getColumnNumber();
      }
    }
    FReader->error(XMLErrs::EntityExpansionLimitExceeded, XMLUni::fgXMLErrDomain, XMLErrorReporter::ErrType_Fatal,
                   message.getTerminatedBuffer(), u"", u"", line, column);
    throw XMLErrs::EntityExpansionLimitExceeded;
  }

  // Far beyond any bound, small enough to add up without overflow.
  static constexpr uint64_t kMaxExpansionWeight = uint64_t(1) << 40;

  SAX2XMLReaderImpl* FReader;
  uint64_t FDirect = 0;
  uint64_t FIndirect = 0;
  uint64_t FWeighed = 0;
  unsigned FDepth = 0;
  std::map<std::u16string, uint64_t> FSizes;
};

// One watcher per reader, made on first use and kept: a reader made later at the same
// address gets it afresh (it is installed again, and reset by each document).
TExpansionBound* ExpansionBoundOf(SAX2XMLReaderImpl* reader) {
  // Freed when the library is unloaded; readers only ever call a watcher while parsing.
  static std::mutex lock;
  static std::unordered_map<SAX2XMLReaderImpl*, std::unique_ptr<TExpansionBound>> watchers;
  std::lock_guard<std::mutex> guard(lock);
  auto& watcher = watchers[reader];
  if (!watcher) watcher = std::make_unique<TExpansionBound>(reader);
  return watcher.get();
}

}  // namespace

void TLimitWatchingReader::startElement(const XMLElementDecl& elemDecl, const unsigned int uriId,
                                        const XMLCh* const prefixName, const RefVectorOf<XMLAttr>& attrList,
                                        const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) {
  if (getProperty(XMLUni::fgXercesSecurityManager))
    ExpansionBoundOf(this)->startElement(elemDecl, uriId, prefixName, attrList, attrCount, isEmpty, isRoot);
  SAX2XMLReaderImpl::startElement(elemDecl, uriId, prefixName, attrList, attrCount, isEmpty, isRoot);
}

void ApplyParserLimits(SAX2XMLReader* reader, bool on) {
  // Read-only once made; the readers of every thread share it.
  static SecurityManager* const limits = [] {
    static SecurityManager m;
    m.setEntityExpansionLimit(kMaxEntityExpansions);
    return &m;
  }();
  if (!reader) return;
  reader->setProperty(XMLUni::fgXercesSecurityManager, on ? limits : nullptr);
  if (auto* impl = dynamic_cast<SAX2XMLReaderImpl*>(reader)) {
    TExpansionBound* bound = ExpansionBoundOf(impl);
    impl->removeAdvDocHandler(bound);
    if (on) {
      // The bytes read so far are what expansion is measured against.
      impl->setFeature(XMLUni::fgXercesCalculateSrcOfs, true);
      impl->installAdvDocHandler(bound);
    }
  }
}

void DeclareBuiltinEntities(SAX2XMLReader* reader) {
  if (!reader) return;
  Grammar* grammar = reader->getGrammar(XMLUni::fgDTDEntityString);
  if (!grammar || grammar->getGrammarType() != Grammar::DTDGrammarType) return;
  auto* dtd = static_cast<DTDGrammar*>(grammar);
  if (!dtd->getEntityDecl(u"nbsp")) dtd->putEntityDecl(new DTDEntityDecl(u"nbsp", u"\u00A0", true));
  if (!dtd->getEntityDecl(u"nul")) dtd->putEntityDecl(new DTDEntityDecl(u"nul", u"", true));
}

uwstring FindFileInFolders(const uwstring& folders, const uwstring& name) {
  uwstring clean(name);
  clean.findAndReplace(u"\\", u"/");
  if (clean.isEmpty() || clean.startsWith(u"/")) return {};
  const std::filesystem::path rel(clean.ToUTF8());
  for (const auto& part : rel)
    if (part == "..") return {};
  int start = 0;
  while (start <= folders.length()) {
    int end = start;
    while (end < folders.length() && folders[end] != u';' && folders[end] != u',') ++end;
    uwstring folder(folders.tempSubString(start, end - start));
    folder.trim();
    if (!folder.isEmpty()) {
      folder.findAndReplace(u"\\", u"/");
      std::error_code ec;
      const std::filesystem::path candidate = std::filesystem::path(folder.ToUTF8()) / rel;
      if (std::filesystem::is_regular_file(candidate, ec))
        return uwstring(icu::UnicodeString::fromUTF8(candidate.string()));
    }
    start = end + 1;
  }
  return {};
}

// ---- handlers ----

bool TExtValidateParseHandlers::SetCallback(int kind, void* fncptr) {
  if (kind < 0 || kind >= kSaxCallbackCount) return false;
  FCallbacks[static_cast<size_t>(kind)] = fncptr;
  return true;
}

void TExtValidateParseHandlers::Prepare(TExtValidateXmlParser* parser, SAX2XMLReader* reader) {
  FParser = parser;
  FReader = reader;
  FPending.remove();
  FFatal = false;
}

void TExtValidateParseHandlers::FlushCharacters() {
  if (FPending.isEmpty()) return;
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::Characters)])
    reinterpret_cast<TNameCallback>(cb)(FUserData, FPending.getTerminatedBuffer());
  FPending.remove();
}

void TExtValidateParseHandlers::startDocument() {
  DeclareBuiltinEntities(FReader);
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::StartDocument)])
    reinterpret_cast<TDocCallback>(cb)(FUserData);
}

void TExtValidateParseHandlers::endDocument() {
  // Whitespace after the root element is not delivered.
  FPending.remove();
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::EndDocument)])
    reinterpret_cast<TDocCallback>(cb)(FUserData);
}

void TExtValidateParseHandlers::characters(const XMLCh* chars, XMLSize_t length) {
  FPending.append(chars, static_cast<int32_t>(length));
}

void TExtValidateParseHandlers::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname,
                                             const Attributes& attrs) {
  FlushCharacters();
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::Attribute)]) {
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
      reinterpret_cast<TPairCallback>(cb)(FUserData, attrs.getQName(i), attrs.getValue(i));
  }
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::StartElement)])
    reinterpret_cast<TNameCallback>(cb)(FUserData, qname);
}

void TExtValidateParseHandlers::endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) {
  FlushCharacters();
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::EndElement)])
    reinterpret_cast<TNameCallback>(cb)(FUserData, qname);
}

void TExtValidateParseHandlers::processingInstruction(const XMLCh* target, const XMLCh* data) {
  if (void* cb = FCallbacks[static_cast<size_t>(TSaxCallbackKind::ProcessingInstruction)])
    reinterpret_cast<TPairCallback>(cb)(FUserData, target, data ? data : u"");
}

void TExtValidateParseHandlers::warning(const SAXParseException& exc) {
  if (FParser) FParser->AddError(uwstring(exc.getMessage()));
}

void TExtValidateParseHandlers::error(const SAXParseException& exc) {
  if (FParser) FParser->AddError(uwstring(exc.getMessage()));
}

void TExtValidateParseHandlers::fatalError(const SAXParseException& exc) {
  // The reader stops after this; the message carries where it stopped.
  FFatal = true;
  if (FParser) FParser->AddError(FatalMessage(exc));
}

InputSource* TExtValidateParseHandlers::resolveEntity(XMLResourceIdentifier* ri) {
  if (!ri) return nullptr;
  return Resolve(ri->getPublicId(), ri->getSystemId());
}

InputSource* TExtValidateParseHandlers::resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) {
  return Resolve(publicId, systemId);
}

InputSource* TExtValidateParseHandlers::Resolve(const XMLCh* publicIdText, const XMLCh* systemIdText) {
  // Without validation nothing external is read; default resolution is switched off, so
  // an unresolved entity is reported by the reader instead of being fetched.
  if (!FParser || FParser->GetValidationMode() == 0) return nullptr;
  const uwstring publicId(publicIdText ? publicIdText : u"");
  const uwstring systemId(systemIdText ? systemIdText : u"");

  if (!FParser->GetGrammarText().isEmpty()) {
    uwstring id = !publicId.isEmpty() ? publicId : !systemId.isEmpty() ? systemId : uwstring(u"DTDText");
    return MakeTextSource(FParser->GetGrammarText(), id.getTerminatedBuffer());
  }

  const uwstring name = FilePart(!publicId.isEmpty() ? publicId : systemId);
  if (name.isEmpty()) return nullptr;
  const uwstring ext = ExtensionOf(name);
  uwstring folders;
  if (ext.caseCompare(u".dtd", U_FOLD_CASE_DEFAULT) == 0)
    folders = FParser->GetDTDSearchPath();
  else if (ext.caseCompare(u".xsd", U_FOLD_CASE_DEFAULT) == 0)
    folders = FParser->GetXSDSearchPath();
  if (folders.isEmpty()) return nullptr;
  uwstring path = FindFileInFolders(folders, name);
  if (path.isEmpty()) return nullptr;
  return new LocalFileInputSource(path.getTerminatedBuffer());
}

// ---- parser ----

TExtValidateXmlParser::TExtValidateXmlParser(int32_t userdata, int32_t validation) : FValidation(validation) {
  try {
    XMLPlatformUtils::Initialize();
    FPlatformReady = true;
  } catch (...) {
    FPlatformReady = false;
  }
  FHandler = std::make_unique<TExtValidateParseHandlers>(userdata);
  if (!FPlatformReady) return;
  FReader.reset(new TLimitWatchingReader(FEntityLimitHit));
  FReader->setContentHandler(FHandler.get());
  if (auto* impl = dynamic_cast<SAX2XMLReaderImpl*>(FReader.get()))
    impl->setXMLEntityResolver(FHandler.get());
  else
    FReader->setEntityResolver(FHandler.get());
  FReader->setErrorHandler(FHandler.get());
  FReader->setDeclarationHandler(FHandler.get());
  FReader->setDTDHandler(FHandler.get());
  ApplyParserLimits(FReader.get());
}

TExtValidateXmlParser::~TExtValidateXmlParser() {
  FReader.reset();
  FHandler.reset();
  // Balanced with the constructor: the platform stays up while anything else uses it.
  if (FPlatformReady) XMLPlatformUtils::Terminate();
}

bool TExtValidateXmlParser::Prepare(const uwstring& grammartext) {
  FErrors.clear();
  FEntityLimitHit = false;
  FGrammarText = grammartext;
  FHandler->Prepare(this, FReader.get());
  if (!FPlatformReady) {
    AddError(u"XERCES SUBSYSTEM FAILED TO INITIALIZE");
    return false;
  }
  SAX2XMLReader& r = *FReader;
  r.setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
  r.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  if (FValidation == 0) {
    r.setFeature(XMLUni::fgXercesSchema, false);
    r.setFeature(XMLUni::fgSAX2CoreValidation, false);
    r.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
  } else if (FValidation == 1) {
    r.setFeature(XMLUni::fgXercesSchema, true);
    r.setFeature(XMLUni::fgSAX2CoreValidation, true);
    r.setFeature(XMLUni::fgXercesDynamic, true);
    r.setFeature(XMLUni::fgXercesSchemaFullChecking, true);
    r.setFeature(XMLUni::fgXercesLoadSchema, true);
  } else {
    r.setFeature(XMLUni::fgSAX2CoreValidation, true);
    r.setFeature(XMLUni::fgXercesDynamic, true);
    r.setFeature(XMLUni::fgXercesLoadExternalDTD, true);
  }
  return true;
}

template <class Source>
bool TExtValidateXmlParser::Run(Source& source) {
  struct TParsingFlag {
    bool& flag;
    explicit TParsingFlag(bool& f) : flag(f) { flag = true; }
    ~TParsingFlag() { flag = false; }
  } parsing(FParsing);
  try {
    FReader->parse(source);
  } catch (const SAXParseException& e) {
    if (!FHandler->HadFatalError()) AddError(FatalMessage(e));
    return false;
  } catch (const XMLException& e) {
    uwstring msg(u"Fatal error during parse (line ");
    msg += UInt64ToUWStr(e.getSrcLine());
    msg += u"): ";
    msg += uwstring(e.getMessage());
    AddError(msg);
    return false;
  } catch (...) {
    AddError(u"Fatal error during parse");
    return false;
  }
  return !FHandler->HadFatalError();
}

bool TExtValidateXmlParser::ParseText(const uwstring& xmltext, const uwstring& grammartext) {
  if (!Prepare(grammartext)) return false;
  const std::string bytes = xmltext.ToUTF8();
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"XMLDocument", false);
  source.setEncoding(u"UTF-8");
  return Run(source);
}

bool TExtValidateXmlParser::ParseFile(const uwstring& filename, const uwstring& grammartext) {
  if (!Prepare(grammartext)) return false;
  // A local file source: a name that looks like a URL is never fetched.
  try {
    LocalFileInputSource source(uwstring(filename).getTerminatedBuffer());
    return Run(source);
  } catch (const XMLException& e) {
    AddError(uwstring(u"Fatal error during parse (line 0): ") + uwstring(e.getMessage()));
    return false;
  }
}

uwstring TExtValidateXmlParser::GetErrorText() const {
  uwstring text;
  for (const uwstring& e : FErrors) {
    text += e;
    text += u'\n';
  }
  return text;
}

}  // namespace qvt
