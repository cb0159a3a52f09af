/*
 * Holds an XML document as a tree of nodes and writes it out as encoded text. Element nodes own
 * their children; text and data leaves pass attribute and child calls on to their parent, and
 * field nodes register with the document under their name. For output, the nodes append UTF-16
 * pieces to one TXMLWriter, which escapes values, and the root then converts the whole text to the
 * document's encoding and adds it to the document's output buffer. A node without a document, such
 * as a fresh clone, writes nothing.
 */
#include "layout/xmldatatree.h"

#include <string>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include "api/textutil.h"
#include "api/numbers.h"
#include "layout/layoutdoc.h"

namespace qvt {

namespace {

// Cuts spaces and all units below them from both ends; blanks inside stay, and a text of blanks
// alone gives an empty string. U+00A0 is above the limit and is kept.
uwstring TrimControls(const uwstring& value) {
  int start = 0, end = value.length();
  while (start < end && value[start] <= 0x20) ++start;
  while (end > start && value[end - 1] <= 0x20) --end;
  return uwstring(value.tempSubString(start, end - start));
}

// XML 1.0 cannot carry most C0 controls, not even as character references.
bool IsForbiddenControl(char16_t c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0B && c != 0x0D; }

// XML 1.0 (fifth edition) NameStartChar and NameChar, over UTF-16 units; surrogates
// stand for the planes above U+FFFF, which are allowed.
bool IsNameStart(char16_t c) {
  // Both halves of a surrogate pair pass through the 0x3001 to 0xDFFF range, so a lone half passes
  // too; IsXmlName checks the pairing afterwards.
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xDFFF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool IsXmlName(const uwstring& name) {
  if (name.isEmpty() || !IsNameStart(name[0])) return false;
  for (int i = 1; i < name.length(); ++i)
    if (!IsNameChar(name[i])) return false;
  // Surrogates only in pairs: a lone one is no character at all.
  for (int i = 0; i < name.length(); ++i) {
    if (U16_IS_LEAD(name[i]) && i + 1 < name.length() && U16_IS_TRAIL(name[i + 1]))
      ++i;
    else if (U16_IS_SURROGATE(name[i]))
      return false;
  }
  return true;
}

// ---- writer ----

void TXMLWriter::Name(const uwstring& name) {
  // Names are appended unescaped. With TextsAllowed off, names, attribute values and content are
  // held back, which WriteDocument uses when no converter can be opened.
  if (TextsAllowed) Text.append(name);
}

namespace {

// Appends value with the replacements of escape() (null: the unit is copied), copying the
// runs between them in one piece.
// Characters XML 1.0 cannot carry never reach the output, in any encoding: a lone
// surrogate becomes U+FFFD, U+FFFE and U+FFFF are left out; a surrogate pair is copied.
template <class Escape>
void AppendEscaped(uwstring& out, const uwstring& value, Escape escape) {
  // run is the start of the stretch not yet copied. For a&b, the loop meets the ampersand at 1,
  // copies "a", appends the replacement and sets run to 2; the call after the loop copies "b".
  const char16_t* p = value.getBuffer();
  const int n = value.length();
  int run = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = p[i];
    const char16_t* replacement = nullptr;
    if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(p[i + 1])) {
      ++i;
      continue;
    }
    if (U16_IS_SURROGATE(c))
      replacement = u"\uFFFD";
    else if (c == 0xFFFE || c == 0xFFFF)
      replacement = u"";
    else
      replacement = escape(c);
    // Null and empty differ: null leaves the unit in the run, an empty replacement drops it.
    if (!replacement) continue;
    out.append(p + run, i - run);
    out.append(replacement);
    run = i + 1;
  }
  out.append(p + run, n - run);
}

const char16_t* AttributeEscape(char16_t c) {
  switch (c) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'"': return u"&quot;";
    case u'\'': return u"&apos;";
    // XML parsers turn a literal line break in an attribute into a space, so it is written as a
    // character reference. The carriage return is dropped, so CR LF gives one break.
    case u'\n':
    case u'\v': return u"&#10;";
    case u'\r': return u"";
    default: return IsForbiddenControl(c) ? u"" : nullptr;
  }
}

const char16_t* ContentEscape(char16_t c) {
  switch (c) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    // In content a line break becomes an element of its own, and a CR LF pair gives just one.
    // Quotes need no escape here and are copied.
    case u'\n':
    case u'\v': return u"<BR/>";
    case u'\r': return u"";
    default: return IsForbiddenControl(c) ? u"" : nullptr;
  }
}

}  // namespace

void TXMLWriter::AttributeValue(const uwstring& value) {
  if (TextsAllowed) AppendEscaped(Text, value, AttributeEscape);
}

void TXMLWriter::Content(const uwstring& value) {
  if (TextsAllowed) AppendEscaped(Text, value, ContentEscape);
}

// ---- base node ----

TXMLNode::TXMLNode(TPRTDocument* document, TXMLTreeNode* parent, const uwstring& name)
    : FDocument(document), FParent(parent), FName(name) {}

void TXMLNode::StoreAttribute(const uwstring& name, const uwstring& value) { FAttributes.Put(name, value); }

void TXMLNode::SetAttribute(const uwstring& name, const uwstring& value) {
  FAttributes.Put(name, value);
  if (FPropertyNode && FDocument) FDocument->SetProperty(name, value);
}

// Supplies a default: a blank value is ignored, and an attribute that is present but empty counts
// as unset. The value is stored trimmed.
void TXMLNode::SetAttributeIfEmpty(const uwstring& name, const uwstring& value) {
  const uwstring trimmed = TrimControls(value);
  if (trimmed.isEmpty()) return;
  bool found = false;
  const uwstring current = FAttributes.Get(name, uwstring(), found);
  if (found && !current.isEmpty()) return;
  SetAttribute(name, trimmed);
}

uwstring TXMLNode::GetAttribute(const uwstring& name, bool& found) const {
  return FAttributes.Get(name, uwstring(), found);
}

void TXMLNode::GetAttributeNames(std::vector<uwstring>& names) const {
  FAttributes.ForEach([&](const uwstring& key, const uwstring&) { names.push_back(key); });
}

// By default a node takes no children: AddElement returns null and the other two drop their input.
// Element nodes override this, and leaves redirect to their parent.
TXMLNode* TXMLNode::AddElement(const uwstring&) { return nullptr; }
void TXMLNode::AddText(const uwstring&) {}
void TXMLNode::AddData(const std::string*) {}

// Copies the attribute map directly, so cloning sets no document property and registers no field.
void TXMLNode::CopyBaseTo(TXMLNode& copy) const {
  copy.FAttributes = FAttributes;
  copy.FPropertyNode = FPropertyNode;
}

void TXMLNode::WriteAttributes(TXMLWriter& out, const uwstring* skip) const {
  FAttributes.ForEach([&](const uwstring& key, const uwstring& value) {
    if (skip && key.caseCompare(*skip, U_FOLD_CASE_DEFAULT) == 0) return;
    // A name that is no XML name would break the whole file (or smuggle markup into it);
    // such an attribute stays in the tree but is not written.
    if (!IsXmlName(key)) return;
    out.Markup(u" ");
    out.Name(key);
    out.Markup(u"=\"");
    out.AttributeValue(value);
    out.Markup(u"\"");
  });
}

// ---- tree node ----

std::unique_ptr<TXMLNode> TXMLTreeNode::Clone() const {
  auto copy = std::make_unique<TXMLTreeNode>(nullptr, nullptr, FName);
  CopyBaseTo(*copy);
  CloneChildrenInto(*copy);
  return copy;
}

void TXMLTreeNode::CloneChildrenInto(TXMLTreeNode& copy) const {
  for (const auto& child : FChildren) {
    std::unique_ptr<TXMLNode> c = child->Clone();
    // Clone() gives a child without a parent, so the link is set here; without it, leaves in the
    // copy would have nowhere to pass their calls.
    c->FParent = &copy;
    copy.FChildren.push_back(std::move(c));
  }
}

TXMLNode* TXMLTreeNode::AddElement(const uwstring& name) {
  std::unique_ptr<TXMLNode> child;
  if (EqualsNoCase(name, u"FIELD"))
    child = std::make_unique<TXMLFieldNode>(FDocument, this, name);
  else
    child = std::make_unique<TXMLTreeNode>(FDocument, this, name);
  FChildren.push_back(std::move(child));
  // The returned pointer does not own the node. It stays valid while the vector grows, since the
  // node itself is on the heap.
  return FChildren.back().get();
}

void TXMLTreeNode::AddText(const uwstring& text) {
  FChildren.push_back(std::make_unique<TXMLTextNode>(FDocument, this, text));
}

void TXMLTreeNode::AddData(const std::string* block) {
  FChildren.push_back(std::make_unique<TXMLDataNode>(FDocument, this, block));
}

void TXMLTreeNode::ResolveImages() {
  if (FDocument) {
    bool found = false;
    // An IMAGE element names its picture in image_name, other elements in href. With image_name
    // "logo" and nothing else, the reference is logo with an empty language in partition system.
    const uwstring name = GetAttribute(EqualsNoCase(FName, u"IMAGE") ? uwstring(u"image_name") : uwstring(u"href"), found);
    if (!name.isEmpty()) {
      bool hasPartition = false, hasLanguage = false;
      const uwstring partition = GetAttribute(u"partition", hasPartition);
      const uwstring language = GetAttribute(u"language", hasLanguage);
      FDocument->AddImageReference(name, language, hasPartition ? partition : uwstring(u"system"));
    }
  }
  for (const auto& child : FChildren) child->ResolveImages();
}

void TXMLTreeNode::WriteXml(TXMLWriter& out, int level) const {
  if (!FDocument) return;
  // Levels below 1 go on a new line; deeper down the document decides by element name, as a break
  // there adds white space to the content.
  out.Markup((level < 1 || FDocument->StartsOnNewLine(FName)) ? u"\n<" : u"<");
  out.Name(FName);
  WriteAttributes(out, nullptr);
  if (FChildren.empty()) {
    out.Markup(u"/>");
    return;
  }
  out.Markup(u">");
  for (const auto& child : FChildren) child->WriteXml(out, level + 1);
  out.Markup((level < 1 || FDocument->EndsOnNewLine(FName)) ? u"\n</" : u"</");
  out.Name(FName);
  out.Markup(u">");
}

// ---- text and data nodes ----

void TXMLLeafNode::SetAttribute(const uwstring& name, const uwstring& value) {
  FAttributes.Put(name, value);
  if (FParent) FParent->SetAttribute(name, value);
}

void TXMLLeafNode::SetAttributeIfEmpty(const uwstring& name, const uwstring& value) {
  TXMLNode::SetAttributeIfEmpty(name, value);
  if (FParent) FParent->SetAttributeIfEmpty(name, value);
}

uwstring TXMLLeafNode::GetAttribute(const uwstring& name, bool& found) const {
  if (FParent) return FParent->GetAttribute(name, found);
  found = false;
  return {};
}

void TXMLLeafNode::GetAttributeNames(std::vector<uwstring>& names) const {
  if (FParent) FParent->GetAttributeNames(names);
}

// The new node becomes a later sibling of this leaf, at the end of the parent's children, not a
// child of it.
TXMLNode* TXMLLeafNode::AddElement(const uwstring& name) { return FParent ? FParent->AddElement(name) : nullptr; }
void TXMLLeafNode::AddText(const uwstring& text) {
  if (FParent) FParent->AddText(text);
}
void TXMLLeafNode::AddData(const std::string* block) {
  if (FParent) FParent->AddData(block);
}

std::unique_ptr<TXMLNode> TXMLTextNode::Clone() const {
  auto copy = std::make_unique<TXMLTextNode>(nullptr, nullptr, FText);
  CopyBaseTo(*copy);
  return copy;
}

void TXMLTextNode::WriteXml(TXMLWriter& out, int) const {
  if (FDocument) out.Content(FText);
}

std::unique_ptr<TXMLNode> TXMLDataNode::Clone() const {
  auto copy = std::make_unique<TXMLDataNode>(nullptr, nullptr, FData);
  CopyBaseTo(*copy);
  return copy;
}

void TXMLDataNode::WriteXml(TXMLWriter& out, int) const {
  if (!FDocument || !FData) return;
  const std::string b64 = EncodeBase64(*FData);
  // Lines of 64 characters, with a break before each: 100 bytes make 136 characters, in lines of
  // 64, 64 and 8.
  for (size_t i = 0; i < b64.size(); i += 64) {
    out.Markup(u"\n");
    const std::string line = b64.substr(i, 64);
    // Goes past the TextsAllowed check: Base64 is ASCII and needs neither escaping nor a
    // converter.
    out.Text.append(icu::UnicodeString::fromUTF8(line));
  }
}

// ---- field node ----

TXMLFieldNode::~TXMLFieldNode() {
  // The document was given a pointer to this node, so the entry must go before the node does. The
  // document therefore has to outlive its registered fields.
  if (FRegistered && FDocument) FDocument->UnregisterField(this);
}

std::unique_ptr<TXMLNode> TXMLFieldNode::Clone() const {
  auto copy = std::make_unique<TXMLFieldNode>(nullptr, nullptr, FName);
  CopyBaseTo(*copy);
  // FRegistered is not copied: no document knows the copy, so its destructor has nothing to
  // unregister.
  copy->FContent = FContent;
  copy->FLeft = FLeft;
  copy->FTop = FTop;
  copy->FWidth = FWidth;
  copy->FHeight = FHeight;
  copy->FPageNumber = FPageNumber;
  return copy;
}

void TXMLFieldNode::SetAttribute(const uwstring& name, const uwstring& value) {
  if (EqualsNoCase(name, u"CONTENT")) {
    // Content lives apart from the attribute map, so it reaches neither the written attributes nor
    // the document's properties.
    FContent = value;
    return;
  }
  if ((EqualsNoCase(name, u"NAME") || EqualsNoCase(name, u"FIELDNAME") || EqualsNoCase(name, u"FIELD_NAME")) && FDocument) {
    FDocument->RegisterField(value, this);
    FRegistered = true;
  }
  TXMLNode::SetAttribute(name, value);
}

uwstring TXMLFieldNode::GetAttribute(const uwstring& name, bool& found) const {
  if (EqualsNoCase(name, u"CONTENT")) {
    found = true;
    return FContent;
  }
  return TXMLNode::GetAttribute(name, found);
}

void TXMLFieldNode::GetAttributeNames(std::vector<uwstring>& names) const {
  TXMLNode::GetAttributeNames(names);
  names.emplace_back(u"CONTENT");
}

void TXMLFieldNode::SetFieldRect(int32_t left, int32_t top, int32_t width, int32_t height, int32_t page) {
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  FPageNumber = page;
  SetAttribute(u"FIELD_LEFT", IntToUWStr(left));
  SetAttribute(u"FIELD_TOP", IntToUWStr(top));
  SetAttribute(u"FIELD_WIDTH", IntToUWStr(width));
  SetAttribute(u"FIELD_HEIGHT", IntToUWStr(height));
  SetAttribute(u"FIELD_PAGENUM", IntToUWStr(page));
}

void TXMLFieldNode::WriteXml(TXMLWriter& out, int level) const {
  if (!FDocument) return;
  out.Markup((level < 1 || FDocument->StartsOnNewLine(FName)) ? u"\n<" : u"<");
  out.Name(FName);
  const uwstring content(u"CONTENT");
  WriteAttributes(out, &content);
  if (FContent.isEmpty()) {
    out.Markup(u"/>");
    return;
  }
  out.Markup(u">");
  out.Content(FContent);
  out.Markup((level < 1 || FDocument->EndsOnNewLine(FName)) ? u"\n</" : u"</");
  out.Name(FName);
  out.Markup(u">");
}

// ---- root node ----

std::unique_ptr<TXMLNode> TXMLRootNode::Clone() const {
  auto copy = std::make_unique<TXMLRootNode>(nullptr, FName, 500);
  CopyBaseTo(*copy);
  CloneChildrenInto(*copy);
  copy->FDeclaration = FDeclaration;
  return copy;
}

void TXMLRootNode::WriteXml(TXMLWriter& out, int) const {
  // The root writes the declaration and its children, but no tag or attributes of its own.
  // Children start at level 0, so top elements get their own line.
  if (!FDocument) return;
  out.Markup(u"<?xml");
  // The version must come first for the declaration to be well-formed; then the
  // encoding, then anything else.
  auto one = [&](const char16_t* key) {
    bool found = false;
    const uwstring value = FDeclaration.Get(key, uwstring(), found);
    if (!found) return;
    out.Markup(u" ");
    out.Name(uwstring(key));
    out.Markup(u"=\"");
    out.AttributeValue(value);
    out.Markup(u"\"");
  };
  one(u"version");
  one(u"encoding");
  FDeclaration.ForEach([&](const uwstring& key, const uwstring& value) {
    if (EqualsNoCase(key, u"version") || EqualsNoCase(key, u"encoding")) return;
    out.Markup(u" ");
    out.Name(key);
    out.Markup(u"=\"");
    out.AttributeValue(value);
    out.Markup(u"\"");
  });
  out.Markup(u"?>");
  for (const auto& child : FChildren) child->WriteXml(out, 0);
  out.Markup(u"\n");
}

void TXMLRootNode::WriteDocument() const {
  if (!FDocument) return;
  UErrorCode status = U_ZERO_ERROR;
  const std::string encoding = FDocument->GetEncoding().ToUTF8();
  UConverter* conv = ucnv_open(encoding.c_str(), &status);
  if (U_FAILURE(status)) conv = nullptr;
  TXMLWriter out;
  out.Document = FDocument;
  out.TextsAllowed = conv != nullptr;
  WriteXml(out, 0);
  std::string& buffer = FDocument->OutputBuffer();
  if (!conv) {
    // Only markup is left; it is ASCII.
    buffer += out.Text.ToUTF8();
    return;
  }
  // Characters the encoding lacks become character references instead of "?".
  status = U_ZERO_ERROR;
  // Set before the length is measured, as references take more room: in ISO-8859-1 a euro sign
  // becomes a decimal reference to 8364, 7 bytes for one unit.
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  // First pass with no target: it reports the length and normally ends in U_BUFFER_OVERFLOW_ERROR,
  // which is expected here. The status must then be reset, since ICU calls do nothing once it
  // holds an error.
  const int32_t needed = ucnv_fromUChars(conv, nullptr, 0, out.Text.getBuffer(), out.Text.length(), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
    status = U_ZERO_ERROR;
    const size_t start = buffer.size();
    // Earlier output in the buffer stays. One byte more is taken for the terminator ICU adds, and
    // cut off again below; if the conversion fails, the buffer returns to its old length.
    buffer.resize(start + static_cast<size_t>(needed) + 1);
    const int32_t produced = ucnv_fromUChars(conv, buffer.data() + start, needed + 1, out.Text.getBuffer(),
                                             out.Text.length(), &status);
    buffer.resize(U_SUCCESS(status) ? start + static_cast<size_t>(produced) : start);
  }
  ucnv_close(conv);
}

std::string EncodeBase64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // char may be signed, and without the casts a byte from 0x80 up would spread ones over the
    // bits of its neighbours.
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left, padded with "=" to four characters. "M" gives v = 0x4D0000, whose
  // first two groups are 19 and 16, T and Q, so the output is TQ==.
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += (i + 1 < bytes.size()) ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace qvt
