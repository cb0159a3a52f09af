/*
 * Records the incoming report elements, attributes and texts as a tree and turns that tree into
 * XML once, at the end. StartElement and EndElement move FCurrent down and up the tree;
 * SetAttribute and PrintText act on the node it points to. While FInData is set, these calls are
 * tracked, fill the image fields or are dropped, and the tree stays as it is. MarkStarted rebuilds
 * the tree and clears the output buffer, so content must come after it. Output runs Finish, which
 * completes the tree and writes it into the buffer, and then hands the buffer to the target.
 */
#include "layout/xmloutdoc.h"

#include <initializer_list>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include "api/attributes.h"
#include "api/textutil.h"
#include "graphics/imagemanager.h"

namespace qvt {

namespace {

// ICU opens its default converter for an empty name, so the caller tests for an empty encoding
// first. ICU warnings count as success here.
bool HasConverter(const uwstring& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(encoding.ToUTF8().c_str(), &status);
  if (conv) ucnv_close(conv);
  return U_SUCCESS(status) && conv;
}

bool OneOf(const uwstring& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names)
    if (EqualsNoCase(name, n)) return true;
  return false;
}

// Elements that simply nest.
const std::initializer_list<const char16_t*> kPlainElements = {
    u"BODY", u"ROWFORMAT", u"ROW_FORMAT", u"COLUMN", u"CELL", u"TD", u"IMAGE", u"B", u"I", u"U", u"S", u"PAGEFUNC"};
// Elements that end an open field first.
const std::initializer_list<const char16_t*> kBlockElements = {
    u"TABLE", u"TABLE_ROW", u"TR", u"TABLEROW", u"TABLE_HEADER", u"TABLEHEADER", u"TH",
    u"HEADER", u"FOOTER", u"AREA", u"BLOCK", u"PARAGRAPH"};
// Elements whose end moves back to the parent.
const std::initializer_list<const char16_t*> kClosingElements = {
    u"BODY", u"TABLE", u"ROWFORMAT", u"ROW_FORMAT", u"COLUMN", u"TABLE_ROW", u"TR", u"TABLEROW",
    u"TABLE_HEADER", u"TABLEHEADER", u"TH", u"CELL", u"TD", u"HEADER", u"FOOTER", u"AREA",
    u"BLOCK", u"PARAGRAPH", u"FIELD", u"IMAGE", u"B", u"I", u"U", u"S", u"PAGEFUNC"};

}  // namespace

TPRTXMLDocument::TPRTXMLDocument() { ResetTree(); }

TPRTXMLDocument::~TPRTXMLDocument() {
  // The field map dies with the base; empty it first so dying field nodes find nothing.
  FFieldNodes.Clear();
  FRoot.reset();
}

void TPRTXMLDocument::ResetTree() {
  // An existing root is emptied, not replaced, so its declaration attributes outlive a restart.
  // The element pointers into the old tree are stale from here until they are set again below.
  if (FRoot)
    FRoot->DeleteChildren();
  else
    FRoot = std::make_unique<TXMLRootNode>(this, uwstring(u"root"), 50);
  FFieldOpen = false;
  FSkippedDepth = 0;
  FDocumentElement = FRoot->AddElement(u"document");
  FDocumentElement->SetPropertyNode(true);
  // Properties the host set before the report started stay on the document element.
  FProperties.ForEach([this](const uwstring& name, const uwstring& value) { FDocumentElement->StoreAttribute(name, value); });
  FDataElement = FDocumentElement->AddElement(u"data");
  FCurrent = FDocumentElement;
}

void TPRTXMLDocument::SetProperty(const uwstring& name, const uwstring& value) {
  TPRTDocument::SetProperty(name, value);
  if (FDocumentElement) FDocumentElement->StoreAttribute(name, value);
}

int32_t TPRTXMLDocument::BeginReport(uwstring& errorText) {
  errorText.remove();
  MarkStarted();
  return 0;
}

void TPRTXMLDocument::BeginDocument() { MarkStarted(); }

void TPRTXMLDocument::MarkStarted() {
  ResetTree();
  FOutputBuffer.clear();
  FStarted = true;
}

void TPRTXMLDocument::CloseOpenField() {
  if (FFieldOpen) EndElement(u"FIELD");
}

int32_t TPRTXMLDocument::StartElement(const uwstring& name) {
  // ResetTree has already made both elements, so their starts and ends are only tracked and add no
  // node.
  if (EqualsNoCase(name, u"DOCUMENT") || EqualsNoCase(name, u"DATA")) {
    TrackElementStart(name);
    return 0;
  }
  if (OneOf(name, kBlockElements)) {
    CloseOpenField();
  } else if (EqualsNoCase(name, u"FIELD")) {
    // A new field ends one that is still open, so fields do not nest. Closing clears FFieldOpen
    // through EndElement, so it has to come before the flag is set.
    CloseOpenField();
    FFieldOpen = true;
  } else if (!OneOf(name, kPlainElements)) {
    return 443;
  }
  if (FInData) {
    TrackElementStart(name);
    return 0;
  }
  if (TXMLNode* child = FCurrent->AddElement(name))
    FCurrent = child;
  else
    ++FSkippedDepth;
  return 0;
}

int32_t TPRTXMLDocument::EndElement(const uwstring& name) {
  if (EqualsNoCase(name, u"DOCUMENT") || EqualsNoCase(name, u"DATA")) {
    TrackElementEnd(name);
    return 0;
  }
  if (EqualsNoCase(name, u"BR")) {
    if (!FInData) FCurrent->AddText(u"\n");
    return 0;
  }
  if (!OneOf(name, kClosingElements)) return 443;
  if (EqualsNoCase(name, u"FIELD")) {
    FFieldOpen = false;
    // Inner elements that were never ended are forgotten with their field. A count left over would
    // swallow this end and leave FCurrent on the field.
    FSkippedDepth = 0;
  }
  if (FInData) {
    TrackElementEnd(name);
    return 0;
  }
  if (FSkippedDepth > 0) {
    --FSkippedDepth;
    return 0;
  }
  // Never above the document element: content beside it would make a second root.
  if (FCurrent != FDocumentElement && FCurrent->GetParent()) FCurrent = FCurrent->GetParent();
  return 0;
}

int32_t TPRTXMLDocument::SetAttribute(const uwstring& name, const uwstring& value) {
  if (FInData) {
    if (FCollectingImage) {
      if (EqualsNoCase(name, u"PARTITION"))
        FImagePartition = value;
      else if (EqualsNoCase(name, u"LANGUAGE"))
        FImageLanguage = value;
      else if (EqualsNoCase(name, u"NAME"))
        FImageName = value;
    }
    return 0;
  }
  // The value goes to the current node whatever element that is; a format name is also handed to
  // the document.
  FCurrent->SetAttribute(name, value);
  if (EqualsNoCase(name, u"FORMAT") || EqualsNoCase(name, u"PAGEFORMAT")) SetPageFormatName(value);
  return 0;
}

void TPRTXMLDocument::PrintText(const uwstring& text) {
  if (!FInData) FCurrent->AddText(text);
}

void TPRTXMLDocument::AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition) {
  if (name.isEmpty()) return;
  uwstring key(u"LYT_");
  // The key ignores case and the file extension: partition web, language en and name img/Logo.jpg
  // give LYT_WEB_EN_IMG/LOGO. A dot counts as an extension only behind the last slash, so a.b/logo
  // stays whole.
  key += partition.ToUpper();
  if (!language.isEmpty()) {
    key += u'_';
    key += language.ToUpper();
  }
  key += u'_';
  uwstring base(name);
  const int dot = base.lastIndexOf(u'.');
  const int slash = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
  if (dot > slash) base.truncate(dot);
  key += base.ToUpper();
  if (FEmbeddedImages.Contains(key) || !FDataElement) return;
  int32_t kind = 0;
  const TImageBytes bytes = ImageManager().LoadImageStream(partition, language, name, u"LYT", u"jpg,jpeg,bmp,eps", kind);
  if (!bytes) return;  // left out without error; asked again at the next reference
  FEmbeddedImages.Put(key, bytes);
  // The raw pointer stays valid because the map entry made just before holds a share of the bytes.
  FPendingImages.push_back({partition, language, name, bytes.get()});
}

void TPRTXMLDocument::EmbedPendingImages() {
  // Not during the walk that found them: a new child of the data element would move the
  // children the walk is going through.
  for (const TPendingImage& image : FPendingImages) {
    TXMLNode* element = FDataElement->AddElement(u"image");
    if (!element) continue;
    element->SetAttribute(u"partition", image.Partition);
    if (!image.Language.isEmpty()) element->SetAttribute(u"language", image.Language);
    element->SetAttribute(u"name", image.Name);
    element->AddData(image.Bytes);
  }
  FPendingImages.clear();
}

void TPRTXMLDocument::Finish() {
  // Output calls Finish as well, so a second call must not embed the images or write the tree
  // again.
  if (FFinished) return;
  CloseOpenField();
  FRoot->SetDeclarationAttribute(u"version", u"1.0");
  bool found = false;
  FRoot->GetDeclarationAttribute(u"encoding", found);
  uwstring encoding = Trim(FEncoding);
  // Without a converter every name and text would be written empty, leaving a malformed
  // document; UTF-8 keeps it all, and the declaration names what is written.
  if (!encoding.isEmpty() && !HasConverter(encoding)) {
    encoding = u"UTF-8";
    FEncoding = encoding;
  }
  // An encoding that is already in the declaration is kept.
  if (!found && !encoding.isEmpty()) FRoot->SetDeclarationAttribute(u"encoding", encoding);
  for (const auto& child : FRoot->GetChildren())
    if (EqualsNoCase(child->GetName(), u"document")) child->SetAttributeIfEmpty(u"format", FPageFormatName);
  // The order matters: the walk queues the images, the next call turns the queue into nodes, and
  // only then is the tree complete for writing.
  FRoot->ResolveImages();
  EmbedPendingImages();
  FRoot->WriteDocument();
  FFinished = true;
}

bool TPRTXMLDocument::Output() {
  Finish();
  // Without a target the XML is still in FOutputBuffer; the caller gets false, but no error is
  // set.
  if (!FOutputTarget) return false;
  if (FOutputTarget->Write(FOutputBuffer)) return true;
  uwstring message(u"Output to \"");
  message += FOutputTarget->fileName;
  message += u"\" failed";
  SetError(10, message);
  return false;
}

}  // namespace qvt
