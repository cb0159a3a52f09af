// The two markup front ends of the documents, on the Xerces-C SAX2 reader: print markup
// (layout elements with attribute lists) and layout XML (report elements one call at a
// time).
#pragma once

#include <memory>

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include "api/uwstring.h"

namespace qvt {

class TInputText;
class TPRTDocument;

// What the last parse of a front end ran into; empty after a clean parse.
struct TParseFailure {
  uwstring Message;
  bool Failed = false;
};

// Elements may nest this deep in layout and print markup; the objects made from them
// are laid out and freed by recursion.
inline constexpr int kMaxMarkupDepth = 256;

// What both front ends share: text between tags is collected and handed on in one piece
// before the next tag; a fatal error ends the parse, and so does markup nested deeper
// than kMaxMarkupDepth.
class TParseHandlersBase : public xercesc::DefaultHandler {
public:
  void Prepare(xercesc::SAX2XMLReader* reader, TPRTDocument* document);
  void startDocument() override;
  void characters(const XMLCh* chars, XMLSize_t length) override;
  void fatalError(const xercesc::SAXParseException& exc) override;

protected:
  void Flush();
  // Each start tag enters, each end tag leaves; entering too deep throws.
  void Enter();
  void Leave() { if (FDepth > 0) --FDepth; }
  virtual void DeliverText(const uwstring& text) = 0;
  TPRTDocument* FDocument = nullptr;

private:
  xercesc::SAX2XMLReader* FReader = nullptr;
  uwstring FPending;
  int FDepth = 0;
};

class TPrintParseHandlers : public TParseHandlersBase {
public:
  void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;

private:
  void DeliverText(const uwstring& text) override;
};

class TPRTParseHandlers : public TParseHandlersBase {
public:
  void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                    const xercesc::Attributes& attrs) override;
  void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;

private:
  void DeliverText(const uwstring& text) override;
};

// Shared reader set-up and parse of both front ends.
class TXmlFrontEnd {
public:
  explicit TXmlFrontEnd(xercesc::DefaultHandler* handler);
  ~TXmlFrontEnd();
  TXmlFrontEnd(const TXmlFrontEnd&) = delete;
  TXmlFrontEnd& operator=(const TXmlFrontEnd&) = delete;

  bool IsReady() const { return FPlatformReady; }
  xercesc::SAX2XMLReader* Reader() const { return FReader.get(); }
  // Parses UTF-16 text (decoded already, whatever its declaration says). False, with the
  // reader's line and column in LastFailure(), when the markup is malformed.
  bool Run(const uwstring& text);
  const TParseFailure& LastFailure() const { return FFailure; }

private:
  bool FPlatformReady = false;
  std::unique_ptr<xercesc::SAX2XMLReader> FReader;
  TParseFailure FFailure;
};

class TPrintXmlParser {
public:
  TPrintXmlParser();
  // Parses print markup into the document; success is false for malformed markup, and
  // what was read before the error stays in the document.
  void Parse(const uwstring& text, TPRTDocument* document, bool& success);
  const TParseFailure& LastFailure() const { return FFrontEnd.LastFailure(); }

private:
  std::unique_ptr<TPrintParseHandlers> FHandler;
  TXmlFrontEnd FFrontEnd;
};

class TPRTXmlParser {
public:
  TPRTXmlParser();
  // Parses layout XML, given as text or as a file, into the document; a null input or a
  // file that cannot be read does nothing and reports failure.
  void Parse(TInputText* input, TPRTDocument* document, bool& success);
  const TParseFailure& LastFailure() const { return FFrontEnd.LastFailure(); }

private:
  std::unique_ptr<TPRTParseHandlers> FHandler;
  TXmlFrontEnd FFrontEnd;
};

}  // namespace qvt
