/*
 * Writes room objects as XML and builds objects from such XML. A registry maps element names to
 * constructors, and TQV_ObjectReader keeps a stack of frames for the open elements: StartElement
 * pushes, CharData feeds the top frame, EndElement pops and finishes the object. New objects hang
 * on the current object, or go to FRoots when there is none. When a read fails, rollback removes
 * the objects, print areas and help lines it added. The attribute helpers below keep numbers and
 * byte lengths within bounds.
 */
#include "model/objxml.h"

#include "core/format.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/rects.h"
#include "core/replacefile.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "core/xmlescape.h"
#include "model/helplines.h"
#include "model/modelutils.h"
#include "model/printareas.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace qv {

namespace {

std::map<std::string, TQV_ElementClass>& registry()
{
    // Built on first use, so elements can be registered during static initialisation in whatever
    // order that runs.
    static std::map<std::string, TQV_ElementClass> r;
    return r;
}

void writeAttr(std::ostream& file, const char* name, const std::string& value)
{
    file << name << "=\"" << modelutils::XMLEscape(value) << "\" ";
}

void writeAttr(std::ostream& file, const char* name, int32_t value)
{
    // std::to_string keeps a locale set on the stream from putting separators between the digits.
    file << name << "=\"" << std::to_string(value) << "\" ";
}

} // namespace

// ---------------------------------------------------------------------------------
// Writing

void TQV_Object::WriteXMLAttributes(std::ostream& file)
{
    writeAttr(file, "guid", GUIDToRESTString(FUniqueID));
    writeAttr(file, "left", FRect.X);
    writeAttr(file, "top", FRect.Y);
    writeAttr(file, "width", FRect.Width);
    writeAttr(file, "height", FRect.Height);
    if (!FLabel.empty())
        writeAttr(file, "label", FLabel);
    if (!FName.empty())
        writeAttr(file, "name", FName);
    if (!FDescription.empty())
        writeAttr(file, "description", FDescription);
    // Control characters are escaped before the XML escaping; HintFromAttributes undoes this on
    // reading.
    if (!FHint.empty())
        writeAttr(file, "hint", EscapeControlChars(FHint));
    if (FUserObject)
        file << "user=\"1\" ";
    if (!FCategory.empty())
        writeAttr(file, "category", FCategory);
}

void TQV_Object::WriteXML(std::ostream& file)
{
    const std::string element = GetXMLElementName();
    file << '<' << element << ' ';
    WriteXMLAttributes(file);
    file << ">\n";
    for (const auto& c : FChildren)
        c->WriteXML(file);
    if (FMetaData) {
        file << "<METADATA>\n";
        FMetaData->writexml(file);
        file << "</METADATA>\n";
    }
    for (const auto& l : FLabels)
        l->WriteXML(file);
    file << "</" << element << ">\n";
    // A stream's failure state sticks, so one test at the end also catches an earlier failed
    // write.
    if (!file)
        throw std::ios_base::failure("writing object XML failed");
}

// ---------------------------------------------------------------------------------
// Registry

void RegisterObjectElement(std::string_view name, TQV_ElementClass cls)
{
    if (!cls.Create)
        throw std::invalid_argument("RegisterObjectElement: no constructor for \"" + std::string(name) + "\"");
    // Names are stored in upper case, so lookups ignore the case of ASCII letters. Registering a
    // name again replaces its entry.
    registry()[UpperAscii(name)] = std::move(cls);
}

void UnregisterObjectElement(std::string_view name) { registry().erase(UpperAscii(name)); }

const TQV_ElementClass* FindObjectElement(std::string_view name)
{
    // The pointer handed out goes into the map and stays good while other names come and go, but
    // not once this name is unregistered.
    auto& r = registry();
    auto it = r.find(UpperAscii(name));
    return it == r.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------
// Reader

TQV_Object* TQV_ObjectReader::CurrentObject() const { return FStack.empty() ? FTarget : FStack.back().current; }

// Unlike CurrentObject this does not fall back to the target: a table counts only if it was read
// from the same text.
TQV_Object* TQV_ObjectReader::CurrentTable() const { return FStack.empty() ? nullptr : FStack.back().table; }

// Each frame carries what its element sees (the current object and table, whether it
// is inside a metadata block), so no element's work grows with the nesting depth.
void TQV_ObjectReader::push(Frame f)
{
    // outer points into FStack and is therefore read before push_back, which can move the frames.
    const Frame* outer = FStack.empty() ? nullptr : &FStack.back();
    // A frame without an object passes on its surroundings: an element inside an ignored one still
    // attaches to the nearest object outside it.
    f.current = f.obj ? f.obj : outer ? outer->current : FTarget;
    f.table = f.kind == Kind::Table ? f.obj : outer ? outer->table : nullptr;
    f.inMetadata = f.kind == Kind::Metadata || (outer && outer->inMetadata);
    FStack.push_back(std::move(f));
}

bool TQV_ObjectReader::Read()
{
    FStack.clear();
    FRoots.clear();
    FAdded.clear();
    FTargetMetaSaved = false;
    FTargetMeta.reset();
    if (FTarget) {
        // Print areas and help lines belong to the top group, not to the target, so their counts
        // are noted for rollback to cut back to.
        TQV_Object* room = FTarget->GetTopGroup();
        FTargetAreas = room->GetPrintAreas() ? room->GetPrintAreas()->Count() : 0;
        FTargetLines = room->GetHelpLines() ? room->GetHelpLines()->Count() : 0;
    }
    FTooDeepLine = 0;
    bool ok = false;
    // A failed read shows either as an exception or as false; both are rolled back, and the
    // exception goes on to the caller.
    try {
        ok = Execute();
    } catch (...) {
        rollback();
        throw;
    }
    if (!ok)
        rollback();
    FStack.clear();
    // StartElement only notes the line and stops the parser; the error is raised here, once
    // Execute has returned.
    if (FTooDeepLine)
        throw EXmlFileError(Format(GetUILText("LOG_MESSAGES", "XML_NESTED_TOO_DEEP",
                                              "line %d: elements nested deeper than %d levels"),
                                   int(FTooDeepLine), kMaxObjectXmlDepth));
    return ok;
}

void TQV_ObjectReader::rollback()
{
    // The frames hold plain pointers to objects destroyed below, so they go first.
    FStack.clear();
    FRoots.clear();
    if (!FTarget)
        return;
    // FAdded lists only what hangs directly on the target; deeper objects go with their parents.
    // Labels have an owner and are removed through it, the rest through the parent.
    for (auto it = FAdded.rbegin(); it != FAdded.rend(); ++it) {
        if (TQV_Object* owner = (*it)->GetLabelOwner())
            owner->RemoveLabel(*it);
        else if (TQV_Object* p = (*it)->GetParent())
            p->DestroyChild(*it);
    }
    FAdded.clear();
    // If the target had no metadata before, FTargetMeta is null and the target has none again.
    if (FTargetMetaSaved)
        FTarget->FMetaData = std::move(FTargetMeta);
    TQV_Object* room = FTarget->GetTopGroup();
    // Deleting from the end leaves the first FTargetAreas entries in place.
    if (TPrintAreas* pa = room->GetPrintAreas())
        while (pa->Count() > FTargetAreas)
            pa->Delete(pa->Count() - 1);
    if (THelpLines* hl = room->GetHelpLines())
        while (hl->Count() > FTargetLines)
            hl->Delete(hl->Count() - 1);
}

void TQV_ObjectReader::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    // WriteXML recurses once per nesting level, so depth accepted here becomes stack depth later.
    if (Depth() > kMaxObjectXmlDepth) {
        FTooDeepLine = CurrentLine();
        Stop();
        return;
    }
    // Inside a metadata block every element is a field; anything deeper is ignored.
    if (!FStack.empty() && FStack.back().kind == Kind::Metadata) {
        // Tested before the registry, so a field named like a registered element stays a field.
        // The data set comes from the metadata frame and may be null.
        push(Frame(Kind::MetadataField, nullptr, FStack.back().data, name));
        return;
    }
    if (!FStack.empty() && FStack.back().inMetadata) {
        push(Frame(Kind::Ignored));
        return;
    }
    TQV_Object* current = CurrentObject();

    if (const TQV_ElementClass* cls = FindObjectElement(name)) {
        TQV_Object* parent = nullptr;
        switch (cls->Place) {
        case TQV_ElementPlace::epChild: parent = current; break;
        case TQV_ElementPlace::epChildOfTable:
            // The parent is the innermost open table, even if another object lies between it and
            // this element. Outside a table the element is ignored.
            parent = CurrentTable();
            if (!parent) {
                push(Frame(Kind::Ignored));
                return;
            }
            break;
        case TQV_ElementPlace::epLabel:
            if (!current) {
                push(Frame(Kind::Ignored));
                return;
            }
            break;
        }
        // Create is given the object the new one will hang on, which is null for a root.
        std::unique_ptr<TQV_Object> obj = cls->Create(*this, cls->Place == TQV_ElementPlace::epLabel ? current : parent,
                                                      attrs);
        if (!obj) {
            push(Frame(Kind::Ignored));
            return;
        }
        TQV_Object* raw = nullptr;
        Kind kind = cls->IsTable ? Kind::Table : Kind::Object;
        if (cls->Place == TQV_ElementPlace::epLabel) {
            raw = current->AddLabel(std::move(obj));
            kind = Kind::Label;
        } else if (parent) {
            raw = parent->AddChild(std::move(obj));
        } else {
            raw = obj.get();
            FRoots.push_back(std::move(obj));
        }
        // Only direct children and labels of the target are noted. Noting a nested object too
        // would make rollback reach for it a second time.
        if (FTarget && raw->GetParent() == FTarget)
            FAdded.push_back(raw);
        else if (FTarget && kind == Kind::Label && current == FTarget)
            FAdded.push_back(raw);
        push(Frame(kind, raw));
        return;
    }

    if (XmlSameName(name, "metadata")) {
        // Saved once, before GetOrCreateMetaData below can create or the fields can change
        // anything. The flag tells a target that had no metadata from one that was not touched.
        if (current && current == FTarget && !FTargetMetaSaved) {
            // Fields read into the target itself are taken back with everything else.
            FTargetMetaSaved = true;
            if (FTarget->FMetaData) {
                FTargetMeta = std::make_unique<TGenericDataSet>();
                FTargetMeta->Assign(FTarget->FMetaData.get());
            }
        }
        // Without an object to hold them the fields are read and dropped.
        push(Frame(Kind::Metadata, nullptr, current ? &current->GetOrCreateMetaData() : nullptr));
        return;
    }
    if (XmlSameName(name, "br")) {
        if (current)
            current->AddXMLLineBreak();
    } else if (XmlSameName(name, "printarea")) {
        if (current)
            if (TPrintAreas* pa = current->GetTopGroup()->GetPrintAreas())
                pa->AddPrintAreaFromXML(attrs);
    } else if (XmlSameName(name, "help-line")) {
        if (current)
            if (THelpLines* hl = current->GetTopGroup()->GetHelpLines())
                hl->AddHelpLineFromRoomXML(attrs);
    } else {
        // Called before its frame is pushed, so CurrentObject is still the surrounding object.
        StartOtherElement(name, attrs);
        push(Frame(Kind::Other));
        return;
    }
    // These elements need a frame as well, because EndElement pops one for each closing tag.
    push(Frame(Kind::Ignored));
}

void TQV_ObjectReader::EndElement(const std::string& name)
{
    if (FStack.empty())
        return;
    // Popped before the switch, so EndOtherElement sees the same surroundings as StartOtherElement
    // did.
    Frame f = std::move(FStack.back());
    FStack.pop_back();
    switch (f.kind) {
    case Kind::Object:
    case Kind::Table:
    // Runs at the closing tag, when the children, labels and texts inside the element have been
    // read.
    case Kind::Label: f.obj->UpdateObject(); break;
    case Kind::MetadataField:
        if (f.data)
            f.data->SetField(f.field, f.text);
        break;
    case Kind::Metadata:
    case Kind::Ignored: break;
    case Kind::Other: EndOtherElement(name); break;
    }
}

void TQV_ObjectReader::CharData(const std::string& text)
{
    if (FStack.empty())
        return;
    Frame& f = FStack.back();
    if (f.kind == Kind::MetadataField) {
        // The parser may deliver a text in pieces. A field gathers them untrimmed and is set at
        // its closing tag.
        f.text += text;
        return;
    }
    if (f.kind == Kind::Object || f.kind == Kind::Table || f.kind == Kind::Label) {
        // Blank text, such as the line breaks WriteXML puts between elements, adds nothing to an
        // object.
        const std::string_view t = TrimView(text);
        if (!t.empty())
            f.obj->AddXMLText(std::string(t));
    }
}

// ---------------------------------------------------------------------------------
// Attribute helpers

namespace {

int32_t rangedAttribute(const TXmlAttributes& attrs, std::string_view element, std::string_view name, int32_t def,
                        int32_t lo, int32_t hi)
{
    // A missing or unreadable value gives def without a log entry; a readable one out of range is
    // clamped to the nearer limit and logged. "99999999999" does not fit into 32 bits, is read
    // into n as 64 bits and ends as hi.
    const std::string* v = attrs.Find(name);
    if (!v)
        return def;
    int64_t n = 0;
    int32_t small = 0;
    const std::string_view text = TrimView(*v);
    if (TryTextToInt(text, small)) {
        n = small;
    } else {
        // Decimal digits beyond 32 bits are a value out of range too, not a missing one.
        const char* b = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
        // std::from_chars takes no leading plus, hence the skip above.
        const char* e = text.data() + text.size();
        auto [end, ec] = std::from_chars(b, e, n);
        // The digits must reach the end of the text. Even on overflow end stands behind the last
        // digit, so a 30-digit number is not mistaken for a broken one and becomes the extreme of
        // its sign.
        if (b == e || end != e || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return def;
        if (ec == std::errc::result_out_of_range)
            n = text[0] == '-' ? INT64_MIN : INT64_MAX;
    }
    if (n >= lo && n <= hi)
        return int32_t(n);
    const int32_t clamped = n < lo ? lo : hi;
    TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_VALUE_CLAMPED",
                                     "Attribute \"%s\" of element \"%s\": %s lies outside %d .. %d; %d is used"),
                          std::string(name), std::string(element), std::string(text), lo, hi, clamped));
    return clamped;
}

} // namespace

int32_t CoordFromAttributes(const TXmlAttributes& attrs, std::string_view element, std::string_view name, int32_t def)
{
    return rangedAttribute(attrs, element, name, def, -kMaxWorldUnits, kMaxWorldUnits);
}

int32_t SizeFromAttributes(const TXmlAttributes& attrs, std::string_view element, std::string_view name, int32_t def)
{
    return rangedAttribute(attrs, element, name, def, 0, kMaxWorldUnits);
}

int32_t AngleFromAttributes(const TXmlAttributes& attrs)
{
    return NormalizeAngle(TextToIntDef(attrs.Value("angle"), 0));
}

std::string HintFromAttributes(const TXmlAttributes& attrs)
{
    return UnescapeControlChars(attrs.Value("hint"), ' ');
}

TQVRect CheckedRectFromAttributes(const TXmlAttributes& attrs, std::string_view element, std::string_view prefix)
{
    // A prefix goes in front of all four names: "a" reads "aleft", "atop", "awidth" and "aheight".
    const std::string p(prefix);
    return TQVRect::Create(CoordFromAttributes(attrs, element, p + "left"), CoordFromAttributes(attrs, element, p + "top"),
                           SizeFromAttributes(attrs, element, p + "width"),
                           SizeFromAttributes(attrs, element, p + "height"));
}

bool ReadHexAttribute(const TXmlAttributes& attrs, std::string_view element, std::string_view name,
                      size_t maxBytes, bool exact, std::vector<uint8_t>& out)
{
    // A missing attribute answers false silently; a malformed one answers false with a log entry.
    // In both cases out keeps its contents.
    const std::string* value = attrs.Find(name);
    if (!value)
        return false;
    auto reject = [&](const std::string& why) {
        TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_ATTRIBUTE_SKIPPED",
                                         "Attribute \"%s\" of element \"%s\" skipped: %s"),
                              std::string(name), std::string(element), why));
        return false;
    };
    const std::string_view hex = TrimView(*value);
    if (hex.size() % 2 != 0)
        return reject("odd number of hexadecimal digits");
    const size_t bytes = hex.size() / 2;
    // Checked before the buffer is made, so its size never exceeds maxBytes. With exact and
    // maxBytes 16 the text must have 32 digits.
    if (bytes > maxBytes || (exact && bytes != maxBytes))
        return reject(std::to_string(bytes) + " bytes where " + (exact ? "" : "at most ") +
                      std::to_string(maxBytes) + " are expected");
    // Decoded into a buffer of its own, because HexToBytes may throw part way.
    std::vector<uint8_t> buf(bytes);
    try {
        HexToBytes(hex, buf.data(), buf.size());
    } catch (const std::exception& e) {
        return reject(e.what());
    }
    out = std::move(buf);
    return true;
}

// ---------------------------------------------------------------------------------
// Wrappers

std::string ObjectsToClipboardText(const TQV_ObjectList& objects)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n";
    for (TQV_Object* o : objects) {
        // Guests and metadata stay out of the clipboard text.
        std::unique_ptr<TQV_Object> copy = o->CreateCopy(false, false);
        copy->WriteXML(out);
    }
    out << "</qv-objects>\n";
    return out.str();
}

bool PasteObjectsText(std::string_view text, TQV_Object& group, std::string* error)
{
    TQV_ObjectReader reader(&group);
    bool ok = false;
    // Only EXmlFileError turns into a false answer; other exceptions pass to the caller. error may
    // be null and is not written on success.
    try {
        ok = reader.ReadText(text);
    } catch (const EXmlFileError& e) {
        if (error)
            *error = e.what();
        return false;
    }
    if (!ok && error)
        *error = reader.LastError();
    return ok;
}

void SaveObjectsFile(TQV_Object& group, const std::filesystem::path& fileName)
{
    // The XML is built in memory first, so a failure in WriteXML comes before the file is touched.
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    group.WriteXML(out);
    if (!ReplaceFileContents(fileName.string(), out.str()))
        throw std::ios_base::failure("cannot write \"" + fileName.string() + "\"",
                                     std::error_code(errno, std::generic_category()));
}

} // namespace qv
