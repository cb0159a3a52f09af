#include "api/xmlfrontend.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "api/attributes.h"
#include "api/docmanager.h"
#include "api/xmlparser.h"
#include "api/numbers.h"
#include "layout/layoutdoc.h"

namespace qvt {

using namespace xercesc;

namespace {

uwstring LocationMessage(uint64_t line, uint64_t column, const XMLCh* message) {
  uwstring msg(u"XML error at line ");
  msg += UInt64ToUWStr(line);
  msg += u", column ";
  msg += UInt64ToUWStr(column);
  msg += u": ";
  msg += uwstring(message ? message : u"");
  return msg;
}

// Whether text holds a surrogate without its partner.
bool HasLoneSurrogate(const char16_t* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if ((c & 0xF800) != 0xD800) continue;
    if (c >= 0xDC00 || i + 1 >= length || (text[i + 1] & 0xFC00) != 0xDC00) return true;
    ++i;
  }
  return false;
}

// The reader's own characters, not copied: valid during the callback only, and whoever
// keeps a name or value copies it (a copy of such a string owns its characters).
uwstring Borrowed(const XMLCh* text) { return uwstring(true, text ? text : u"", -1); }

}  // namespace

// ---- shared by both front ends ----

void TParseHandlersBase::Prepare(SAX2XMLReader* reader, TPRTDocument* document) {
  FReader = reader;
  FDocument = document;
  FPending.remove();
  FDepth = 0;
}

void TParseHandlersBase::startDocument() {
  FDepth = 0;
  DeclareBuiltinEntities(FReader);
}

void TParseHandlersBase::Enter() {
  if (++FDepth > kMaxMarkupDepth)
    throw std::runtime_error("Elements are nested more than " + std::to_string(kMaxMarkupDepth) +
                             " levels deep");
}

void TParseHandlersBase::characters(const XMLCh* chars, XMLSize_t length) {
  if (FDocument) FPending.append(chars, static_cast<int32_t>(length));
}

void TParseHandlersBase::Flush() {
  if (FPending.isEmpty()) return;
  uwstring text;
  text.fastCopyFrom(FPending);
  FPending.remove();
  if (FDocument) DeliverText(text);
}

void TParseHandlersBase::fatalError(const SAXParseException& exc) { throw exc; }

// ---- print markup ----

void TPrintParseHandlers::DeliverText(const uwstring& text) { FDocument->LayoutText(text); }

void TPrintParseHandlers::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attrs) {
  Flush();
  Enter();
  if (!FDocument) return;
  TUWArgStringList list;
  for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
    list.Add(Borrowed(attrs.getQName(i)).ToUpper(), uwstring(attrs.getValue(i)));
  list.Sort();
  FDocument->StartLayoutElement(Borrowed(qname), list);
}

void TPrintParseHandlers::endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) {
  Flush();
  Leave();
  if (FDocument) FDocument->EndLayoutElement(Borrowed(qname));
}

// ---- layout XML ----

void TPRTParseHandlers::DeliverText(const uwstring& text) {
  if (!PrintRequestedMarkup(FDocument, text)) FDocument->PrintText(text);
}

void TPRTParseHandlers::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attrs) {
  Flush();
  Enter();
  if (!FDocument) return;
  if (!FDocument->IsStarted()) FDocument->BeginDocument();
  FDocument->StartElement(Borrowed(qname));
  for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
    FDocument->SetAttribute(Borrowed(attrs.getQName(i)), Borrowed(attrs.getValue(i)));
}

void TPRTParseHandlers::endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) {
  Flush();
  Leave();
  if (FDocument) FDocument->EndElement(Borrowed(qname));
}

// ---- shared reader ----

TXmlFrontEnd::TXmlFrontEnd(DefaultHandler* handler) {
  try {
    XMLPlatformUtils::Initialize();
    FPlatformReady = true;
  } catch (...) {
    FPlatformReady = false;
    return;
  }
  FReader.reset(XMLReaderFactory::createXMLReader());
  FReader->setContentHandler(handler);
  FReader->setErrorHandler(handler);
  FReader->setFeature(XMLUni::fgSAX2CoreValidation, false);
  FReader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
  FReader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
  // Markup never makes the library open a file or a network address: an external entity
  // is an error instead.
  FReader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
}

TXmlFrontEnd::~TXmlFrontEnd() {
  FReader.reset();
  if (FPlatformReady) XMLPlatformUtils::Terminate();
}

bool TXmlFrontEnd::Run(const uwstring& text) {
  FFailure = TParseFailure{};
  // Nothing to append is not malformed markup.
  if (text.isEmpty()) return FPlatformReady;
  if (!FPlatformReady) {
    FFailure = {uwstring(u"The XML reader could not be initialised"), true};
    return false;
  }
  // The reader takes the text as it stands, in UTF-16, with no copy. Under the entity limits
  // expansion is weighed against the bytes read, which are counted in UTF-8 as for a file;
  // UTF-8 also carries a lone surrogate as U+FFFD. Such text goes as UTF-8, and so does
  // text that starts with U+FFFE, which the reader would drop from UTF-16 as a byte order mark.
  std::string bytes;
  const XMLByte* data = nullptr;
  XMLSize_t size = 0;
  const XMLCh* encoding = XMLUni::fgUTF8EncodingString;
  if (!FReader->getProperty(XMLUni::fgXercesSecurityManager) && text.charAt(0) != 0xFFFE &&
      !HasLoneSurrogate(text.getBuffer(), text.length())) {
    data = reinterpret_cast<const XMLByte*>(text.getBuffer());
    size = static_cast<XMLSize_t>(text.length()) * sizeof(char16_t);
    encoding = std::endian::native == std::endian::little ? XMLUni::fgUTF16LEncodingString
                                                          : XMLUni::fgUTF16BEncodingString;
  } else {
    bytes = text.ToUTF8();
    data = reinterpret_cast<const XMLByte*>(bytes.data());
    size = bytes.size();
  }
  MemBufInputSource source(data, size, u"XMLDocument", false);
  // Forced: the text is decoded already, whatever its declaration says.
  source.setEncoding(encoding);
  try {
    FReader->parse(source);
    return true;
  } catch (const SAXParseException& e) {
    FFailure = {LocationMessage(e.getLineNumber(), e.getColumnNumber(), e.getMessage()), true};
  } catch (const XMLException& e) {
    FFailure = {LocationMessage(e.getSrcLine(), 0, e.getMessage()), true};
  } catch (const stdexception& e) {
    FFailure = {e.GetMessage(), true};
  } catch (const std::exception& e) {
    uwstring msg;
    msg.FromWindows1252(e.what());
    FFailure = {msg, true};
  } catch (...) {
    FFailure = {uwstring(u"Unknown exception"), true};
  }
  return false;
}

namespace {

bool StartsAt(const char16_t* text, int32_t length, int32_t at, const char16_t* what) {
  const int32_t n = std::char_traits<char16_t>::length(what);
  return at + n <= length && std::char_traits<char16_t>::compare(text + at, what, n) == 0;
}

// The index of the first occurrence of what (NUL-terminated) in text at or after from, or -1.
int32_t Find(const char16_t* text, int32_t length, int32_t from, const char16_t* what) {
  const int32_t n = std::char_traits<char16_t>::length(what);
  for (int32_t i = from; i + n <= length; ++i)
    if (text[i] == what[0] && StartsAt(text, length, i, what)) return i;
  return -1;
}

// How deep the elements of text can nest, read without a parser: never less than the
// reader would reach before it ends or stops at an error. -1 when the text holds what this
// reading does not follow (a DOCTYPE, a tag or comment left open, '<' inside a tag).
int MarkupDepthBound(const uwstring& text) {
  const char16_t* p = text.getBuffer();
  const int32_t n = text.length();
  int depth = 0, deepest = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] != u'<') continue;
    if (i + 1 >= n) return -1;
    int32_t end = -1;
    if (p[i + 1] == u'?') {
      end = Find(p, n, i + 2, u"?>");
      if (end < 0) return -1;
      i = end + 1;
      continue;
    }
    if (p[i + 1] == u'!') {
      if (StartsAt(p, n, i, u"<!--"))
        end = Find(p, n, i + 4, u"-->");
      else if (StartsAt(p, n, i, u"<![CDATA["))
        end = Find(p, n, i + 9, u"]]>");
      else
        return -1;
      if (end < 0) return -1;
      i = end + 2;
      continue;
    }
    const bool closing = p[i + 1] == u'/';
    int32_t j = i + 1;
    for (; j < n; ++j) {
      const char16_t c = p[j];
      if (c > u'>') continue;  // letters among them
      if (c == u'>') break;
      if (c == u'<') return -1;
      if (c == u'"' || c == u'\'') {
        while (++j < n && p[j] != c)
          if (p[j] == u'<') return -1;
        if (j >= n) return -1;
      }
    }
    if (j >= n) return -1;
    if (closing) {
      if (--depth < 0) return -1;
    } else {
      // An empty element enters a level too, and leaves it at once.
      deepest = std::max(deepest, depth + 1);
      if (p[j - 1] != u'/') ++depth;
    }
    i = j;
  }
  return deepest;
}

// Markup that declares entities gets the expansion limit, and as it may be refused
// half-way it is parsed once into no document first, so a refused text appends nothing.
// Without declarations only the built-in one-character entities can appear. The same
// holds for markup that may nest too deep: with no more tags than the depth allowed, or
// elements that plainly nest no deeper, it cannot.
bool DryRunIfEntitiesDeclared(TParseHandlersBase& handlers, TXmlFrontEnd& frontEnd, const uwstring& text) {
  const bool declares = Find(text.getBuffer(), text.length(), 0, u"<!ENTITY") >= 0;
  ApplyParserLimits(frontEnd.Reader(), declares);
  int tags = 0;
  for (int32_t i = 0; i < text.length() && tags <= kMaxMarkupDepth; ++i)
    if (text[i] == u'<') ++tags;
  if (!declares && tags <= kMaxMarkupDepth) return true;
  if (!declares) {
    const int depth = MarkupDepthBound(text);
    if (depth >= 0 && depth <= kMaxMarkupDepth) return true;
  }
  handlers.Prepare(frontEnd.Reader(), nullptr);
  return frontEnd.Run(text);
}

}  // namespace

TPrintXmlParser::TPrintXmlParser() : FHandler(std::make_unique<TPrintParseHandlers>()), FFrontEnd(FHandler.get()) {}

void TPrintXmlParser::Parse(const uwstring& text, TPRTDocument* document, bool& success) {
  success = false;
  if (!FFrontEnd.IsReady()) return;
  if (!DryRunIfEntitiesDeclared(*FHandler, FFrontEnd, text)) return;
  FHandler->Prepare(FFrontEnd.Reader(), document);
  success = FFrontEnd.Run(text);
  FHandler->Prepare(FFrontEnd.Reader(), nullptr);
}

TPRTXmlParser::TPRTXmlParser() : FHandler(std::make_unique<TPRTParseHandlers>()), FFrontEnd(FHandler.get()) {}

void TPRTXmlParser::Parse(TInputText* input, TPRTDocument* document, bool& success) {
  success = false;
  if (!input || !FFrontEnd.IsReady()) return;
  // A file that cannot be read (or holds nothing) is a failed load, not an empty append.
  if (input->kind == TInputText::kFile && input->GetText().isEmpty()) return;
  if (!DryRunIfEntitiesDeclared(*FHandler, FFrontEnd, input->GetText())) return;
  FHandler->Prepare(FFrontEnd.Reader(), document);
  success = FFrontEnd.Run(input->GetText());
  FHandler->Prepare(FFrontEnd.Reader(), nullptr);
}

}  // namespace qvt
