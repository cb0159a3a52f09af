#include "layout/layoutdoc.h"

#include <string>

#include <unicode/uchar.h>

#include "api/attributes.h"
#include "api/errorstate.h"
#include "api/textutil.h"
#include "layout/xmldatatree.h"

namespace qvt {

namespace {

// Names compared without regard to case; b is an ASCII name. ASCII input (nearly all)
// needs no full case folding.
bool SameName(const uwstring& a, const char16_t* b) {
  const char16_t* p = a.getBuffer();
  const int n = a.length();
  int i = 0;
  for (; i < n && b[i]; ++i) {
    const char16_t x = p[i], y = b[i];
    if (x >= 0x80) return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
    if (x == y) continue;
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z') return false;
  }
  if (i == n && !b[i]) return true;
  // Only a non-ASCII rest could still fold to the other name.
  for (; i < n; ++i)
    if (p[i] >= 0x80) return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
  return false;
}

bool IsTrueText(const uwstring& value) { return SameName(value, u"TRUE") || value == u"1"; }

uwstring Decimal(int64_t n) { return uwstring(icu::UnicodeString::fromUTF8(std::to_string(n))); }

// Relative path of an image of a partition: frame/ for none, bin/ for "exe", then the
// language's first two letters as a folder.
uwstring SystemFilePath(const uwstring& partition, const uwstring& name, const uwstring& language) {
  uwstring path;
  if (partition.isEmpty())
    path = u"frame";
  else if (SameName(partition, u"exe"))
    path = u"bin";
  else
    path = partition;
  path += u'/';
  if (!language.isEmpty()) {
    path += uwstring(language.tempSubString(0, 2));
    path += u'/';
  }
  path += name;
  return path;
}

const char16_t* const kSpecialProperties[] = {u"ERRORLIST", u"IMAGELIST", u"IMAGEINFOLIST"};

}  // namespace

// ---- document ----

TPRTDocument::TPRTDocument() : FHandle(AllocateDocumentHandle()) {}

TPRTDocument::~TPRTDocument() = default;

void TPRTDocument::SetOutputTarget(std::unique_ptr<TOutputTarget> target) { FOutputTarget = std::move(target); }

void TPRTDocument::SetProperty(const uwstring& name, const uwstring& value) {
  FProperties.Put(name, value);
  if (SameName(name, u"ENCODING"))
    FEncoding = ResolveEncodingAlias(value);
  else if (SameName(name, u"RENDERMETAINFO"))
    FRenderMetaInfo = IsTrueText(value);
  else if (SameName(name, u"DOCNAME"))
    FDocumentName = value;
  else if (SameName(name, u"PRINTER-ORIENTATION"))
    FPrinterOrientation = value;
  else if (SameName(name, u"REPORT"))
    FReportMode = IsTrueText(value);
  else if (SameName(name, u"BACKGROUNDFORM") && !value.isEmpty())
    AddUsedImage(value, uwstring(), uwstring(u"SYSTEM"));
}

void TPRTDocument::AddImageReference(const uwstring&, const uwstring&, const uwstring&) {}

uwstring TPRTDocument::GetProperty(const uwstring& name, bool& found) const {
  if (SameName(name, u"ERRORLIST")) {
    found = true;
    return GetErrorListText(FHandle);
  }
  if (SameName(name, u"IMAGELIST") || SameName(name, u"IMAGEINFOLIST")) {
    found = true;
    const bool info = SameName(name, u"IMAGEINFOLIST");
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
  if (TXMLFieldNode* field = FFieldNodes.Get(element, nullptr, found); found && field)
    return field->GetAttribute(attribute, found);
  bool known = false;
  const TPRTLayoutInfo info = FLayoutInfo.Get(element, TPRTLayoutInfo{}, known);
  found = false;
  if (!known) return {};
  found = true;
  if (SameName(attribute, u"LEFT")) return Decimal(info.Left);
  if (SameName(attribute, u"TOP")) return Decimal(info.Top);
  if (SameName(attribute, u"WIDTH")) return Decimal(info.Width);
  if (SameName(attribute, u"HEIGHT")) return Decimal(info.Height);
  if (SameName(attribute, u"USED_HEIGHT")) return Decimal(info.UsedHeight);
  found = false;
  return {};
}

uwstring TPRTDocument::GetElementAttributes(const uwstring& element, bool& found) const {
  std::vector<uwstring> names;
  if (element.isEmpty()) {
    for (const char16_t* n : kSpecialProperties) names.emplace_back(n);
    FProperties.ForEach([&](const uwstring& key, const uwstring&) {
      for (const char16_t* n : kSpecialProperties)
        if (SameName(key, n)) names.push_back(key);
    });
    found = true;
  } else {
    TXMLFieldNode* field = FFieldNodes.Get(element, nullptr, found);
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
    if (hit || !f || f->GetPageNumber() != page) return;
    const int64_t left = f->GetLeft(), top = f->GetTop();
    if (left < 0 || top < 0) return;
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

void TPRTDocument::AddUsedImage(const uwstring& name, const uwstring&, const uwstring&) {
  // Images are resolved by the image registry; until one exists no image is found and the
  // list stays as it is.
  if (name.isEmpty()) return;
}

void TPRTDocument::RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) { FLayoutInfo.Put(name, info); }

void TPRTDocument::SetError(int32_t code, const uwstring& text) {
  SetLastError(code, text);
  lyt_set_error(this, code, text);
}

void TPRTDocument::RegisterField(const uwstring& name, TXMLFieldNode* node) { FFieldNodes.Put(name, node); }

void TPRTDocument::UnregisterField(TXMLFieldNode* node) {
  if (FFieldNodes.Count() == 0) return;
  std::vector<uwstring> names;
  FFieldNodes.ForEach([&](const uwstring& key, TXMLFieldNode* f) {
    if (f == node) names.push_back(key);
  });
  for (const uwstring& n : names) FFieldNodes.Remove(n);
}

void TPRTDocument::TrackElementStart(const uwstring& name) {
  if (SameName(name, u"DOCUMENT")) {
    FDocumentSeen = true;
  } else if (SameName(name, u"DATA")) {
    if (FDocumentSeen) FInData = true;
  } else if (SameName(name, u"IMAGE") && FInData) {
    FCollectingImage = true;
    FImagePartition = u"system";
    FImageLanguage.remove();
    FImageName.remove();
  }
}

void TPRTDocument::TrackElementEnd(const uwstring& name) {
  if (SameName(name, u"DOCUMENT")) {
    FDocumentSeen = false;
  } else if (SameName(name, u"DATA")) {
    if (FDocumentSeen) FInData = false;
  } else if (SameName(name, u"IMAGE") && FInData) {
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
  for (const auto& alias : kAliases)
    if (SameName(trimmed, alias[0])) return uwstring(alias[1]);
  return trimmed;
}

}  // namespace qvt
