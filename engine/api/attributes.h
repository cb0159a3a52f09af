// Attribute lists of the formatting objects, the documents' input text and output target,
// and the small records that formatting objects and areas exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/stringlist.h"
#include "api/uwstring.h"

namespace qvt {

// (name, value) attributes of one element; lookups trim the value.
class TUWArgStringList : public TUWStringList<uwstring> {
public:
  uwstring GetValue(const uwstring& name, bool& found) const;
  // StrToInt of the trimmed value; an invalid number gives 0 (found stays true).
  int32_t GetIntValue(const uwstring& name, bool& found) const;
  // The trimmed value at index; empty outside 0..Count()-1.
  uwstring GetValueAt(int32_t index) const;
};

// Input given as the text itself (kind 2) or as a file name (kind 3), read once on demand.
class TInputText {
public:
  static constexpr int32_t kText = 2;
  static constexpr int32_t kFile = 3;

  void Set(int32_t kind, const uwstring& text);
  const uwstring& GetText();

  int32_t kind = 0;
  uwstring fileName;
  uwstring text;
  bool loaded = false;
};

// Where finished output goes: the caller's buffer (1), a string (2) or a file (3).
class TOutputTarget {
public:
  static constexpr int32_t kBuffer = 1;
  static constexpr int32_t kString = 2;
  static constexpr int32_t kFile = 3;

  void SetFile(const uwstring& name);
  void SetBuffer(void* buffer, size_t capacity);
  void SetString();
  // False when the buffer is too small, the file cannot be written or there is no target.
  bool Write(const std::string& bytes);

  int32_t kind = 0;
  uwstring fileName;
  void* buffer = nullptr;  // the caller's memory, not owned
  size_t capacity = 0;
  std::string output;      // kind 2
  // The driver's output mode: 1 appends to a file (and to the string), anything else replaces.
  int32_t outputMode = 0;
};

struct TBorderColors {
  std::string left, top, right, bottom;
  bool AllSidesEqual() const { return top == left && right == left && bottom == left; }
};

struct TAreaFrame {
  int32_t fillStyle = 0;
  int32_t verticalFill = 0;
  int32_t horizontalFill = 0;
  int32_t hatchLineWidth = 0;
  int32_t hatchLineSpacing = 0;
  std::string hatchLineColor;
  void Reset() { *this = TAreaFrame(); }
};

struct TAreaInfo {
  uwstring imageName;
  uwstring partition;
  uwstring language;
  uwstring resolution;
  int32_t scale = 100;  // percent
  int32_t flag = 0;     // 1: for viewing only, not printed
};

struct TIntRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct TImageInfoEntry {
  TImageInfoEntry(const uwstring& first, const uwstring& second, const uwstring& resolved)
      : firstKey(first), secondKey(second), path(resolved) {}
  uwstring firstKey;
  uwstring secondKey;
  uwstring path;
};

// XML white space: tab, line feed, carriage return and space only.
inline bool IsXmlWhitespace(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

}  // namespace qvt
