/*
 * Holds a PDF document as trees of heap nodes that write themselves as text: a container owns its
 * children, and a TPDFRef gives a node its object number and its place in TPDFObjectList. A stream
 * runs its filters when its text is first asked for. To save memory, a finished object can be
 * frozen: its text goes to a pending buffer, which is packed into deflated batches, and its tree
 * is freed. WriteObjectAt then copies the frozen bytes or asks the live ref, noting the file
 * offset either way. ReleaseFrozenBytes belongs after the last write, while the offsets stay
 * readable.
 */
#include "output/pdfobjects.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "api/escapes.h"
#include "api/numbers.h"

namespace qvt {

namespace {

// Colour components as thousandths of full intensity, truncated.
std::string ComponentText(uint8_t c) { return FixedToStr(c * 1000 / 255, 3); }

// At least the bytes an object's text takes, without building it: reserving the file up front
// keeps a large file from being copied while it grows.
size_t TextSizeHint(TPDFBase* object) {
    if (!object) return 0;
    if (dynamic_cast<TPDFRef*>(object)) return 24;
    // Every byte may become #xx, and the slash comes on top: "A B" gets 11 while its text "/A#20B"
    // takes 6.
    if (auto* name = dynamic_cast<TPDFName*>(object)) return name->name.size() * 3 + 2;
    if (auto* string = dynamic_cast<TPDFString*>(object)) return string->bytes.size() * 4 + 2;
    if (auto* literal = dynamic_cast<TPDFLiteral*>(object)) return literal->text.size() * 4;
    if (auto* array = dynamic_cast<TPDFArray*>(object)) {
        size_t size = 4;
        for (TPDFBase* element : array->elements) size += TextSizeHint(element) + 1;
        return size;
    }
    if (auto* dictionary = dynamic_cast<TPDFDictionary*>(object)) {
        size_t size = 64;
        dictionary->entries.ForEach([&](TPDFName* const& key, TPDFBase* const& value) {
            size += TextSizeHint(key) + TextSizeHint(value) + 5;
        });
        // A stream is a dictionary too, so it is told apart only here, after its entries have been
        // counted.
        if (auto* stream = dynamic_cast<TPDFStream*>(object)) {
            // Deflating may grow data a little and ASCII85 by a quarter.
            const size_t data = stream->data.size();
            size += 64 + (stream->encoded ? data : data + data / 2 + 1024);
        }
        return size;
    }
    return 64;
}

}  // namespace

namespace {

// Appends what the stream inflates to out; windowBits as inflateInit2 takes them.
bool InflateOnto(const std::string& deflated, int windowBits, std::string& out) {
    // Output is appended as it is produced, so on failure out keeps whatever was inflated before
    // the error.
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    zs.avail_in = static_cast<uInt>(deflated.size());
    char buffer[1 << 16];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Input that ends too early lands here as well: inflate can make no progress and returns
        // Z_BUF_ERROR, so the loop ends and the result is false.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - zs.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

}  // namespace

// Inflates into a local string first, so out is replaced on success and left as it was on failure.
bool InflatePDFData(const std::string& deflated, std::string& out) {
    std::string result;
    if (!InflateOnto(deflated, MAX_WBITS, result)) return false;
    out.swap(result);
    return true;
}

// Negative window bits tell zlib that there is no header or checksum. Unlike InflatePDFData this
// adds to what out already holds, and a failure may leave part of the data there.
bool InflateRawData(const std::string& blocks, std::string& out) { return InflateOnto(blocks, -MAX_WBITS, out); }

// --- frozen objects ----------------------------------------------------------------------

void TPDFObjectList::Freeze(TPDFRef* ref) {
    // Only an owning ref may free its target. The ref itself lives on with its number, so other
    // objects can still write "12 0 R" for it, but it no longer takes entries or data.
    if (!ref || !ref->ownsTarget || !ref->target) return;
    FreezeOne(ref);
    const size_t index = static_cast<size_t>(ref->number) - 1;
    // FreezeOne may decline, for instance for a ref that is not the list's own entry; the tree
    // must then stay, as no bytes stand in for it.
    if (!IsFrozen(index)) return;
    delete ref->target;
    ref->target = nullptr;
    ref->ownsTarget = 0;
}

// Looks through arrays and dictionaries for refs that own their target and freezes those. A ref
// that does not own its target ends the walk, so a link back to a parent cannot make it run in
// circles. Nothing is freed here: the nested refs go when Freeze deletes the outer tree.
void TPDFObjectList::FreezeOwned(TPDFBase* object) {
    if (!object) return;
    if (auto* ref = dynamic_cast<TPDFRef*>(object)) {
        if (ref->ownsTarget) FreezeOne(ref);
        return;
    }
    if (auto* array = dynamic_cast<TPDFArray*>(object)) {
        for (TPDFBase* element : array->elements) FreezeOwned(element);
    } else if (auto* dictionary = dynamic_cast<TPDFDictionary*>(object)) {
        dictionary->entries.ForEach([&](TPDFName* const&, TPDFBase* const& value) { FreezeOwned(value); });
    }
}

void TPDFObjectList::FreezeOne(TPDFRef* ref) {
    if (!ref->target || ref->number < 1 || static_cast<size_t>(ref->number) > objects.size()) return;
    const size_t index = static_cast<size_t>(ref->number) - 1;
    // A copied ref has the same number but is not the list's entry. An object already frozen has a
    // null entry, so it is not stored twice.
    if (objects[index] != ref) return;
    // Nested owned objects must leave the list first, because deleting the outer target deletes
    // their refs too.
    FreezeOwned(ref->target);
    const std::string bytes = ref->WriteObject();
    if (bytes.size() > UINT32_MAX) return;  // stays live
    // Slots hold begin and length in 32 bits, so a buffer that would grow past that is packed and
    // a new one started.
    if (pending.size() + bytes.size() > UINT32_MAX) PackFrozen();
    if (frozen.size() < objects.size()) frozen.resize(objects.size());
    TFrozen& slot = frozen[index];
    // The pending buffer goes by the index it will have once packed. With two batches stored the
    // slot gets 2, which BatchBytes takes as the pending buffer now and as batches[2] later, so
    // packing changes no slot.
    slot.batch = static_cast<int32_t>(batches.size());
    slot.begin = static_cast<uint32_t>(pending.size());
    slot.length = static_cast<uint32_t>(bytes.size());
    pending += bytes;
    objects[index] = nullptr;
}

void TPDFObjectList::PackFrozen() {
    if (pending.empty()) return;
    TBatch batch;
    batch.bytes.swap(pending);
    // Fast deflating: these bytes are read back once, when the file is written.
    uLongf size = compressBound(static_cast<uLong>(batch.bytes.size()));
    std::string packed(size, '\0');
    // size goes in as the room available and comes back as the length used. If deflating fails,
    // the plain bytes are kept and deflated is not set.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(batch.bytes.data()),
                  static_cast<uLong>(batch.bytes.size()), 1) == Z_OK) {
        packed.resize(size);
        packed.shrink_to_fit();
        batch.bytes.swap(packed);
        batch.deflated = true;
    }
    // The batch is stored whether or not it was deflated, since slots already point to this index.
    batches.push_back(std::move(batch));
}

// Keeps one batch inflated at a time, so objects read in batch order inflate each batch once. The
// pointer is good only until the next call that opens another batch, or until the pending buffer
// changes.
const std::string* TPDFObjectList::BatchBytes(int32_t batch) {
    if (batch == static_cast<int32_t>(batches.size())) return &pending;
    if (batch < 0 || batch > static_cast<int32_t>(batches.size())) return nullptr;
    const TBatch& stored = batches[static_cast<size_t>(batch)];
    if (!stored.deflated) return &stored.bytes;
    if (openBatch != batch) {
        // No batch counts as open while openBytes is being replaced; after a throw the next call
        // inflates again.
        openBatch = -1;
        // Our own deflated bytes fail to inflate only when memory runs out.
        if (!InflatePDFData(stored.bytes, openBytes)) throw std::bad_alloc();
        openBatch = batch;
    }
    return &openBytes;
}

// Appends the object at index, which is its number less one, and returns false when there is none.
// Offsets come from the size of output, so output must begin with the first byte of the file.
bool TPDFObjectList::WriteObjectAt(size_t index, std::string* output) {
    if (IsFrozen(index)) {
        if (!output) return true;
        TFrozen& slot = frozen[index];
        const std::string* bytes = BatchBytes(slot.batch);
        // Adding as size_t keeps begin plus length from wrapping at 32 bits.
        if (!bytes || size_t{slot.begin} + slot.length > bytes->size()) return false;
        slot.offset = static_cast<int64_t>(output->size());
        output->append(*bytes, slot.begin, slot.length);
        return true;
    }
    if (index >= objects.size() || !objects[index]) return false;
    objects[index]->WriteTo(output);
    return true;
}

// Gives the position noted when the object was written, so it has a meaning only after
// WriteObjectAt; an index without an object gives 0.
int64_t TPDFObjectList::ObjectOffset(size_t index) const {
    if (IsFrozen(index)) return frozen[index].offset;
    return index < objects.size() && objects[index] ? objects[index]->offset : 0;
}

// Exact for a frozen object, whose length includes the obj and endobj lines. For a live one the 48
// makes room for those lines.
size_t TPDFObjectList::SizeHint(size_t index) {
    if (IsFrozen(index)) return frozen[index].length;
    if (index >= objects.size() || !objects[index]) return 0;
    return TextSizeHint(objects[index]->target) + 48;
}

void TPDFObjectList::ReleaseFrozenBytes() {
    // Swapping with an empty temporary gives the memory back, where clear() may keep the capacity.
    // After this WriteObjectAt returns false for frozen objects, but ObjectOffset still answers
    // from their slots.
    std::vector<TBatch>().swap(batches);
    std::string().swap(pending);
    std::string().swap(openBytes);
    openBatch = -1;
}

std::string EscapePDFName(const std::string& name) {
    std::string out = "/";
    out.reserve(name.size() + 1);
    // Reading the bytes as unsigned keeps c >> 4 within 0 to 15 for bytes from 0x80 up.
    for (unsigned char c : name) {
        // A name has no form for the NUL byte, not even #00: it stands as "_" (a font's name
        // from its file may hold one).
        if (c == 0) {
            out += '_';
            continue;
        }
        // PDF 1.4, 3.2.4: a name may hold any regular character; others are written #xx.
        const bool escape = c <= 0x20 || c >= 0x7F || c == '#' || c == '%' || c == '(' || c == ')' ||
                            c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}';
        // "A B#" becomes "/A#20B#23": the number sign is escaped too, or a reader would take it
        // for the start of an escape.
        if (escape) {
            out += '#';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// False means that nothing was taken over: key and value still belong to the caller.
bool TPDFBase::SetEntry(TPDFName*, TPDFBase*) { return false; }

std::string TPDFLiteral::ToString() { return EscapePDFString(text); }
std::string TPDFString::ToString() { return "(" + EscapePDFString(bytes) + ")"; }
std::string TPDFNumber::ToString() { return IntToStr(value); }

// The argument is already scaled, so 12345 stands for 12.345. Clamping has to come before the
// cast, since converting a double outside the int32_t range is undefined.
TPDFFloat::TPDFFloat(double thousandths) {
    // A NaN from degenerate geometry must not reach the integer conversion.
    if (std::isnan(thousandths)) thousandths = 0;
    // std::round is half away from zero without the error of adding 0.5 to 0.49999999999999994.
    value = static_cast<int32_t>(std::clamp(std::round(thousandths), -2147483648.0, 2147483647.0));
}

std::string TPDFFloat::ToString() { return FixedToStr(value, 3); }

// Reads 'R' with three component bytes or 'G' with one; anything else, or too short a string,
// gives black. A 'G' colour repeats its byte in all three components and stays of kind RGB, so it
// is written with the RGB operators.
TPDFColor::TPDFColor(const std::string& packed) : kind(RGB), usage(NonStroking), c1(0), c2(0), c3(0), c4(0) {
    if (packed.size() >= 4 && packed[0] == 'R') {
        c1 = static_cast<uint8_t>(packed[1]);
        c2 = static_cast<uint8_t>(packed[2]);
        c3 = static_cast<uint8_t>(packed[3]);
    } else if (packed.size() >= 2 && packed[0] == 'G') {
        c1 = c2 = c3 = static_cast<uint8_t>(packed[1]);
    }
}

// Only the components that the kind uses are compared. The caller has no fourth one to pass, so a
// CMYK colour matches only when its c4 is 0.
bool TPDFColor::Equals(int32_t k, uint8_t a, uint8_t b, uint8_t c) const {
    if (k != kind) return false;
    switch (kind) {
        case Gray: return a == c1;
        case RGB: return a == c1 && b == c2 && c == c3;
        case CMYK: return a == c1 && b == c2 && c == c3 && c4 == 0;
        default: return false;
    }
}

std::string TPDFColor::ToString() {
    std::string numbers;
    const char* op = nullptr;
    switch (kind) {
        case Gray:
            numbers = ComponentText(c1);
            op = usage == Stroking ? " G" : " g";
            break;
        case RGB:
            numbers = ComponentText(c1) + " " + ComponentText(c2) + " " + ComponentText(c3);
            op = usage == Stroking ? " RG" : " rg";
            break;
        case CMYK:
            numbers = ComponentText(c1) + " " + ComponentText(c2) + " " + ComponentText(c3) + " " + ComponentText(c4);
            op = usage == Stroking ? " K" : " k";
            break;
        default: return {};
    }
    // Any usage other than the two painting ones gets the bare numbers without an operator.
    if (usage != Stroking && usage != NonStroking) return numbers;
    return numbers + op;
}

TPDFArray* TPDFColor::ToArray() const {
    auto* array = new TPDFArray;
    int count = kind == Gray ? 1 : kind == RGB ? 3 : kind == CMYK ? 4 : 0;
    const uint8_t comps[4] = {c1, c2, c3, c4};
    // TPDFFloat rounds where ToString truncates: component 128 is 501.96 thousandths, so it is 502
    // here and 501 there.
    for (int i = 0; i < count; ++i) array->Add(new TPDFFloat(comps[i] * 1000.0 / 255.0));
    return array;
}

// The array owns its elements, so an object may stand in only one container; to name it again, use
// a ref.
TPDFArray::~TPDFArray() {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) delete *it;
}

// Null elements are left out, which moves later ones forward; an empty array gives "[ ]".
std::string TPDFArray::ToString() {
    std::string out = "[";
    for (TPDFBase* element : elements)
        if (element) out += " " + element->ToString();
    return out + " ]";
}

// With real set the coordinates are thousandths, so 612000 means 612; otherwise they are whole
// units.
TPDFRect::TPDFRect(int32_t left, int32_t bottom, int32_t right, int32_t top, bool real) {
    for (int32_t v : {left, bottom, right, top}) {
        if (real)
            Add(new TPDFFloat(v));
        else
            Add(new TPDFNumber(v));
    }
}

TPDFDictionary::TPDFDictionary(const std::string& typeName) { SetEntry(new TPDFName("Type"), new TPDFName(typeName)); }

TPDFDictionary::~TPDFDictionary() {
    entries.ForEach([](TPDFName* key, TPDFBase* value) {
        delete value;
        delete key;
    });
    // The table still holds pointers to the freed keys and values, so it is emptied at once.
    entries.Clear();
}

// On true the dictionary owns both key and value, and may already have freed the key, so the
// caller must not use it again. On false, given for a null key or value, both stay with the
// caller.
bool TPDFDictionary::SetEntry(TPDFName* key, TPDFBase* value) {
    if (!key || !value) return false;
    const TPDFName* const* stored = entries.FindKey(key);
    if (stored) {
        bool replaced = false;
        TPDFBase* old = entries.Put(key, value, nullptr, replaced);
        // The same object set again must survive the swap.
        if (old != value) delete old;
        // Frees the passed key when the table kept the equal one it had before.
        if (*stored != key) delete key;
        return true;
    }
    entries.Put(key, value);
    return true;
}

// SetEntry refuses only a null key or value, so the new name is all there is to free here. A null
// value leaves an existing entry in place.
void TPDFDictionary::Put(const std::string& key, TPDFBase* value) {
    auto* name = new TPDFName(key);
    if (!SetEntry(name, value)) delete name;
}

// The value still belongs to the dictionary and is null when the key is absent.
TPDFBase* TPDFDictionary::GetEntry(const std::string& key) const {
    TPDFName probe(key);
    return entries.Get(&probe, nullptr);
}

void TPDFDictionary::RemoveEntry(const std::string& key) {
    TPDFName probe(key);
    const TPDFName* const* stored = entries.FindKey(&probe);
    if (!stored) return;
    TPDFName* storedKey = const_cast<TPDFName*>(*stored);
    TPDFBase* value = entries.Get(&probe, nullptr);
    // The entry is taken out before its key and value are deleted, because the lookup has to
    // compare against the stored key.
    entries.Remove(&probe);
    delete value;
    delete storedKey;
}

// Null values are skipped, and first tells whether anything was written: an empty dictionary still
// gets its line break between "<<" and ">>".
std::string TPDFDictionary::ToString() {
    std::string out = "<<";
    bool first = true;
    entries.ForEach([&](TPDFName* key, TPDFBase* value) {
        if (!key || !value) return;
        out += first ? " " : "   ";
        out += key->ToString();
        out += ' ';
        out += value->ToString();
        out += '\n';
        first = false;
    });
    if (first) out += '\n';
    return out + ">>";
}

// data is replaced only on success, so after a failure the caller can still write the plain bytes.
bool TPDFFlateFilter::Encode(std::string& data) {
    // No data deflates too: a reader of a FlateDecode stream needs the zlib header and end.
    // zlib counts input in 32 bits: a larger buffer would be deflated only in part.
    if (data.size() > UINT32_MAX / 2) return false;
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK) return false;
    // The room is at least deflateBound, which is enough for Z_FINISH to complete in one call.
    const uLong size = std::max<uLong>(data.size() * 110 / 100 + 1024, deflateBound(&zs, data.size()));
    std::string out(size, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int result;
    do {
        result = deflate(&zs, Z_FINISH);
    } while (result == Z_OK);
    const uLong produced = zs.total_out;
    deflateEnd(&zs);
    if (result != Z_STREAM_END) return false;
    out.resize(produced);
    data.swap(out);
    return true;
}

// Writes four bytes as five base-85 digits, filled in from the last: 0x4D616E20 ("Man ") gives
// "9jqo^". Only a full group of zeros may be shortened to 'z'.
void TASCII85Writer::Group(uint32_t v) {
    if (v == 0) {
        out += 'z';
    } else {
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>(v % 85 + '!');
            v /= 85;
        }
        out.append(digits, 5);
    }
    // Breaks the line after 16 groups, at most 80 characters; decoders skip white space.
    if (++groups % 16 == 0) out += '\n';
}

// Takes data in pieces of any length. Bytes carried over are completed to a group first, then
// whole groups are read straight from data, and the up to three left over wait in pending. Adding
// 3 bytes and then 6 writes two groups and keeps one byte.
void TASCII85Writer::Add(const char* data, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (pendingCount > 0 && pendingCount < 4 && i < length) pending[pendingCount++] = bytes[i++];
    if (pendingCount == 4) {
        Group((uint32_t{pending[0]} << 24) | (uint32_t{pending[1]} << 16) | (uint32_t{pending[2]} << 8) | pending[3]);
        pendingCount = 0;
    }
    for (; i + 4 <= length; i += 4)
        Group((uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3]);
    while (i < length) pending[pendingCount++] = bytes[i++];
}

// Call once, after the last Add. A rest of n bytes is padded with zeros and written as n + 1
// digits, from which a decoder knows how many bytes to keep. A single zero byte thus becomes "!!"
// and never 'z'. The end mark is written even for empty data.
void TASCII85Writer::Finish() {
    if (pendingCount > 0) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < pendingCount ? pending[k] : 0u);
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>(v % 85 + '!');
            v /= 85;
        }
        out.append(digits, pendingCount + 1);
        pendingCount = 0;
    }
    out += "~>";
}

bool TPDFASCII85Filter::Encode(std::string& data) {
    std::string out;
    // Five characters for four bytes, a line break for every 64 bytes, and 8 for the last group
    // and the end mark.
    out.reserve(data.size() * 5 / 4 + data.size() / 64 + 8);
    TASCII85Writer writer(out);
    writer.Add(data.data(), data.size());
    writer.Finish();
    data.swap(out);
    return true;
}

TPDFStream::TPDFStream(int filterKind) {
    auto filterArray = [](std::initializer_list<const char*> names) {
        auto* array = new TPDFArray;
        for (const char* n : names) array->Add(new TPDFName(n));
        return array;
    };
    switch (filterKind) {
        case None: break;
        case ASCII85:
            Put("Filter", filterArray({"ASCII85Decode"}));
            firstEncoder = std::make_unique<TPDFASCII85Filter>();
            break;
        case Flate:
            Put("Filter", filterArray({"FlateDecode"}));
            firstEncoder = std::make_unique<TPDFFlateFilter>();
            break;
        // There is no encoder, so the data has to be JPEG bytes already.
        case DCT: Put("Filter", filterArray({"DCTDecode"})); break;
        case FlateASCII85:
            // Filter lists the decoders in the order a reader applies them, the reverse of
            // encoding: the data is deflated first and turned into ASCII85 last.
            Put("Filter", filterArray({"ASCII85Decode", "FlateDecode"}));
            firstEncoder = std::make_unique<TPDFFlateFilter>();
            secondEncoder = std::make_unique<TPDFASCII85Filter>();
            break;
        default: Put("Filter", filterArray({})); break;
    }
}

TPDFStream::~TPDFStream() {
    secondEncoder.reset();
    firstEncoder.reset();
}

// Takes out one filter and keeps the others: if deflating fails in a FlateASCII85 stream, [
// /ASCII85Decode ] remains and is still true. Once the list is empty the entry goes too.
void TPDFStream::DropFilterName(const char* filterName) {
    TPDFBase* entry = GetEntry("Filter");
    // A writer may have set /Filter to the single name instead of an array.
    if (auto* single = dynamic_cast<TPDFName*>(entry)) {
        if (single->name == filterName) RemoveEntry("Filter");
        return;
    }
    auto* filters = dynamic_cast<TPDFArray*>(entry);
    if (!filters) return;
    auto& elements = filters->elements;
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        auto* name = dynamic_cast<TPDFName*>(*it);
        if (name && name->name == filterName) {
            delete name;
            elements.erase(it);
            break;
        }
    }
    if (elements.empty()) RemoveEntry("Filter");
}

std::string TPDFStream::ToString() {
    // The filters change data in place, so encoded keeps a second call from applying them again.
    if (!encoded) {
        // A stream must never claim a filter whose encoding failed: readers would decode
        // raw bytes. Drop the failed filter's name so the data stays readable.
        for (TPDFFilter* encoder : {firstEncoder.get(), secondEncoder.get()}) {
            if (encoder && !encoder->Encode(data)) DropFilterName(encoder->FilterName());
        }
        encoded = 1;
    }
    // Set after encoding, because Length counts the bytes as they stand in the file; it replaces
    // any value set earlier.
    Put("Length", new TPDFNumber(static_cast<int32_t>(data.size())));
    return TPDFDictionary::ToString() + "\nstream\n" + data + "\nendstream";
}

TPDFFontStream::TPDFFontStream(const std::string& program, const std::vector<int32_t>& segmentLengths)
    : TPDFStream(TPDFStream::Flate) {
    AppendData(program);
    // Length1, Length2 and so on give the sizes of the program's parts before deflating, so
    // encoding leaves them as they are.
    for (size_t i = 0; i < segmentLengths.size(); ++i)
        Put("Length" + IntToStr(static_cast<int32_t>(i + 1)), new TPDFNumber(segmentLengths[i]));
    Put("Length", new TPDFNumber(static_cast<int32_t>(program.size())));
}

TPDFFontStream::TPDFFontStream(const std::string& program, const std::string& subtype)
    : TPDFStream(TPDFStream::Flate) {
    AppendData(program);
    if (!subtype.empty()) Put("Subtype", new TPDFName(subtype));
    Put("Length", new TPDFNumber(static_cast<int32_t>(program.size())));
}

TPDFRef::TPDFRef(TPDFObjectList* document, TPDFBase* target, bool ownsTarget) : target(target), ownsTarget(ownsTarget) {
    if (document) {
        // The number is the index plus one, so the first object is 1; number 0 is reserved in a
        // PDF file. Without a document the ref is not in any list.
        document->objects.push_back(this);
        number = static_cast<int32_t>(document->objects.size());
    }
}

// A copy names the same object but neither owns the target nor joins the list, so nothing is freed
// twice. Its target pointer is good only as long as the original keeps that object alive.
TPDFRef::TPDFRef(const TPDFRef& other)
    : TPDFBase(), target(other.target), ownsTarget(0), number(other.number), generation(other.generation) {}

TPDFRef::~TPDFRef() {
    if (ownsTarget) delete target;
}

// After Freeze the target is null: entries are refused here and AppendData drops its bytes, so an
// object must be complete before it is frozen.
bool TPDFRef::SetEntry(TPDFName* key, TPDFBase* value) { return target ? target->SetEntry(key, value) : false; }

void TPDFRef::AppendData(const std::string& bytes) {
    if (target) target->AppendData(bytes);
}

std::string TPDFRef::ToString() { return IntToStr(number) + " " + IntToStr(generation) + " R"; }

// The text does not depend on the place in the file, which is why frozen bytes can be made early
// and copied later. A null target leaves the body empty.
std::string TPDFRef::WriteObject() {
    std::string out = IntToStr(number) + " " + IntToStr(generation) + " obj\n";
    if (target) out += target->ToString();
    return out + "\nendobj\n";
}

void TPDFRef::WriteTo(std::string* output) {
    if (!output) return;
    // Taken before appending, so the offset points at the object number, as the cross-reference
    // table needs.
    offset = static_cast<int64_t>(output->size());
    *output += WriteObject();
}

}  // namespace qvt
