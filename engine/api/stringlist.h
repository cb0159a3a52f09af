// The engine's ordered lists of (key, value) entries: unsorted or kept sorted, with a
// duplicate mode, bisection search and an optional multi-key sort order built from
// descriptors. TUWStringList has uwstring keys; TStringList is its 8-bit twin.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/exceptions.h"
#include "api/uwstring.h"

namespace qvt {

// --- per-string-kind primitives (stringlist.cpp) -------------------------------------------

struct TUWStringOps {
  using Str = uwstring;
  static int CompareExact(const uwstring& a, const uwstring& b);
  static int CompareNoCase(const uwstring& a, const uwstring& b);
  static uwstring Sub(const uwstring& text, int32_t start, int32_t length);
  static std::vector<uwstring> TabFields(const uwstring& text);
  static uwstring NumericKey(const uwstring& raw);
  static uwstring DateKey(const uwstring& raw);
  static uwstring TextKey(const uwstring& raw);
  // US_INV limits the text to ASCII characters that are invariant across code pages, which the
  // digits and letters of the numeric keys are; -1 reads up to the terminator.
  static uwstring FromAscii(const char* text) { return uwstring(icu::UnicodeString(text, -1, US_INV)); }
};

// Must offer the same static functions as TUWStringOps, because the templates below call them
// without knowing which string kind they hold.
struct TStdStringOps {
  using Str = std::string;
  static int CompareExact(const std::string& a, const std::string& b);
  static int CompareNoCase(const std::string& a, const std::string& b);
  static std::string Sub(const std::string& text, int32_t start, int32_t length);
  static std::vector<std::string> TabFields(const std::string& text);
  static std::string NumericKey(const std::string& raw);
  static std::string DateKey(const std::string& raw);
  static std::string TextKey(const std::string& raw);
  static std::string FromAscii(const char* text) { return text; }
};

// The 32-character order key of a number: "P"/"N", a character for the count of integer
// digits, then the digits (nines' complement for negative numbers).
std::string MakeNumericSortKey(bool negative, const std::string& digits, int32_t places);

// --- sort options and descriptors ------------------------------------------------------------

struct TSortOpts {
  virtual ~TSortOpts() = default;
  // Used only where an entry has no sort key; with descriptors, the flags of the descriptors
  // decide.
  bool ignoreCase = true;
  int32_t direction = 1;  // +1 ascending, -1 descending
};

// A substring source reads start and length as units of the key, while a field source reads start
// as the number of a tab-separated field and leaves length unused.
enum : int32_t { kSortSourceSubstring = 0, kSortSourceField = 1 };

// One level of a multi-key order: which part of the key to take, how to turn it into comparable
// text, and in which direction to order it. Descriptors rank by their position in the list, the
// first being the most significant.
template <class Ops>
struct TBasicSortDesc {
  virtual ~TBasicSortDesc() = default;
  int32_t source = kSortSourceSubstring;
  int32_t type = 0;  // 2 or 8 numeric, 4 or 20 date stamp, anything else text
  bool ignoreCase = false;
  int32_t direction = 1;
  int32_t start = 0;    // first unit (substring) or field number from 0
  int32_t length = -1;  // substring length, negative for up to the end

  bool IsNumeric() const { return type == 2 || type == 8; }
  bool IsDate() const { return type == 4 || type == 20; }
};

// The prepared text of one key under one descriptor, made once so that comparisons need not parse
// numbers or dates again.
template <class Ops>
struct TBasicSortElem {
  virtual ~TBasicSortElem() = default;
  const TBasicSortDesc<Ops>* desc = nullptr;  // owned by the list
  typename Ops::Str text;
};

// The prepared sort key of one entry, with one element per descriptor in descriptor order.
// Elements borrow their descriptors, so the owning list must keep those alive, and an array copied
// into another list needs Repoint.
template <class Ops>
class TBasicSortArray {
public:
  using Str = typename Ops::Str;
  using Desc = TBasicSortDesc<Ops>;
  using Elem = TBasicSortElem<Ops>;

  TBasicSortArray() = default;
  TBasicSortArray(const TBasicSortArray& other) {
    // The element is copied with its descriptor pointer as it is, so the copy refers to the source
    // list's descriptors until Repoint runs.
    for (const auto& e : other.elems_) elems_.push_back(e ? std::make_unique<Elem>(*e) : nullptr);
  }
  TBasicSortArray& operator=(const TBasicSortArray&) = delete;
  virtual ~TBasicSortArray() = default;

  // Cuts the key into one text per descriptor and converts each by its type. With a first
  // descriptor for field 1, type 2, the key "Smith<tab>12" gives the element "P212" padded with
  // zeros.
  static std::unique_ptr<TBasicSortArray> Build(const Str& key, const std::vector<std::unique_ptr<Desc>>& descs) {
    auto array = std::make_unique<TBasicSortArray>();
    std::vector<Str> fields;
    bool split = false;
    // The split at tabs happens once, ahead of the loop, so that field descriptors share its
    // result.
    if (!descs.empty() && descs.front()->source == kSortSourceField) {
      fields = Ops::TabFields(key);
      split = true;
    }
    for (const auto& d : descs) {
      Str raw;
      if (d->source == kSortSourceField) {
        // A field number beyond the last field leaves the text empty, so short keys need no
        // special treatment.
        if (split && d->start >= 0 && static_cast<size_t>(d->start) < fields.size()) raw = fields[d->start];
      } else {
        raw = Ops::Sub(key, d->start, d->length);
      }
      auto elem = std::make_unique<Elem>();
      elem->desc = d.get();
      // Empty text skips the conversion and stays empty, so in ascending order a missing number
      // comes before every numeric key and does not count as 0.
      if (!IsEmpty(raw)) elem->text = d->IsNumeric() ? Ops::NumericKey(raw) : d->IsDate() ? Ops::DateKey(raw) : Ops::TextKey(raw);
      array->elems_.push_back(std::move(elem));
    }
    return array;
  }

  // The first element that differs decides, and later ones matter only on a tie. The result is
  // relative to this array: negative means it comes before the other.
  int Compare(const TBasicSortArray& other) const {
    const size_t n = std::min(elems_.size(), other.elems_.size());
    for (size_t i = 0; i < n; ++i) {
      const Elem* a = elems_[i].get();
      const Elem* b = other.elems_[i].get();
      if (!a || !b) continue;
      int c;
      if (!a->desc || !b->desc)
        c = Ops::CompareExact(a->text, b->text);
      else if (a->desc->ignoreCase || b->desc->ignoreCase)
        c = Ops::CompareNoCase(a->text, b->text) * a->desc->direction;
      else
        c = Ops::CompareExact(a->text, b->text) * a->desc->direction;
      // The direction is already applied here, so each level can run its own way, such as names
      // ascending and dates descending.
      if (c != 0) return c;
    }
    return 0;
  }

  // A copy's elements must point at the copying list's own descriptors.
  void Repoint(const std::vector<std::unique_ptr<Desc>>& from, const std::vector<std::unique_ptr<Desc>>& to) {
    // Descriptors are matched by address in the old list and replaced by the one at the same
    // position in the new list. Both lists must therefore have the same order; a pointer not found
    // is left as it is.
    for (auto& e : elems_) {
      if (!e || !e->desc) continue;
      for (size_t i = 0; i < from.size() && i < to.size(); ++i)
        if (from[i].get() == e->desc) {
          e->desc = to[i].get();
          break;
        }
    }
  }

  size_t Count() const { return elems_.size(); }
  const Elem* At(size_t i) const { return elems_[i].get(); }

private:
  // The two string classes spell the emptiness test differently, and if constexpr compiles only
  // the branch that fits.
  static bool IsEmpty(const Str& s) {
    if constexpr (std::is_same_v<Str, std::string>)
      return s.empty();
    else
      return s.isEmpty();
  }

  std::vector<std::unique_ptr<Elem>> elems_;
};

// --- entries -----------------------------------------------------------------------------------

template <class Ops, class T>
struct TBasicSOPair {
  using Str = typename Ops::Str;
  using SortArray = TBasicSortArray<Ops>;

  TBasicSOPair() = default;
  // Builds no sort key; SetSortArray has to follow when the list has descriptors.
  TBasicSOPair(const Str& k, const T& v, const TSortOpts* o) : key(k), value(v), options(o) {}
  // The sort key is owned, so it is cloned. The options pointer and the descriptors inside the
  // clone still belong to the source list, which CopyFrom corrects afterwards.
  TBasicSOPair(const TBasicSOPair& other)
      : key(other.key),
        value(other.value),
        options(other.options),
        sortKey(other.sortKey ? std::make_unique<SortArray>(*other.sortKey) : nullptr) {}
  // Being noexcept lets the vector move entries when it grows, where it would otherwise clone
  // every sort key.
  TBasicSOPair(TBasicSOPair&&) noexcept = default;
  TBasicSOPair& operator=(const TBasicSOPair& other) {
    if (this != &other) {
      key = other.key;
      value = other.value;
      options = other.options;
      sortKey = other.sortKey ? std::make_unique<SortArray>(*other.sortKey) : nullptr;
    }
    return *this;
  }
  TBasicSOPair& operator=(TBasicSOPair&&) noexcept = default;
  virtual ~TBasicSOPair() = default;

  // When both entries have a sort key it replaces the key comparison altogether. Under a single
  // numeric descriptor "12" and "12.0" are therefore equal, although their keys differ.
  int Compare(const TBasicSOPair& other) const {
    if (sortKey && other.sortKey) return sortKey->Compare(*other.sortKey);
    return CompareByOptions(options, key, other.key);
  }

  // Has to run again whenever the key or the descriptors change, because the prepared texts do not
  // follow by themselves.
  void SetSortArray(const std::vector<std::unique_ptr<TBasicSortDesc<Ops>>>& descs) {
    sortKey = descs.empty() ? nullptr : SortArray::Build(key, descs);
  }

  // Without options the comparison is exact and ascending.
  static int CompareByOptions(const TSortOpts* opts, const Str& a, const Str& b) {
    if (!opts) return Ops::CompareExact(a, b);
    const int c = opts->ignoreCase ? Ops::CompareNoCase(a, b) : Ops::CompareExact(a, b);
    return c * opts->direction;
  }

  Str key;
  // Value initialisation makes a pointer value start as null.
  T value{};
  const TSortOpts* options = nullptr;  // the owning list's options
  std::unique_ptr<SortArray> sortKey;
};

template <class T>
using UWSOPair = TBasicSOPair<TUWStringOps, T>;
template <class T>
using SOPair = TBasicSOPair<TStdStringOps, T>;

// --- the list -----------------------------------------------------------------------------------

enum : int32_t { kDupIgnore = 0, kDupAccept = 1, kDupError = 2 };

// Holds the entries in one vector, in insertion order or in sort order. Every entry's options
// pointer must point at this list's sortOpts, and its sort key at this list's sortDescs; copy and
// move restore this. While sorted is true the entries must really be in order, since Find then
// bisects. Code that changes a key, an option or a descriptor in place has to rebuild the keys and
// sort again.
template <class Ops, class T>
class TBasicStringList {
public:
  using Str = typename Ops::Str;
  using Pair = TBasicSOPair<Ops, T>;
  using Desc = TBasicSortDesc<Ops>;
  using SortArray = TBasicSortArray<Ops>;

  TBasicStringList() = default;
  TBasicStringList(const TBasicStringList& other) { CopyFrom(other); }
  TBasicStringList& operator=(const TBasicStringList& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  // The entries point at the list's own options: a move has to repoint them.
  TBasicStringList(TBasicStringList&& other) noexcept { MoveFrom(std::move(other)); }
  TBasicStringList& operator=(TBasicStringList&& other) noexcept {
    if (this != &other) MoveFrom(std::move(other));
    return *this;
  }
  // The elements do not read their descriptors while they are destroyed, so the descriptors may go
  // first.
  virtual ~TBasicStringList() {
    sortDescs.clear();
    entries_.clear();
  }

  // Duplicate errors name the list kind the way callers have always seen them.
  bool Add(const Str& key) { return AddEntry(key, T{}, "TUWStringList: duplicate string"); }
  // The overload picks the message, not the string kind: adding with a value uses this text for
  // both kinds of list.
  bool Add(const Str& key, const T& value) { return AddEntry(key, value, "TStringList: duplicate string"); }

  // Returns true with the position of a match. On a miss in a sorted list, index is the place to
  // insert, or -1 when the key belongs at the end; in an unsorted list a miss gives -1.
  bool Find(const Str& key, int32_t& index) const {
    std::unique_ptr<SortArray> probe;
    // The probe is prepared from the same descriptors as the entries, so stored and sought keys
    // compare in the same form.
    if (!sortDescs.empty()) probe = SortArray::Build(key, sortDescs);
    index = -1;
    if (sorted) {
      int32_t lo = 0;
      int32_t hi = Count();
      while (hi > lo) {
        const int32_t half = (hi - lo) / 2;
        const int32_t at = lo + half;
        const int c = CompareEntryToKey(entries_[at], key, probe.get());
        if (c == 0) {
          index = at;
          return true;
        }
        if (c < 0) {
          // Keeps the entry at lo in range although it was just tested. With B, D, F and the key
          // E, the steps test D, F and D again, then stop with index 2, the place before F.
          lo = at;
        } else {
          hi = at;
          index = at;
        }
        // With one entry left the range can no longer shrink when that entry is smaller, so the
        // loop would not end without this.
        if (half == 0) break;
      }
      return false;
    }
    for (int32_t i = 0; i < Count(); ++i) {
      if (CompareEntryToKey(entries_[i], key, probe.get()) == 0) {
        index = i;
        return true;
      }
    }
    return false;
  }

  // The index must lie between 0 and Count(). The order is not checked and modified is not set;
  // AddEntry takes care of both.
  void InsertAt(int32_t index, const Str& key, const T& value) {
    Pair pair(key, value, &sortOpts);
    pair.SetSortArray(sortDescs);
    entries_.insert(entries_.begin() + index, std::move(pair));
  }

  // Entries that compare equal end up in no particular order, because std::sort is not stable.
  // Duplicates already in the list stay.
  void Sort() {
    // Entries share these options by pointer, so the reset acts on all of them before the
    // comparison starts; directions in descriptors still hold.
    sortOpts.direction = 1;
    std::sort(entries_.begin(), entries_.end(), [](const Pair& a, const Pair& b) { return a.Compare(b) < 0; });
    sorted = true;
    modified = true;
  }

  // Lines split at LF, one CR before each LF dropped; no empty last line.
  void SetText(const Str& text)
    requires std::is_same_v<T, void*>
  {
    entries_.clear();
    sorted = false;
    const int32_t n = Length(text);
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (UnitAt(text, i) != '\n') continue;
      int32_t end = i;
      if (end > start && UnitAt(text, end - 1) == '\r') --end;
      // An empty line inside the text is kept: "a", CR, LF, LF, "b" gives "a", "" and "b".
      Add(Ops::Sub(text, start, end - start));
      start = i + 1;
    }
    if (start < n) {
      // The rest after the last LF also loses one closing CR, and adds nothing if only that CR was
      // there.
      int32_t end = n;
      if (UnitAt(text, end - 1) == '\r') --end;
      if (end > start) Add(Ops::Sub(text, start, end - start));
    }
  }

  // Appends a descriptor (owned from now on) and rebuilds every entry's sort key.
  void AddSortDesc(std::unique_ptr<Desc> desc) {
    // The entries keep their places, so a sorted list needs Sort() before the next Find or Add.
    sortDescs.push_back(std::move(desc));
    for (Pair& p : entries_) p.SetSortArray(sortDescs);
  }

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  Pair& operator[](int32_t i) { return entries_[i]; }
  const Pair& operator[](int32_t i) const { return entries_[i]; }
  void Clear() {
    entries_.clear();
    modified = true;
  }
  // The index must name an existing entry. Removing one leaves the order of the others intact, so
  // sorted stays valid.
  void Delete(int32_t index) {
    entries_.erase(entries_.begin() + index);
    modified = true;
  }

  bool sorted = false;
  // Consulted only while the list is sorted; an unsorted list takes every key.
  int32_t duplicates = kDupIgnore;
  TSortOpts sortOpts;
  std::vector<std::unique_ptr<Desc>> sortDescs;
  // Set by Add, Sort, Clear and Delete and carried along by copy and move; the list itself does
  // not reset it.
  bool modified = false;

private:
  static int32_t Length(const Str& s) {
    if constexpr (std::is_same_v<Str, std::string>)
      return static_cast<int32_t>(s.size());
    else
      return s.length();
  }
  static char32_t UnitAt(const Str& s, int32_t i) {
    if constexpr (std::is_same_v<Str, std::string>)
      return static_cast<unsigned char>(s[i]);
    else
      return s.charAt(i);
  }

  // The entry is the left operand, so a negative result sends the bisection to the right.
  int CompareEntryToKey(const Pair& entry, const Str& key, const SortArray* probe) const {
    if (entry.sortKey && probe) return entry.sortKey->Compare(*probe);
    return Pair::CompareByOptions(entry.options, entry.key, key);
  }

  // Returns false only for a duplicate dropped under kDupIgnore; kDupError throws before anything
  // is inserted. The list counts as modified in either case.
  bool AddEntry(const Str& key, const T& value, const char* duplicateMessage) {
    modified = true;
    int32_t index = -1;
    if (sorted) {
      if (Find(key, index)) {
        if (duplicates == kDupAccept) {
          InsertAt(index, key, value);
          return true;
        }
        if (duplicates == kDupError) throw list_error(icu::UnicodeString(duplicateMessage, -1, US_INV));
        return false;
      }
      // An index of -1 after a miss means that no tested entry was greater, so the key goes to the
      // end.
      InsertAt(index < 0 ? Count() : index, key, value);
      return true;
    }
    InsertAt(Count(), key, value);
    return true;
  }

  void Repoint(const std::vector<std::unique_ptr<Desc>>& fromDescs) {
    for (Pair& p : entries_) {
      p.options = &sortOpts;
      if (p.sortKey) p.sortKey->Repoint(fromDescs, sortDescs);
    }
  }

  // Clones the descriptors as well, so the two lists share nothing that either of them owns.
  void CopyFrom(const TBasicStringList& other) {
    std::vector<std::unique_ptr<Desc>> descs;
    for (const auto& d : other.sortDescs) descs.push_back(std::make_unique<Desc>(*d));
    entries_ = other.entries_;
    sortDescs = std::move(descs);
    sorted = other.sorted;
    duplicates = other.duplicates;
    sortOpts.ignoreCase = other.sortOpts.ignoreCase;
    sortOpts.direction = other.sortOpts.direction;
    modified = other.modified;
    // Comes last, because it needs the source's descriptors to recognise the old addresses and
    // this list's clones to replace them.
    Repoint(other.sortDescs);
  }

  void MoveFrom(TBasicStringList&& other) {
    entries_ = std::move(other.entries_);
    sortDescs = std::move(other.sortDescs);  // the descriptors keep their addresses
    sorted = other.sorted;
    duplicates = other.duplicates;
    sortOpts.ignoreCase = other.sortOpts.ignoreCase;
    sortOpts.direction = other.sortOpts.direction;
    modified = other.modified;
    // Only the options pointers need correcting, because sortOpts is a member of each list and
    // does not move with the entries.
    for (Pair& p : entries_) p.options = &sortOpts;
    other.entries_.clear();
    other.sortDescs.clear();
  }

  std::vector<Pair> entries_;
};

template <class T>
using TUWStringList = TBasicStringList<TUWStringOps, T>;
template <class T>
using TStringList = TBasicStringList<TStdStringOps, T>;

using TUWSortDesc = TBasicSortDesc<TUWStringOps>;
using TUWSortElem = TBasicSortElem<TUWStringOps>;
using TUWSortArray = TBasicSortArray<TUWStringOps>;
using TSortDesc = TBasicSortDesc<TStdStringOps>;
using TSortElem = TBasicSortElem<TStdStringOps>;
using TSortArray = TBasicSortArray<TStdStringOps>;

}  // namespace qvt
