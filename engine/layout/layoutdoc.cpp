/*
 * Holds the state that layout documents share and answers queries over it by name. SetProperty
 * stores each value as given and mirrors a few known names into typed members. GetProperty builds
 * the reserved list texts from the current state and reads the other names from the property map,
 * while element queries try the field nodes first and the recorded rectangles second. Field nodes
 * are bare pointers, so a node has to be unregistered before it dies. The element tracking depends
 * on order: DATA counts only after DOCUMENT has started, and IMAGE only within DATA.
 */
#include "layout/layoutdoc.h"

#include <string>

#include <unicode/uchar.h>

#include "api/numbers.h"
#include "api/attributes.h"
#include "api/errorstate.h"
#include "api/textutil.h"
#include "graphics/imagemanager.h"
#include "layout/xmldatatree.h"

namespace qvt {

namespace {

bool IsTrueText(const uwstring& value) { return EqualsNoCase(value, u"TRUE") || value == u"1"; }

// Relative path of an image of a partition: frame/ for none, bin/ for "exe", then the
// language's first two letters as a folder.
uwstring SystemFilePath(const uwstring& partition, const uwstring& name, const uwstring& language) {
  // Partition "exe", language "de-DE" and name "logo.png" give "bin/de/logo.png"; with partition
  // and language both empty the result is "frame/logo.png".
  uwstring path;
  if (partition.isEmpty())
    path = u"frame";
  else if (EqualsNoCase(partition, u"exe"))
    path = u"bin";
  else
    path = partition;
  path += u'/';
  if (!language.isEmpty()) {
    // ICU pins the range to the string's length, so a one-letter language gives a one-letter
    // folder.
    path += uwstring(language.tempSubString(0, 2));
    path += u'/';
  }
  path += name;
  return path;
}

const char16_t* const kSpecialProperties[] = {u"ERRORLIST", u"IMAGELIST", u"IMAGEINFOLIST", u"WARNINGLIST",
                                              u"INPUTREFUSED"};

// A document full of odd drawings must not grow its warnings without end.
constexpr size_t kMaxWarnings = 200;

}  // namespace

// ---- document ----

TPRTDocument::TPRTDocument() : FHandle(AllocateDocumentHandle()) {}

// Defined here because the header only forward-declares TOutputTarget, and the unique_ptr needs
// the complete type to delete it.
TPRTDocument::~TPRTDocument() = default;

void TPRTDocument::SetOutputTarget(std::unique_ptr<TOutputTarget> target) { FOutputTarget = std::move(target); }

void TPRTDocument::SetProperty(const uwstring& name, const uwstring& value) {
  // The map keeps the raw value even where a member takes a converted one: after ENCODING is set
  // to "CP1252", GetProperty returns "CP1252" while FEncoding holds "windows-1252".
  FProperties.Put(name, value);
  if (EqualsNoCase(name, u"ENCODING"))
    FEncoding = ResolveEncodingAlias(value);
  else if (EqualsNoCase(name, u"RENDERMETAINFO"))
    FRenderMetaInfo = IsTrueText(value);
  else if (EqualsNoCase(name, u"DOCNAME"))
    FDocumentName = value;
  else if (EqualsNoCase(name, u"PRINTER-ORIENTATION"))
    FPrinterOrientation = value;
  else if (EqualsNoCase(name, u"REPORT"))
    FReportMode = IsTrueText(value);
  else if (EqualsNoCase(name, u"BACKGROUNDFORM") && !value.isEmpty())
    AddUsedImage(value, uwstring(), uwstring(u"SYSTEM"));
}

// The base keeps no references: a document that does not override this leaves its image list
// unchanged.
void TPRTDocument::AddImageReference(const uwstring&, const uwstring&, const uwstring&) {}

// The reserved names are tested before the property map, so a value stored under one of them is
// not what this returns. They count as found even when their text is empty.
uwstring TPRTDocument::GetProperty(const uwstring& name, bool& found) const {
  if (EqualsNoCase(name, u"ERRORLIST")) {
    found = true;
    return GetErrorListText(FHandle);
  }
  if (EqualsNoCase(name, u"WARNINGLIST")) {
    found = true;
    return GetWarningListText();
  }
  if (EqualsNoCase(name, u"INPUTREFUSED")) {
    found = true;
    return FInputRefused ? uwstring(u"1") : uwstring();
  }
  // Both names walk the same images. One with partition "exe", language "en" and file "a.png"
  // reads as "bin/en/a.png" in the first list and as those three values parted by tabs in the
  // second.
  if (EqualsNoCase(name, u"IMAGELIST") || EqualsNoCase(name, u"IMAGEINFOLIST")) {
    found = true;
    const bool info = EqualsNoCase(name, u"IMAGEINFOLIST");
    uwstring text;
    for (size_t i = 0; i < FImages.size(); ++i) {
      if (i > 0) text += u'\n';
      const TImageInfo& img = FImages[i];
      if (info) {
        text += img.Partition.isEmpty() ? uwstring(u"frame") : img.Partition;
        text += u'\t';
        text += img.Language;
        text += u'\t';
        text += img.FileName;
      } else {
        text += SystemFilePath(img.Partition, img.FileName, img.Language);
      }
    }
    return text;
  }
  return FProperties.Get(name, uwstring(), found);
}

uwstring TPRTDocument::GetElementAttribute(const uwstring& element, const uwstring& attribute, bool& found) const {
  if (element.isEmpty()) return GetProperty(attribute, found);
  // A field node hides a rectangle recorded under the same name: if the node lacks the attribute,
  // the rectangle is not asked.
  if (TXMLFieldNode* field = FFieldNodes.Get(element, nullptr, found); found && field)
    return field->GetAttribute(attribute, found);
  // Whether the element is known is kept apart from found, which tells the caller about the
  // attribute. A known element asked for another attribute ends as not found, so a real 0 can be
  // told from no answer.
  bool known = false;
  const TPRTLayoutInfo info = FLayoutInfo.Get(element, TPRTLayoutInfo{}, known);
  found = false;
  if (!known) return {};
  found = true;
  if (EqualsNoCase(attribute, u"LEFT")) return IntToUWStr(info.Left);
  if (EqualsNoCase(attribute, u"TOP")) return IntToUWStr(info.Top);
  if (EqualsNoCase(attribute, u"WIDTH")) return IntToUWStr(info.Width);
  if (EqualsNoCase(attribute, u"HEIGHT")) return IntToUWStr(info.Height);
  if (EqualsNoCase(attribute, u"USED_HEIGHT")) return IntToUWStr(info.UsedHeight);
  found = false;
  return {};
}

uwstring TPRTDocument::GetElementAttributes(const uwstring& element, bool& found) const {
  std::vector<uwstring> names;
  if (element.isEmpty()) {
    for (const char16_t* n : kSpecialProperties) names.emplace_back(n);
    FProperties.ForEach([&](const uwstring& key, const uwstring&) {
      for (const char16_t* n : kSpecialProperties)
        if (EqualsNoCase(key, n)) names.push_back(key);
    });
    found = true;
  } else {
    TXMLFieldNode* field = FFieldNodes.Get(element, nullptr, found);
    // Only field nodes can list names: an element known just by its recorded rectangle is not
    // found here, though GetElementAttribute answers for it.
    if (!found || !field) {
      found = false;
      return {};
    }
    field->GetAttributeNames(names);
  }
  uwstring text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += u'\n';
    text += names[i];
  }
  return text;
}

TXMLFieldNode* TPRTDocument::FindFieldAt(int32_t x, int32_t y, int32_t page, uwstring* name) const {
  TXMLFieldNode* hit = nullptr;
  FFieldNodes.ForEach([&](const uwstring& key, TXMLFieldNode* f) {
    // The walk runs on after a hit, so the test of hit is what makes the first match win.
    if (hit || !f || f->GetPageNumber() != page) return;
    const int64_t left = f->GetLeft(), top = f->GetTop();
    if (left < 0 || top < 0) return;
    // Both edges count: a field at left 100 with width 50 is hit from 100 through 150. Two fields
    // that share an edge both match there, and map order decides. The 64-bit corner keeps the sums
    // from overflowing.
    if (x >= left && x <= left + f->GetWidth() && y >= top && y <= top + f->GetHeight()) {
      hit = f;
      if (name) *name = key;
    }
  });
  return hit;
}

uwstring TPRTDocument::GetFieldNames() const {
  uwstring text;
  bool first = true;
  FFieldNodes.ForEach([&](const uwstring& name, TXMLFieldNode*) {
    if (!first) text += u'\n';
    text += name;
    first = false;
  });
  return text;
}

void TPRTDocument::AddUsedImage(const uwstring& name, const uwstring& language, const uwstring& partition) {
  if (name.isEmpty()) return;
  uwstring resolved;
  // Only an image the manager finds is recorded, under the resolved file name. There is no check
  // for an earlier entry, so an image used twice is listed twice.
  if (ImageManager().FindImageFile(partition, language, name, uwstring(u"LYT"), resolved))
    FImages.push_back(TImageInfo{partition, language, resolved});
}

void TPRTDocument::RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) { FLayoutInfo.Put(name, info); }

void TPRTDocument::SetError(int32_t code, const uwstring& text) {
  SetLastError(code, text);
  lyt_set_error(this, code, text);
}

void TPRTDocument::AddWarning(const uwstring& text) {
  // One line each: a name from the document cannot split an entry.
  uwstring line = text;
  for (int32_t i = 0; i < line.length(); ++i)
    if (line[i] == u'\n' || line[i] == u'\r') line.setCharAt(i, u' ');
  // Compared after the line ends became blanks, so two texts that differ only there count as one
  // warning.
  for (const uwstring& w : FWarnings)
    if (w == line) return;
  // The first 200 warnings are kept as they are, the 201st entry is this closing note, and
  // whatever comes later is dropped.
  if (FWarnings.size() == kMaxWarnings) line = u"Further warnings left out";
  else if (FWarnings.size() > kMaxWarnings) return;
  FWarnings.push_back(line);
}

uwstring TPRTDocument::GetWarningListText() const {
  uwstring text;
  for (const uwstring& w : FWarnings) {
    text += w;
    text += u'\n';
  }
  return text;
}

void TPRTDocument::RegisterField(const uwstring& name, TXMLFieldNode* node) { FFieldNodes.Put(name, node); }

void TPRTDocument::UnregisterField(TXMLFieldNode* node) {
  if (FFieldNodes.Count() == 0) return;
  // A node may be registered under several names. They are gathered first so that the map is not
  // changed while ForEach walks it.
  std::vector<uwstring> names;
  FFieldNodes.ForEach([&](const uwstring& key, TXMLFieldNode* f) {
    if (f == node) names.push_back(key);
  });
  for (const uwstring& n : names) FFieldNodes.Remove(n);
}

namespace {

// Whether name may be DOCUMENT, DATA or IMAGE: an ASCII first letter other than theirs rules
// them out.
bool MayBeTracked(const uwstring& name) {
  // An empty name becomes NUL and is ruled out; a first unit outside ASCII passes and leaves the
  // verdict to EqualsNoCase.
  const char16_t first = name.isEmpty() ? u'\0' : name.charAt(0);
  return first >= 0x80 || first == u'D' || first == u'd' || first == u'I' || first == u'i';
}

}  // namespace

void TPRTDocument::TrackElementStart(const uwstring& name) {
  if (!MayBeTracked(name)) return;
  if (EqualsNoCase(name, u"DOCUMENT")) {
    FDocumentSeen = true;
  } else if (EqualsNoCase(name, u"DATA")) {
    if (FDocumentSeen) FInData = true;
  } else if (EqualsNoCase(name, u"IMAGE") && FInData) {
    // Each image starts from the defaults, so a language or name it leaves out is not carried over
    // from the one before.
    FCollectingImage = true;
    FImagePartition = u"system";
    FImageLanguage.remove();
    FImageName.remove();
  }
}

void TPRTDocument::TrackElementEnd(const uwstring& name) {
  if (!MayBeTracked(name)) return;
  if (EqualsNoCase(name, u"DOCUMENT")) {
    FDocumentSeen = false;
  } else if (EqualsNoCase(name, u"DATA")) {
    if (FDocumentSeen) FInData = false;
  } else if (EqualsNoCase(name, u"IMAGE") && FInData) {
    // Only the flag falls: the partition, language and name gathered stay readable until the next
    // image starts.
    FCollectingImage = false;
  }
}

uwstring ResolveEncodingAlias(const uwstring& name) {
  const uwstring trimmed = Trim(name);
  static const char16_t* const kAliases[][2] = {
      {u"CP874", u"windows-874"},   {u"CP1250", u"windows-1250"}, {u"CP1251", u"windows-1251"},
      {u"CP1252", u"windows-1252"}, {u"CP1253", u"windows-1253"}, {u"CP1254", u"windows-1254"},
      {u"CP1255", u"windows-1255"}, {u"CP1256", u"windows-1256"}, {u"CP1257", u"windows-1257"},
      {u"CP1258", u"windows-1258"},
  };
  // " cp1252 " gives "windows-1252". A name outside the table, such as "UTF-8" or "CP437", comes
  // back trimmed but otherwise as given.
  for (const auto& alias : kAliases)
    if (EqualsNoCase(trimmed, alias[0])) return uwstring(alias[1]);
  return trimmed;
}

}  // namespace qvt
