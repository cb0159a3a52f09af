// The validating XML parser lent to the host through the xml_ exports: SAX2 events go to
// host callbacks, DTDs and schemas are found only in the parser's own search paths (or in
// a grammar text the host passes), and each parser keeps its own list of messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include "api/uwstring.h"

namespace qvt {

class TExtValidateXmlParser;

// Host callback kinds, in the order of the xml_setsaxcallback numbering.
enum class TSaxCallbackKind : int {
  ProcessingInstruction = 0,
  StartDocument = 1,
  EndDocument = 2,
  Attribute = 3,
  StartElement = 4,
  EndElement = 5,
  Characters = 6,
};
constexpr int kSaxCallbackCount = 7;

class TExtValidateParseHandlers : public xercesc::DefaultHandler, public xercesc::XMLEntityResolver {
public:
  explicit TExtValidateParseHandlers(int32_t userdata) : FUserData(userdata) {}

  // Returns false for a kind outside 0..6 (nothing is changed then).
  bool SetCallback(int kind, void* fncptr);
  void Prepare(TExtValidateXmlParser* parser, xercesc::SAX2XMLReader* reader);

  // Set by the error handler when the reader hit a fatal (well-formedness) error.
  bool HadFatalError() const { return FFatal; }

  void startDocument() override;
  void endDocument() override;
  void characters(const XMLCh* chars, XMLSize_t length) override;
  void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
  void processingInstruction(const XMLCh* target, const XMLCh* data) override;

  void warning(const xercesc::SAXParseException& exc) override;
  void error(const xercesc::SAXParseException& exc) override;
  void fatalError(const xercesc::SAXParseException& exc) override;

  xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resourceIdentifier) override;
  xercesc::InputSource* resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) override;

private:
  xercesc::InputSource* Resolve(const XMLCh* publicId, const XMLCh* systemId);
  void FlushCharacters();

  TExtValidateXmlParser* FParser = nullptr;
  xercesc::SAX2XMLReader* FReader = nullptr;
  int32_t FUserData = 0;
  uwstring FPending;
  bool FFatal = false;
  std::array<void*, kSaxCallbackCount> FCallbacks{};
};

class TExtValidateXmlParser {
public:
  TExtValidateXmlParser(int32_t userdata, int32_t validation);
  ~TExtValidateXmlParser();
  TExtValidateXmlParser(const TExtValidateXmlParser&) = delete;
  TExtValidateXmlParser& operator=(const TExtValidateXmlParser&) = delete;

  bool SetCallback(int kind, void* fncptr) { return FHandler->SetCallback(kind, fncptr); }
  void SetDTDSearchPath(const uwstring& path) { FDTDSearchPath = path; }
  void SetXSDSearchPath(const uwstring& path) { FXSDSearchPath = path; }
  const uwstring& GetDTDSearchPath() const { return FDTDSearchPath; }
  const uwstring& GetXSDSearchPath() const { return FXSDSearchPath; }
  const uwstring& GetGrammarText() const { return FGrammarText; }
  int32_t GetValidationMode() const { return FValidation; }

  // True when the parse ran to its end without a well-formedness error; messages of the
  // parse (warnings, validation errors, the fatal error) are in the error list.
  bool ParseText(const uwstring& xmltext, const uwstring& grammartext);
  bool ParseFile(const uwstring& filename, const uwstring& grammartext);

  // The last parse stopped because the document expands too many entities.
  bool EntityLimitHit() const { return FEntityLimitHit; }

  // True while a parse runs (a callback may try to destroy the parser then).
  bool IsParsing() const { return FParsing; }

  void AddError(const uwstring& message) { FErrors.push_back(message); }
  const std::vector<uwstring>& GetErrors() const { return FErrors; }
  // Each message followed by a line feed; empty when there are none.
  uwstring GetErrorText() const;

private:
  bool Prepare(const uwstring& grammartext);
  template <class Source>
  bool Run(Source& source);

  bool FPlatformReady = false;
  std::unique_ptr<xercesc::SAX2XMLReader> FReader;
  std::unique_ptr<TExtValidateParseHandlers> FHandler;
  uwstring FDTDSearchPath;
  uwstring FXSDSearchPath;
  uwstring FGrammarText;
  std::vector<uwstring> FErrors;
  int32_t FValidation = 0;
  bool FParsing = false;
  bool FEntityLimitHit = false;
};

// Limits against entities that expand a small document into gigabytes: beyond
// kMaxExpandedText characters, a document whose entities expand it more than
// kMaxAmplification times (characters produced to bytes read) is refused with the
// reader's fatal error (EntityExpansionLimitExceeded); besides, at most
// kMaxEntityExpansions expansions, which also bounds what references inside attribute
// values produce before their tag can be weighed. Readers of outside files always have
// the limits; the markup readers turn them on for texts that declare entities of their
// own (see xmlfrontend.cpp), so the built-in "&nbsp;" stays free in long reports.
constexpr unsigned int kMaxEntityExpansions = 5000;
constexpr uint64_t kMaxExpandedText = uint64_t(8) << 20;
constexpr uint64_t kMaxAmplification = 100;
void ApplyParserLimits(xercesc::SAX2XMLReader* reader, bool on = true);

// Declares the entities nbsp (U+00A0) and nul (empty) in the reader's DTD grammar, so that
// markup may use them without a DTD. Shared by every front end.
void DeclareBuiltinEntities(xercesc::SAX2XMLReader* reader);

// The first existing file named name in a folder list separated by ";" or ","; empty when
// none. Names that try to leave their folder ("..", absolute paths) are never found.
uwstring FindFileInFolders(const uwstring& folders, const uwstring& name);

}  // namespace qvt
