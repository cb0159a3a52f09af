#include "api/attributes.h"

#include <cstring>

#include "api/files.h"
#include "api/numbers.h"
#include "api/textutil.h"

namespace qvt {

namespace {

// Only names without a location prefix, or with "SERVER:", are files of this process.
bool LocalFileName(const uwstring& name, uwstring& path) {
  uwstring rest;
  if (name.isEmpty() || SplitLocationPrefix(name, rest) != 1) return false;
  path = FindFileInSearchPath(uwstring(u"data"), rest);
  return true;
}

// An absolute output name is written as given: searching or expanding it could write
// somewhere else than the user chose ("$USER" in a name, a backslash on Linux).
bool LocalOutputName(const uwstring& name, uwstring& path) {
  if (name.startsWith(u"/")) {
    path = name;
    return true;
  }
  return LocalFileName(name, path);
}

}  // namespace

// --- TUWArgStringList ---------------------------------------------------------------------

uwstring TUWArgStringList::GetValue(const uwstring& name, bool& found) const {
  int32_t index = -1;
  found = Find(name, index);
  return found ? Trim((*this)[index].value) : uwstring();
}

int32_t TUWArgStringList::GetIntValue(const uwstring& name, bool& found) const {
  const uwstring value = GetValue(name, found);
  if (!found) return 0;
  int errorPos = -1;
  return StrToInt(value, errorPos);
}

uwstring TUWArgStringList::GetValueAt(int32_t index) const {
  if (index < 0 || index >= Count()) return uwstring();
  return Trim((*this)[index].value);
}

// --- TInputText ------------------------------------------------------------------------------

void TInputText::Set(int32_t newKind, const uwstring& value) {
  kind = newKind;
  fileName.remove();
  text.remove();
  loaded = false;
  if (kind == kText)
    text = value;
  else if (kind == kFile)
    fileName = value;
}

const uwstring& TInputText::GetText() {
  static const uwstring empty;
  if (kind == kText) return text;
  if (kind != kFile) return empty;
  if (!loaded) {
    loaded = true;  // tried once, whatever the outcome
    uwstring path;
    if (LocalFileName(Trim(fileName), path) && !path.isEmpty()) {
      uwstring encoding;  // a mark or declaration decides, else CP1252
      uwstring content;
      if (ReadTextFile(path, encoding, content)) text = content;
    }
  }
  return text;
}

// --- TOutputTarget ---------------------------------------------------------------------------

void TOutputTarget::SetFile(const uwstring& name) {
  kind = kFile;
  fileName = name.startsWith(u"/") ? name : Trim(name);
}

void TOutputTarget::SetBuffer(void* memory, size_t size) {
  kind = kBuffer;
  buffer = memory;
  capacity = size;
}

void TOutputTarget::SetString() {
  kind = kString;
  output.clear();
}

bool TOutputTarget::Write(const std::string& bytes) {
  switch (kind) {
    case kBuffer:
      if (capacity < bytes.size() || (!buffer && !bytes.empty())) return false;
      if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
      return true;
    case kString:
      if (outputMode == 1)
        output += bytes;
      else
        output = bytes;
      return true;
    case kFile: {
      uwstring path;
      if (!LocalOutputName(fileName, path)) return false;
      return WriteStringToFile(path, bytes, outputMode == 1);
    }
    default:
      return false;
  }
}

}  // namespace qvt
