/*
 * Keeps a record as text fields whose names ignore case: entries lie in a vector in the order they
 * were added, and an open-addressed slot index, probed by a hash of the folded name, finds them.
 * Typed access, comma-text rows, ini sections, JSON, XML and database rows all work on this one
 * text store. An empty value is not stored but removes the field, so a missing and an empty field
 * read the same. SetField reports changes to FonDataChange; SetFieldInternal, RemoveField and
 * Clear do not. Import values pass through MapImportValue before they are stored.
 */
#include "core/dataset.h"

#include "core/dates.h"
#include "core/hashtable.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/textdetail.h"
#include "core/xmlescape.h"

#include <unicode/uchar.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>
#include <random>

namespace qv {

// One shared set of service pointers, built on first use. A pointer may be unset, so the code
// below tests each one before using it and has a fallback.
TCoreServices& CoreServices()
{
    static TCoreServices services;
    return services;
}

// Writes only to the default record: "X" and ".X" both set X there, while a name with another
// record in front, such as "GUEST.X", is ignored.
void IQVMainForm::SetFieldValue(const std::string& fieldname, TGenericDataSet* defaultdataset,
                                const std::string& value)
{
    size_t dot = fieldname.find('.');
    if (!defaultdataset || (dot != std::string::npos && dot > 0))
        return;
    defaultdataset->SetField(dot == 0 ? fieldname.substr(1) : fieldname, value);
}

namespace {

// ---- Field names: compared without regard to case -------------------------------

bool IsAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Touches ASCII letters only and does not depend on the locale, so the bytes of a UTF-8 sequence
// pass through unchanged.
inline char LowerAZ(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// Simple (one-to-one) case folding: "Köln" and "KÖLN" are one name, "ß" stays itself.
std::string FoldName(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp = 0;
        if (!NextCodePoint(s, i, cp)) {
            r += s[i++]; // a broken byte stays itself and matches only itself
            continue;
        }
        text_detail::AppendUtf8(r, uint32_t(u_foldCase(UChar32(cp), U_FOLD_CASE_DEFAULT)));
    }
    return r;
}

// An FNV-1a hash over the case-folded name. Names that NamesEqual calls equal must hash alike, or
// Find would miss them, so any change to the folding has to be made in both functions.
uint32_t NameHash(std::string_view s)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        if (c >= 0x80) {
            // The first non-ASCII byte discards the work so far and hashes the fully folded name
            // from the start. Pure ASCII names, which never get here, need no temporary string.
            h = 2166136261u;
            for (unsigned char f : FoldName(s))
                h = (h ^ f) * 16777619u;
            return h;
        }
        h = (h ^ static_cast<unsigned char>(LowerAZ(char(c)))) * 16777619u;
    }
    return h;
}

// Tries a byte comparison with ASCII folding first and falls back to full folding only when a
// non-ASCII name is involved.
bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() == b.size()) {
        size_t i = 0;
        while (i < a.size() && LowerAZ(a[i]) == LowerAZ(b[i]))
            ++i;
        if (i == a.size())
            return true;
    }
    // Different lengths do not settle it for non-ASCII names: the Kelvin sign takes three bytes
    // and folds to the one-byte "k".
    if (IsAscii(a) && IsAscii(b))
        return false;
    return FoldName(a) == FoldName(b);
}

// The prefix comes first and the text second. The text is cut at the prefix's byte length, and an
// empty prefix matches everything.
bool StartsText(std::string_view prefix, std::string_view s)
{
    return s.size() >= prefix.size() && NamesEqual(s.substr(0, prefix.size()), prefix);
}

// ---- XML names and text ---------------------------------------------------------

// XML 1.0 NameStartChar and NameChar, without ":" (no namespace prefix is declared).
bool IsNameStartChar(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Refuses an empty name, broken UTF-8 and a wrong first character: "A2" is a name, "2A" is not,
// since a digit may only follow.
bool IsXmlName(std::string_view name)
{
    if (name.empty())
        return false;
    size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        uint32_t cp = 0;
        if (!NextCodePoint(name, i, cp))
            return false;
        if (first ? !IsNameStartChar(cp) : !IsNameChar(cp))
            return false;
        first = false;
    }
    return true;
}

// The stamps of creation and change, which writexml leaves out of its output.
bool IsSystemField(std::string_view name)
{
    return NamesEqual(name, "Ts_modif") || NamesEqual(name, "Ts_create") || NamesEqual(name, "Modified_by") ||
           NamesEqual(name, "Created_by");
}

// ---- Services ---------------------------------------------------------------------

// The main window's field resolver; without a main window a plain name is read from
// the default record and a name of another record is not found.
void ResolveField(const std::string& name, const TGenericDataSet* defaultdataset, std::string& value, bool& found)
{
    value.clear();
    found = false;
    if (IQVMainForm* mf = CoreServices().MainForm) {
        mf->GetFieldValue(name, defaultdataset, value, found);
        return;
    }
    // A dot at the very start means the default record, so ".X" reads X; a dot further in names
    // another record, which only the main window can resolve.
    size_t dot = name.find('.');
    if (dot != std::string::npos && dot > 0)
        return;
    if (defaultdataset)
        value = defaultdataset->GetField(dot == 0 ? name.substr(1) : name, found);
}

// Without a name analysis the whole text becomes the last name and the first name stays empty.
void SplitFullName(const std::string& full, std::string& first, std::string& last)
{
    first.clear();
    last.clear();
    if (INameAnalysis* na = CoreServices().NameAnalysis)
        na->SplitName(full, first, last);
    else
        last = full;
}

// Only texts that begin with "/Date(" are converted, and only when a REST service is set;
// everything else is returned unchanged.
std::string ODataDateText(const std::string& text)
{
    if (text.rfind("/Date(", 0) != 0)
        return text;
    if (IRESTServices* rest = CoreServices().REST)
        return rest->ODataDateToDisplayText(text);
    return text;
}

bool IsTextKind(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftMemo ||
           t == TFieldType::ftWideMemo;
}

bool IsIntegerKind(TFieldType t)
{
    return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftWord ||
           t == TFieldType::ftLargeint;
}

std::string JsonMemberText(const nlohmann::ordered_json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    // Unsigned is tested first because the library's is_number_integer is also true for unsigned
    // numbers, and those above the int64_t range would change value there.
    if (v.is_number_unsigned())
        return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer())
        return std::to_string(v.get<int64_t>());
    return v.dump();
}

} // namespace

// ---- GUIDs ------------------------------------------------------------------------

TGUID TGUID::FromBytes(const uint8_t* b)
{
    // The first three parts are stored low byte first, the last eight bytes as they are: bytes 01
    // 02 03 04 give D1 = 0x04030201. The caller must supply 16 bytes; ToBytes is the exact
    // reverse.
    TGUID g;
    g.D1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    g.D2 = uint16_t(b[4] | b[5] << 8);
    g.D3 = uint16_t(b[6] | b[7] << 8);
    std::memcpy(g.D4, b + 8, 8);
    return g;
}

void TGUID::ToBytes(uint8_t* b) const
{
    b[0] = uint8_t(D1);
    b[1] = uint8_t(D1 >> 8);
    b[2] = uint8_t(D1 >> 16);
    b[3] = uint8_t(D1 >> 24);
    b[4] = uint8_t(D2);
    b[5] = uint8_t(D2 >> 8);
    b[6] = uint8_t(D3);
    b[7] = uint8_t(D3 >> 8);
    std::memcpy(b + 8, D4, 8);
}

// The key is drawn once per process and then stays fixed, as hash tables built on it require. It
// differs between runs, so no hash made with it may be stored or sent elsewhere.
uint64_t GUIDHashKey()
{
    static const uint64_t key = [] {
        try {
            std::random_device rd;
            return (uint64_t(rd()) << 32) ^ rd();
        } catch (const std::exception&) {
            // No entropy source: the clock and where this process's stack lies still
            // differ from run to run; the hashes calling this cannot throw.
            int here = 0;
            return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (uint64_t(reinterpret_cast<uintptr_t>(&here)) << 16);
        }
    }();
    return key;
}

// With ignoreAsciiCase only A to Z are folded; other bytes count as they are, so the comparison
// used beside this hash must not treat more texts as equal than that.
size_t SecretTextHash(std::string_view text, bool ignoreAsciiCase)
{
    // Eight bytes at a time through the keyed mix: which states two texts reach depends
    // on the key from the first block on.
    using THash = std::hash<TGUID>;
    const uint64_t key = GUIDHashKey();
    // The length goes in at the start because the last block is padded with zeros: "A" and "A"
    // followed by a zero byte fill the same word and differ only here.
    uint64_t h = THash::Mix(key ^ (uint64_t(text.size()) * 0x9E3779B97F4A7C15ull));
    uint64_t word = 0;
    size_t filled = 0;
    for (char c : text) {
        uint8_t b = uint8_t(c);
        if (ignoreAsciiCase && b >= 'A' && b <= 'Z')
            b = uint8_t(b - 'A' + 'a');
        // Bytes fill the word from the low end. After the eighth the word is mixed in and started
        // anew; a shorter rest is mixed in by the return below.
        word |= uint64_t(b) << (8 * filled);
        if (++filled == 8) {
            h = THash::Mix(h ^ word);
            word = 0;
            filled = 0;
        }
    }
    return size_t(THash::Mix(h ^ word ^ (key >> 7)));
}

TGUID TGUID::NewGUID()
{
    // Each thread owns its generator, so no lock is needed, and it is seeded from the system's
    // random source once, on the thread's first call.
    static thread_local std::mt19937_64 rng([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }());
    uint8_t b[16];
    uint64_t a = rng(), c = rng();
    std::memcpy(b, &a, 8);
    std::memcpy(b + 8, &c, 8);
    TGUID g = FromBytes(b);
    g.D3 = uint16_t((g.D3 & 0x0FFF) | 0x4000); // version 4
    // The two top bits become 10, the standard variant, so this byte lies in 0x80 to 0xBF: 0xFF
    // becomes 0xBF.
    g.D4[0] = uint8_t((g.D4[0] & 0x3F) | 0x80);
    return g.IsEmpty() ? NewGUID() : g;
}

namespace {

std::string GuidDigits(const TGUID& g, bool upper)
{
    // By hand: the C library's formatting was a third of the work of moving thousands of
    // guests, each named to the service by its GUID.
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The string starts as 36 hyphens and only the digits are written over them; each ++at below
    // steps past a hyphen that stays.
    std::string s(36, '-');
    size_t at = 0;
    // Writes the lowest digit last by walking backwards, which keeps leading zeros: 0x1F with four
    // digits becomes "001F".
    const auto put = [&](uint32_t v, size_t digits) {
        for (size_t i = digits; i-- > 0; v >>= 4)
            s[at + i] = hex[v & 15];
        at += digits;
    };
    put(g.D1, 8);
    ++at;
    put(g.D2, 4);
    ++at;
    put(g.D3, 4);
    ++at;
    put(g.D4[0], 2);
    put(g.D4[1], 2);
    ++at;
    for (size_t i = 2; i < 8; ++i)
        put(g.D4[i], 2);
    return s;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 8-4-4-4-12 hex digits joined by hyphens.
bool IsGuidDigits(std::string_view s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s[i] != '-' : !IsHex(s[i]))
            return false;
    }
    return true;
}

// The caller must have checked that the text is hex and short enough for 64 bits. Setting bit 0x20
// turns capitals into small letters, so "1F" is 1 * 16 + 15 = 31.
uint64_t HexValue(std::string_view s)
{
    uint64_t v = 0;
    for (char c : s)
        v = v * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

} // namespace

std::string GUIDToString(const TGUID& guid) { return "{" + GuidDigits(guid, true) + "}"; }

// Accepts exactly 38 characters with braces and leaves guid untouched when it fails. The offsets
// 0, 9, 14, 19 and 24 are the starts of the five groups after the opening brace.
bool TryBracedTextToGUID(std::string_view text, TGUID& guid)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || !IsGuidDigits(text.substr(1, 36)))
        return false;
    std::string_view d = text.substr(1, 36);
    guid.D1 = uint32_t(HexValue(d.substr(0, 8)));
    guid.D2 = uint16_t(HexValue(d.substr(9, 4)));
    guid.D3 = uint16_t(HexValue(d.substr(14, 4)));
    guid.D4[0] = uint8_t(HexValue(d.substr(19, 2)));
    guid.D4[1] = uint8_t(HexValue(d.substr(21, 2)));
    for (int i = 0; i < 6; ++i)
        guid.D4[2 + i] = uint8_t(HexValue(d.substr(24 + size_t(i) * 2, 2)));
    return true;
}

// Embeds a number in a GUID so that numeric and GUID ids share one form. The number appears
// byte-swapped in D1, its low half swapped in D2, and plainly in the last four bytes: 258 (0x0102)
// gives 02010000-0201-0000-0000-000000000102. Ids already stored depend on this layout.
TGUID IntToGUID(int32_t id)
{
    // -1 is treated like 0, so both give the same GUID.
    if (id == -1)
        id = 0;
    uint32_t n = uint32_t(id);
    TGUID g;
    g.D1 = __builtin_bswap32(n);
    g.D2 = uint16_t(((n & 0xFF) << 8) | ((n >> 8) & 0xFF));
    g.D3 = 0;
    g.D4[4] = uint8_t(n >> 24);
    g.D4[5] = uint8_t(n >> 16);
    g.D4[6] = uint8_t(n >> 8);
    g.D4[7] = uint8_t(n);
    return g;
}

// Reads a GUID with or without braces; whatever does not parse as one is taken as a number and
// goes through IntToGUID.
TGUID TextToGUID(std::string_view text)
{
    TGUID g;
    if (!text.empty() && text.front() == '{') {
        if (TryBracedTextToGUID(text, g))
            return g;
    } else if (text.size() == 36) {
        if (TryBracedTextToGUID("{" + std::string(text) + "}", g))
            return g;
    }
    return IntToGUID(TextToInt(text));
}

std::string IntToGUIDString(int32_t id) { return GUIDToIDString(IntToGUID(id)); }
// Brings braced, plain and numeric ids to one spelling, lower case without braces, so that they
// can be compared as text.
std::string NormalizeGUIDString(std::string_view text) { return GUIDToIDString(TextToGUID(text)); }
std::string GUIDToIDString(const TGUID& guid) { return GuidDigits(guid, false); }

// Accepts both GUID spellings but, unlike TextToGUID, no plain numbers.
bool IsGUIDText(std::string_view text)
{
    if (text.size() == 38)
        return text.front() == '{' && text.back() == '}' && IsGuidDigits(text.substr(1, 36));
    return IsGuidDigits(text);
}

// ---- The field store ----------------------------------------------------------------

TGenericDataSet::TGenericDataSet() = default;
TGenericDataSet::~TGenericDataSet() = default;

// Returns the index into FEntries, or -1. The index holds only until the next change, because an
// erase may compact the entries.
int32_t TGenericDataSet::Find(std::string_view name, uint32_t hash) const
{
    if (FSlots.empty())
        return -1;
    size_t mask = FSlots.size() - 1;
    // Linear probing that ends at the first free slot. It relies on the table never being full,
    // which the load limit in Store ensures, and on a power-of-two size for the mask.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        int32_t s = FSlots[i];
        if (s < 0)
            return -1;
        const TEntry& e = FEntries[size_t(s)];
        // Comparing the stored hashes first spares the name comparison for nearly every entry that
        // merely shares the probe chain.
        if (e.Hash == hash && NamesEqual(e.Name, name))
            return s;
    }
}

// Makes room for one more live field and rebuilds the index from the stored hashes. Entries keep
// their positions, so only the slots change.
void TGenericDataSet::Grow()
{
    size_t want = 16;
    // The size doubles until the new field fits under three quarters with some slack. With 12 live
    // fields, 16 * 3 = 48 is below 13 * 4 + 4 = 56, so 32 slots are taken.
    while (want * 3 < (size_t(FLive) + 1) * 4 + 4)
        want *= 2;
    if (want <= FSlots.size() && !FSlots.empty())
        return;
    FSlots.assign(want, -1);
    size_t mask = want - 1;
    for (size_t k = 0; k < FEntries.size(); ++k) {
        if (!FEntries[k].Live)
            continue;
        size_t i = FEntries[k].Hash & mask;
        while (FSlots[i] >= 0)
            i = (i + 1) & mask;
        FSlots[i] = int32_t(k);
    }
}

// Drops the dead entries while keeping the order of the live ones. Their positions shift, so the
// slots are emptied first, which forces Grow to build the index anew.
void TGenericDataSet::Compact()
{
    std::vector<TEntry> live;
    live.reserve(FLive);
    for (auto& e : FEntries)
        if (e.Live)
            live.push_back(std::move(e));
    FEntries = std::move(live);
    FSlots.clear();
    Grow();
}

// The one place where fields are added or overwritten. The caller passes the result of Find and
// the name's hash; at is -1 for a new field. An overwritten field keeps its place in the order.
void TGenericDataSet::Store(const std::string& fieldname, const std::string& value, int32_t at, uint32_t hash)
{
    if (value.empty()) {
        if (at >= 0)
            EraseAt(at);
        return;
    }
    if (at >= 0) {
        TEntry& e = FEntries[size_t(at)];
        e.Value = value;
        if (e.Name != fieldname)
            e.Name = fieldname; // the name as last written
        written();
        return;
    }
    // Keeps the index at most three quarters full: in 16 slots the 13th field triggers growth, as
    // 52 > 48. An empty index (0 slots) always grows here, before the mask is taken from its size.
    if ((size_t(FLive) + 1) * 4 > FSlots.size() * 3)
        Grow();
    FEntries.push_back(TEntry{fieldname, value, hash, true});
    ++FLive;
    size_t mask = FSlots.size() - 1;
    size_t i = hash & mask;
    while (FSlots[i] >= 0)
        i = (i + 1) & mask;
    FSlots[i] = int32_t(FEntries.size() - 1);
    written();
}

// The index must belong to a live entry, or the search for its slot would not end. The slot is
// freed first, then the entry is marked dead; its place in the vector stays until a later
// clean-up.
void TGenericDataSet::EraseAt(int32_t index)
{
    size_t mask = FSlots.size() - 1;
    size_t i = FEntries[size_t(index)].Hash & mask;
    while (FSlots[i] != index)
        i = (i + 1) & mask;
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    for (size_t j = (i + 1) & mask; FSlots[j] >= 0; j = (j + 1) & mask) {
        // An entry may stay if its home slot lies after the gap i and up to its own slot j,
        // counted around the table's end. With i = 5 and j = 7, home 6 stays, but home 5 must move
        // into the gap or a probe from 5 would stop there.
        size_t home = FEntries[size_t(FSlots[j])].Hash & mask;
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!stays) {
            FSlots[i] = FSlots[j];
            i = j;
        }
    }
    FSlots[i] = -1;
    TEntry& e = FEntries[size_t(index)];
    e.Live = false;
    // Swapping with an empty string releases the memory, which clear() need not do; the dead entry
    // may remain for some time.
    std::string().swap(e.Name);
    std::string().swap(e.Value);
    --FLive;
    size_t dead = FEntries.size() - FLive;
    // With no live field left the slots are all free already, so the entries can simply go.
    // Otherwise compaction waits for more than 16 dead entries that also outnumber the live ones,
    // which spreads its cost over many erases.
    if (FLive == 0) {
        FEntries.clear();
    } else if (dead > 16 && dead > FLive) {
        Compact();
    }
    written();
}

// Returns copies in the order the fields were added, so a caller may change the record while it
// walks the list. A field removed and set again moves to the end.
std::vector<std::string> TGenericDataSet::GetFieldList() const
{
    std::vector<std::string> names;
    names.reserve(FLive);
    for (const auto& e : FEntries)
        if (e.Live)
            names.push_back(e.Name);
    return names;
}

std::string TGenericDataSet::GetField(const std::string& fieldname) const
{
    int32_t i = Find(fieldname, NameHash(fieldname));
    return i < 0 ? std::string() : FEntries[size_t(i)].Value;
}

std::string TGenericDataSet::GetField(const std::string& fieldname, bool& bfound) const
{
    int32_t i = Find(fieldname, NameHash(fieldname));
    bfound = i >= 0;
    return i < 0 ? std::string() : FEntries[size_t(i)].Value;
}

// Because empty values are not stored, a field that was set to an empty text also yields Default.
std::string TGenericDataSet::GetField(const std::string& fieldname, const std::string& Default) const
{
    int32_t i = Find(fieldname, NameHash(fieldname));
    return i < 0 ? Default : FEntries[size_t(i)].Value;
}

// Returns whether the value changed. Writing the same value again does nothing at all: the handler
// is not called, and a different spelling of the name is not taken over.
bool TGenericDataSet::SetField(const std::string& fieldname, const std::string& value)
{
    uint32_t h = NameHash(fieldname);
    int32_t i = Find(fieldname, h);
    if (i < 0 ? value.empty() : FEntries[size_t(i)].Value == value)
        return false;
    if (!FonDataChange) {
        Store(fieldname, value, i, h);
        return true;
    }
    // The old value must be copied before Store, which overwrites or erases it. The handler runs
    // after the store, so it already reads the new value.
    std::string old = i < 0 ? std::string() : FEntries[size_t(i)].Value;
    Store(fieldname, value, i, h);
    TDataChangeEvent handler = FonDataChange; // the handler may replace itself
    handler(fieldname, old, value);
    return true;
}

// Import of one column: NAME is split into FIRSTNAME and SURNAME, and other values are translated
// by MapImportValue. The result is true even when nothing changed, unlike that of SetField.
bool TGenericDataSet::SetField_Import(const std::string& fieldname, const std::string& value)
{
    if (SameAsciiNoCase(fieldname, "NAME")) {
        std::string first, last;
        SplitFullName(value, first, last);
        SetField("FIRSTNAME", first);
        SetField("SURNAME", last);
        return true;
    }
    SetField(fieldname, MapImportValue(fieldname, value));
    return true;
}

// Stores without calling FonDataChange and without comparing against the present value, so a new
// spelling of the name is taken over too.
void TGenericDataSet::SetFieldInternal(const std::string& fieldname, const std::string& value)
{
    uint32_t h = NameHash(fieldname);
    Store(fieldname, value, Find(fieldname, h), h);
}

// The Dset variants here and below differ from the plain ones only in translating the data set's
// column name into the record's field name first.
bool TGenericDataSet::SetDsetField(const std::string& fieldname, const std::string& value)
{
    return SetField(DsetNameToFieldName(fieldname), value);
}

std::string TGenericDataSet::GetDsetField(const std::string& fieldname) const
{
    return GetField(DsetNameToFieldName(fieldname));
}

std::string TGenericDataSet::GetDsetField(const std::string& fieldname, bool& bfound) const
{
    return GetField(DsetNameToFieldName(fieldname), bfound);
}

std::string TGenericDataSet::GetDsetField(const std::string& fieldname, const std::string& Default) const
{
    return GetField(DsetNameToFieldName(fieldname), Default);
}

// Default covers both a missing field and a text that cannot be read as a number.
int32_t TGenericDataSet::GetFieldAsInteger(const std::string& fieldname, int32_t Default) const
{
    bool found = false;
    std::string v = GetField(fieldname, found);
    if (!found)
        return Default;
    StripAfterLastDigit(v);
    return TextToIntDef(v, Default);
}

float TGenericDataSet::GetFieldAsFloat(const std::string& fieldname, float Default) const
{
    bool found = false;
    std::string v = GetField(fieldname, found);
    if (!found)
        return Default;
    StripAfterLastDigit(v);
    return TextToFloat(v, Default);
}

bool TGenericDataSet::GetFieldAsBoolean(const std::string& fieldname, bool Default) const
{
    bool found = false;
    std::string v = GetField(fieldname, found);
    return found ? TextToBool(v, Default) : Default;
}

// A missing field gives the empty GUID. Other texts follow TextToGUID, so a plain number works as
// well.
TGUID TGenericDataSet::GetFieldAsGuid(const std::string& fieldname) const
{
    bool found = false;
    std::string v = GetField(fieldname, found);
    return (!found || v.empty()) ? TGUID{} : TextToGUID(v);
}

void TGenericDataSet::Clear()
{
    FEntries.clear();
    FSlots.clear();
    FLive = 0;
    written();
}

void TGenericDataSet::Assign(const TGenericDataSet* dataset)
{
    // Assigning a record to itself must stop here, since the clearing below would destroy the
    // source. A null source leaves the record as it was.
    if (!dataset || dataset == this)
        return;
    FEntries.clear();
    FSlots.clear();
    FLive = 0;
    written();
    // The fields go through SetField, so a change handler hears of each one, with an empty old
    // value because the record has just been cleared. The handler is not called for the fields
    // that were cleared.
    for (const auto& name : dataset->GetFieldList())
        SetField(name, dataset->GetField(name));
}

// Merges the current row into the record without clearing it: fields the row does not have stay,
// and columns with an empty text remove theirs.
void TGenericDataSet::Assign(const TDBRecordSet* db)
{
    if (!db)
        return;
    for (int i = 0; i < db->FieldCount(); ++i) {
        std::string name = db->FieldName(i);
        TFieldType t = db->FieldType(i);
        if (IsIntegerKind(t)) {
            // The whole value: a large integer cut to 32 bits would be another number.
            SetField(name, std::to_string(db->AsLargeInt(i)));
        } else if (t == TFieldType::ftBoolean) {
            SetFieldAsBoolean(name, db->AsBoolean(i));
        } else if (t == TFieldType::ftBytes || t == TFieldType::ftVarBytes || t == TFieldType::ftBlob) {
            // Binary columns count only as GUIDs, that is with exactly 16 bytes; other lengths are
            // skipped and leave the field as it was.
            std::vector<uint8_t> bytes = db->AsBytes(i);
            if (bytes.size() == 16)
                SetFieldAsGuid(name, TGUID::FromBytes(bytes.data()));
        } else if (t == TFieldType::ftGuid) {
            std::vector<uint8_t> bytes = db->AsBytes(i);
            if (bytes.size() == 16)
                SetFieldAsGuid(name, TGUID::FromBytes(bytes.data()));
            else
                SetFieldAsGuid(name, TextToGUID(db->AsString(i)));
        } else if (t == TFieldType::ftWideString || t == TFieldType::ftWideMemo) {
            SetField(name, ODataDateText(db->AsString(i)));
        } else {
            SetField(name, db->AsString(i));
        }
    }
}

// Replaces the whole record. The clearing comes before the checks, so null or a value that is no
// object leaves the record empty. Members that are null, arrays or objects, apart from __metadata,
// leave no field.
void TGenericDataSet::AssignJSONObject(const nlohmann::ordered_json* jsonvalue)
{
    Clear();
    if (!jsonvalue || !jsonvalue->is_object())
        return;
    for (const auto& [key, v] : jsonvalue->items()) {
        if (key == "__metadata") {
            // Of the metadata only the entry's address is kept, and only when it is a text.
            if (v.is_object() && v.contains("uri") && v["uri"].is_string())
                SetDsetField("__resturi", v["uri"].get<std::string>());
        } else if (v.is_string()) {
            SetDsetField(key, ODataDateText(v.get<std::string>()));
        } else if (v.is_number()) {
            SetDsetField(key, JsonMemberText(v));
        } else if (v.is_boolean()) {
            SetDsetField(key, v.get<bool>() ? "1" : "0");
        }
    }
}

// Unlike AssignJSONObject, this keeps the present fields when json is null or no object.
void TGenericDataSet::Assign(const nlohmann::ordered_json* json)
{
    if (json && json->is_object())
        AssignJSONObject(json);
}

// Copies the source's fields over the present ones and keeps the rest. With a prefix, compared
// without regard to case, only the fields whose names start with it are taken.
void TGenericDataSet::UpdateFrom(const TGenericDataSet* dataset, const std::string& prefix)
{
    if (!dataset)
        return;
    for (const auto& name : dataset->GetFieldList())
        if (prefix.empty() || StartsText(prefix, name))
            SetField(name, dataset->GetField(name));
}

// Writes one element per line in field order. A null prefix means the full output and a non-null
// one the filtered output; the enclosing element is left to the caller.
void TGenericDataSet::WriteXmlLines(std::ostream& file, const std::string* prefix) const
{
    std::string line;
    for (const auto& e : FEntries) {
        // Names beginning with an underscore are internal to the record and stay out of both
        // outputs.
        if (!e.Live || e.Name.empty() || e.Name[0] == '_')
            continue;
        // The system stamps are left out of the full output only. The filter decides by prefix
        // alone, so it writes them when they match.
        if (prefix ? !StartsText(*prefix, e.Name) : IsSystemField(e.Name))
            continue;
        // Element names cannot be escaped as values can, so a bad name would spoil the whole
        // document. The field is logged and skipped, and the others are still written.
        if (!IsXmlName(e.Name)) {
            TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_INVALID_FIELDNAME",
                                             "Field \"%s\" not written to XML: not a valid element name"),
                                  e.Name));
            continue;
        }
        line.clear();
        line += '<';
        line += e.Name;
        line += '>';
        line += XMLEscapeText(e.Value);
        line += "</";
        line += e.Name;
        line += ">\n";
        file << line;
    }
}

void TGenericDataSet::writexml(std::ostream& file) const { WriteXmlLines(file, nullptr); }

void TGenericDataSet::writexmlFilter(std::ostream& file, const std::string& prefix) const
{
    WriteXmlLines(file, &prefix);
}

// Removes the field without telling FonDataChange; setting it to an empty text through SetField
// removes it and does tell.
void TGenericDataSet::RemoveField(const std::string& fieldname)
{
    int32_t i = Find(fieldname, NameHash(fieldname));
    if (i >= 0)
        EraseAt(i);
}

bool TGenericDataSet::ContainsField(const std::string& fieldname) const
{
    return Find(fieldname, NameHash(fieldname)) >= 0;
}

bool TGenericDataSet::IsEmpty() const { return FLive == 0; }
int TGenericDataSet::FieldCount() const { return int(FLive); }

void TGenericDataSet::SetFieldAsInteger(const std::string& fieldname, int32_t value)
{
    SetField(fieldname, std::to_string(value));
}

void TGenericDataSet::SetFieldAsBoolean(const std::string& fieldname, bool value)
{
    SetField(fieldname, value ? "1" : "0");
}

void TGenericDataSet::SetFieldAsDateTime(const std::string& fieldname, TDateTime value)
{
    SetField(fieldname, DateTimeToISO8601Text(value) + "Z");
}

void TGenericDataSet::SetFieldAsGuid(const std::string& fieldname, const TGUID& guid)
{
    SetField(fieldname, GUIDToIDString(guid));
}

// A missing field gives 0, which is also the value of day zero, so a caller who must tell them
// apart has to ask ContainsField.
TDateTime TGenericDataSet::GetFieldAsDate(const std::string& fieldname) const
{
    bool found = false;
    std::string v = GetField(fieldname, found);
    return found ? TextToDate(v) : 0;
}

TDateTime TGenericDataSet::GetFieldAsTime(const std::string& fieldname) const
{
    bool found = false;
    std::string v = GetField(fieldname, found);
    return found ? TextToTime(v) : 0;
}

bool TGenericDataSet::GetDsetFieldAsBoolean(const std::string& fieldname, bool Default) const
{
    return GetFieldAsBoolean(DsetNameToFieldName(fieldname), Default);
}

TDateTime TGenericDataSet::GetDsetFieldAsDate(const std::string& fieldname) const
{
    return GetFieldAsDate(DsetNameToFieldName(fieldname));
}

float TGenericDataSet::GetDsetFieldAsFloat(const std::string& fieldname, float Default) const
{
    return GetFieldAsFloat(DsetNameToFieldName(fieldname), Default);
}

TGUID TGenericDataSet::GetDsetFieldAsGUID(const std::string& fieldname) const
{
    return GetFieldAsGuid(DsetNameToFieldName(fieldname));
}

int32_t TGenericDataSet::GetDsetFieldAsInteger(const std::string& fieldname, int32_t Default) const
{
    return GetFieldAsInteger(DsetNameToFieldName(fieldname), Default);
}

TDateTime TGenericDataSet::GetDsetFieldAsTIme(const std::string& fieldname) const
{
    return GetFieldAsTime(DsetNameToFieldName(fieldname));
}

// Texts and integers are returned as stored, with no quoting here. GUIDs become OData literals,
// and other types give an empty text.
std::string TGenericDataSet::GetFieldAsREST(const std::string& name, TFieldType fieldtype) const
{
    if (IsTextKind(fieldtype) || IsIntegerKind(fieldtype))
        return GetField(name);
    if (fieldtype == TFieldType::ftGuid) {
        TGUID g = GetFieldAsGuid(name);
        if (IRESTServices* rest = CoreServices().REST)
            return rest->GUIDToODataLiteral(g);
        // The form used without a REST service: null for the empty GUID, otherwise the digits in
        // guid'...'.
        return g.IsEmpty() ? "null" : "guid'" + GUIDToIDString(g) + "'";
    }
    return {};
}

// GUIDs come back as 16 bytes in the order of ToBytes, even when the field is missing. Types that
// are neither text, integer nor GUID give the empty variant.
TFieldVariant TGenericDataSet::GetFieldAsVariant(const std::string& name, TFieldType fieldtype) const
{
    if (IsTextKind(fieldtype))
        return GetField(name);
    if (IsIntegerKind(fieldtype))
        return GetFieldAsInteger(name, 0);
    if (fieldtype == TFieldType::ftGuid) {
        std::vector<uint8_t> bytes(16);
        GetFieldAsGuid(name).ToBytes(bytes.data());
        return bytes;
    }
    return std::monostate{};
}

// Pairs names and values by position and stops at the shorter list: "A,B,C" with "1,2" sets A and
// B and leaves C alone. An empty value removes its field.
void TGenericDataSet::SetDataSet(const std::string& fieldnames, const std::string& data)
{
    std::vector<std::string> names = CommaTextToList(fieldnames), values = CommaTextToList(data);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        SetField(names[i], values[i]);
}

// Takes one line of an imported list, with columns naming the field for each position. Quoted
// cells may contain the separator.
void TGenericDataSet::SetDataSet(const std::string& guestdata, const std::vector<std::string>& columns, char colsep)
{
    std::vector<std::string> values;
    SplitDelimitedText(guestdata, values, '"', colsep);
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& col = columns[i];
        // A blank column name skips its cell, and a line that is too short leaves the remaining
        // fields untouched. The index still counts the skipped columns, so the later cells stay
        // aligned.
        if (TrimView(col).empty() || i >= values.size())
            continue;
        if (SameAsciiNoCase(col, "NAME")) {
            std::string first, last;
            SplitFullName(values[i], first, last);
            SetField("FIRSTNAME", first);
            SetField("SURNAME", last);
        } else {
            SetField(col, MapImportValue(col, values[i]));
        }
    }
}

// A missing field adds an empty item, so the positions match fieldnames and SetDataSet can read
// the result back.
std::string TGenericDataSet::GetDataSet(const std::string& fieldnames) const
{
    std::vector<std::string> values;
    for (const auto& name : CommaTextToList(fieldnames))
        values.push_back(GetField(name));
    return ListToCommaText(values);
}

// Two records get the same key when all the named fields are equal as text. The comparison
// includes case, and the order of fieldnames matters.
std::string TGenericDataSet::MakeKeyFromFields(const std::vector<std::string>& fieldnames) const
{
    return GetDataSet(ListToCommaText(fieldnames));
}

void TGenericDataSet::LoadDefaults(const std::string& dsetname)
{
    TUTF8IniFile defaults(GetInstallConfigPath("qvdefaults.ini"));
    LoadDefaults(defaults, dsetname);
}

// Defaults overwrite present values, and a line without "=" or with nothing after it removes the
// field.
void TGenericDataSet::LoadDefaults(const TCustomIniFile& defaults, const std::string& dsetname)
{
    std::vector<std::string> lines;
    defaults.ReadSectionValues(dsetname, lines);
    for (const auto& line : lines) {
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        // A trailing "$" marks a value to be translated and is not part of the field name: "X$=a"
        // sets X to the translation of a. A lone "$" stays a name.
        if (key.size() >= 2 && key.back() == '$') {
            key.pop_back();
            value = TranslateDataTextList(value);
        }
        SetField(key, value);
    }
}

namespace {

// The items field=key of the "Save Maps" entry of a section; a blank key is the field.
std::vector<std::pair<std::string, std::string>> SaveMap(const std::string& section)
{
    std::vector<std::pair<std::string, std::string>> map;
    IQVMainForm* mf = CoreServices().MainForm;
    const TCustomIniFile* config = mf ? mf->ProgramConfig() : nullptr;
    if (!config)
        return map;
    // An entry "A=B, C=" gives the pairs A to B and C to C; items without "=" or without a field
    // name are dropped. Without a main window or configuration the map is empty, and loading and
    // saving then do nothing.
    for (const auto& item : CommaTextToList(config->ReadString("Save Maps", section, ""))) {
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        std::string field(TrimView(std::string_view(item).substr(0, eq)));
        std::string key(TrimView(std::string_view(item).substr(eq + 1)));
        if (field.empty())
            continue;
        map.emplace_back(field, key.empty() ? field : key);
    }
    return map;
}

} // namespace

void TGenericDataSet::LoadMappedEntries(const TCustomIniFile& inifile, const std::string& section)
{
    static const std::string kNotSet = "<value not set>";
    for (const auto& [field, key] : SaveMap(section)) {
        // The marker tells a missing key from an empty one: a missing key leaves the field alone,
        // an empty one removes it.
        std::string v = inifile.ReadString(section, key, kNotSet);
        if (v != kNotSet)
            SetField(field, v);
    }
}

void TGenericDataSet::SaveMappedEntries(TCustomIniFile& inifile, const std::string& section) const
{
    for (const auto& [field, key] : SaveMap(section)) {
        bool found = false;
        std::string v = GetField(field, found);
        // A missing field is written as an empty entry, so that an older value does not survive in
        // the file.
        inifile.WriteString(section, key, found ? v : std::string());
    }
}

// The first character selects the form: "#" gives nothing, "$" translates the evaluated rest, "="
// calls a function, "@" reads a field, and any other text stands for itself.
std::string TGenericDataSet::Evaluate(const std::string& value) const
{
    if (value.empty() || value[0] == '#')
        return {};
    if (value[0] == '$') {
        // The rest is evaluated before the translation, so "$@X" translates the value of X. When
        // no translation exists, the evaluated text itself is returned.
        std::string t = Evaluate(value.substr(1));
        return GetUILText("DATA_TEXT", t, t);
    }
    if (value[0] == '=') {
        static const std::string kCount = "=count(", kConcat = "=concat(";
        if (StartsText(kCount, value)) {
            std::string x = value.substr(kCount.size());
            if (!x.empty() && x.back() == ')')
                x.pop_back();
            // These 11 characters name the present record, so they are removed and the field is
            // read with this record as the default.
            if (StartsText("EXPORTDATA.", x))
                x.erase(0, 11);
            std::string v;
            bool found = false;
            ResolveField(x, this, v, found);
            return std::to_string(CommaTextToList(v).size());
        }
        if (StartsText(kConcat, value)) {
            std::string inner = value.substr(kConcat.size());
            if (!inner.empty() && inner.back() == ')')
                inner.pop_back();
            size_t comma = inner.find(',');
            if (comma == std::string::npos)
                return "ERROR: " + value;
            return inner.substr(0, comma) + inner.substr(comma + 1);
        }
        return {};
    }
    if (value[0] == '@') {
        std::string name = value.substr(1);
        size_t open = name.find('[');
        // An index needs a name before "[" and a "]" at the very end. For "@LIST[2]" open is 4,
        // the index becomes "2" and the name "LIST".
        bool indexed = open != std::string::npos && open > 0 && name.back() == ']';
        std::string index;
        if (indexed) {
            index = name.substr(open + 1, name.size() - open - 2);
            name.resize(open);
        }
        std::string v;
        bool found = false;
        ResolveField(name, this, v, found);
        if (!indexed)
            return v;
        // The index is itself evaluated, so "@LIST[@POS]" takes the position from a field.
        // Positions count from 1: with "a,b,c" 2 gives "b", and 0, 4 or an unreadable index give
        // an empty text.
        int32_t pos = TextToIntDef(Evaluate(index), 0);
        std::vector<std::string> items = CommaTextToList(v);
        if (pos < 1 || size_t(pos) > items.size())
            return {};
        return items[size_t(pos) - 1];
    }
    return value;
}

// Only fields the service maps for s are included, under the service's property names. The two
// time stamps are left out, and without a REST service the object is empty.
nlohmann::ordered_json TGenericDataSet::GetJSONValue(const std::string& s) const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    IRESTServices* rest = CoreServices().REST;
    if (!rest)
        return j;
    for (const auto& e : FEntries) {
        if (!e.Live || NamesEqual(e.Name, "ts_modif") || NamesEqual(e.Name, "ts_create"))
            continue;
        std::string prop;
        if (rest->IsMapped(s, e.Name, prop))
            j[prop] = rest->GetMappedJsonValue(s, e.Name, e.Value);
    }
    return j;
}

// ---- Module routines --------------------------------------------------------------

TQVDatatype GetFieldDataType(const std::string& datasetname, const std::string& fieldname)
{
    // Asks the guest field list for the type; without that list, or for an unknown field, the type
    // is undefined.
    auto guestType = [](const std::string& name) {
        IGuestDatasetFields* fields = CoreServices().GuestDatasetFields;
        const TFieldItem* item = fields ? fields->GetField(name) : nullptr;
        return item ? item->Datatype() : TQVDatatype::qvUndefined;
    };
    if (datasetname == "GUESTDATA")
        return guestType(fieldname);
    if (datasetname == "SEATHISTORY") {
        // A seat history row carries guest fields behind these prefixes: "OLDSEAT.X" has the type
        // of the guest field X. Both the data set name and the prefixes must match in case.
        for (const char* prefix : {"GUEST.", "OLDSEAT.", "NEWSEAT."})
            if (fieldname.rfind(prefix, 0) == 0)
                return guestType(fieldname.substr(std::strlen(prefix)));
        if (NamesEqual(fieldname, "TIMESTAMP"))
            return TQVDatatype::qvDateTime;
        return TQVDatatype::qvString;
    }
    return TQVDatatype::qvUndefined;
}

namespace {

// Translates value through the list "IMP_IMPORTMAP_" + name; false when there is no list.
bool TranslateImport(const std::string& name, const std::string& value, std::string& result)
{
    IQVMainForm* mf = CoreServices().MainForm;
    if (!mf)
        return false;
    std::string list;
    bool found = false;
    mf->GetFieldValue("IMP_IMPORTMAP_" + name, mf->ImportData(), list, found);
    if (!found || list.empty())
        return false;
    for (const auto& item : CommaTextToList(list)) {
        size_t eq = item.find('=');
        // Items read shown=stored, compared without regard to case, and the first match wins: with
        // "yes=1,no=0" the value "YES" gives "1".
        if (eq != std::string::npos && NamesEqual(std::string_view(item).substr(0, eq), value)) {
            result = item.substr(eq + 1);
            break;
        }
    }
    // True means that a list exists, even if no item matched. In that case result is untouched, so
    // the caller must set it beforehand.
    return true;
}

} // namespace

namespace {

std::string ImpValueSet(IQVMainForm& mf, const std::string& name)
{
    std::string value;
    bool found = false;
    mf.GetFieldValue("VALUESET." + name, nullptr, value, found);
    return value;
}

// The code of a translated field's choice whose text (or the code itself) is text,
// without regard to case; empty when no choice of the field has it.
std::string ChoiceOfText(const std::string& field, std::string_view text)
{
    IQVMainForm* mf = CoreServices().MainForm;
    if (!mf)
        return {};
    // Each entry has the form field:valueset. For the entry of this field the codes of that value
    // set are tried in order, and the first whose code or translated text matches is returned.
    for (const std::string& entry : CommaTextToList(ImpValueSet(*mf, "GUEST_FIELD_CHOICES"))) {
        const size_t colon = entry.find(':');
        if (colon == std::string::npos || !NamesEqual(TrimView(std::string_view(entry).substr(0, colon)), field))
            continue;
        for (const std::string& code : CommaTextToList(ImpValueSet(*mf, entry.substr(colon + 1))))
            if (NamesEqual(code, text) || NamesEqual(GetUILTextMultiline("DATA_TEXT", code, code), text))
                return code;
    }
    return {};
}

// Dates and times as a guest list shows them ("yyyy-MM-dd HH:mm", "HH:mm") in the form
// the guest editor stores: a date-time at midnight as its date, a time on the day zero
// the time fields use. Anything else stays as it is.
std::string StoredDateOrTime(TQVDatatype type, std::string_view value)
{
    const bool time = type == TQVDatatype::qvTime;
    TDateTime v = 0;
    // A text that does not parse is returned unchanged, so values already in stored form or in
    // another notation are not lost.
    if (!(time ? TryClockText(value, v) : TryFixedDateText(value, true, v)))
        return std::string(value);
    int y = 0, m = 0, d = 0, h = 0, n = 0, sec = 0, ms = 0;
    DecodeDateTime(v, y, m, d, h, n, sec, ms);
    char buf[48];
    if (time)
        std::snprintf(buf, sizeof buf, "1899-12-30T%02d:%02d:%02d.000Z", h, n, sec);
    else if (h == 0 && n == 0 && sec == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, h, n, sec);
    return buf;
}

// What the program's own guest list shows, back in the stored form of the field's type.
std::string StoredImportValue(const std::string& fieldname, TQVDatatype type, const std::string& value)
{
    switch (type) {
    case TQVDatatype::qvStringTranslate: {
        // The code is stored rather than the shown text; a text that fits no choice is kept as it
        // came.
        std::string code = ChoiceOfText(fieldname, TrimView(value));
        return code.empty() ? value : code;
    }
    case TQVDatatype::qvBoolean:
        for (const auto& [key, stored] : {std::pair{"BOOL_TRUE", "1"}, {"BOOL_FALSE", "0"}}) {
            const std::string shown = GetUILTextMultiline("DATA_TEXT", key, "");
            // A missing translation reads as an empty text here and must not count as a match.
            if (!shown.empty() && NamesEqual(shown, TrimView(value)))
                return stored;
        }
        return value;
    case TQVDatatype::qvDateTime:
    case TQVDatatype::qvTime: return StoredDateOrTime(type, value);
    default: return value;
    }
}

} // namespace

// Translates in order of precedence: the field's own import list, then the list for its type, and
// last the program's own display texts.
std::string MapImportValue(const std::string& fieldname, const std::string& value)
{
    const TQVDatatype type = GetFieldDataType("GUESTDATA", fieldname);
    // A guest list shows "no" as an empty cell.
    if (type == TQVDatatype::qvBoolean && TrimView(value).empty())
        return "0";
    if (value.empty())
        return value;
    // TranslateImport writes only on a match, so an unmatched value stays as it is. The type's
    // list is asked only when the field has no list of its own, not when its own list lacks the
    // value.
    std::string result = value;
    bool listed = TranslateImport(fieldname, value, result);
    if (!listed) {
        const char* key = nullptr;
        switch (type) {
        case TQVDatatype::qvBoolean: key = "$BOOLEAN"; break;
        case TQVDatatype::qvAmount: key = "$AMOUNT"; break;
        case TQVDatatype::qvDate: key = "$DATE"; break;
        case TQVDatatype::qvInteger: key = "$INTEGER"; break;
        case TQVDatatype::qvFloat: key = "$FLOAT"; break;
        case TQVDatatype::qvDateTime: key = "$DATETIME"; break;
        case TQVDatatype::qvTime: key = "$TIME"; break;
        default: break;
        }
        if (key)
            TranslateImport(key, value, result);
    }
    // A value the lists did not name may still be one the program's own export wrote.
    return result == value ? StoredImportValue(fieldname, type, value) : result;
}

TFieldValueBuilder::TFieldValueBuilder(const std::string& fieldnames) : FFieldnames(CommaTextToList(fieldnames)) {}

// Joins the non-empty values of the named fields with line breaks, in the order of the names.
// Empty fields are skipped before the break is added, so no blank lines arise; a null record gives
// an empty text.
std::string TFieldValueBuilder::GetFormattedValue(const TGenericDataSet* obj) const
{
    std::string out;
    if (!obj)
        return out;
    for (const auto& name : FFieldnames) {
        std::string v = obj->GetField(name);
        if (v.empty())
            continue;
        if (!out.empty())
            out += "\r\n";
        out += v;
    }
    return out;
}

} // namespace qv
