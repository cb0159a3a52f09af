#pragma once
// Reading floor-plan objects from XML: the registry of element names and the
// reader that builds objects from them. Later kinds register their elements at
// start-up (RegisterObjectElement); readers look names up ignoring case.

#include "model/qvobjs.h"
#include "platform/xmlparser.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_ObjectReader;

// Where the reader puts an object made from an element.
enum class TQV_ElementPlace : uint8_t {
    epChild,        // a child of the current object, or a root when there is none
    epChildOfTable, // a child of the current table; ignored outside a table
    epLabel,        // an info label of the current object; ignored without one
};

struct TQV_ElementClass {
    // Makes the object; the reader attaches it. parent: the object it will go to
    // (none for a root), for kinds whose constructor needs to know it.
    std::function<std::unique_ptr<TQV_Object>(TQV_ObjectReader& reader, TQV_Object* parent,
                                              const TXmlAttributes& attrs)>
        Create;
    TQV_ElementPlace Place = TQV_ElementPlace::epChild;
    // The object is the current table while its element is open.
    bool IsTable = false;
};

// Registers (or replaces) the class made from an element name.
void RegisterObjectElement(std::string_view name, TQV_ElementClass cls);
void UnregisterObjectElement(std::string_view name);
const TQV_ElementClass* FindObjectElement(std::string_view name);

// Rooms nest a few dozen levels; a document nested deeper is refused.
constexpr int kMaxObjectXmlDepth = 256;

// Builds objects from object XML. With a target, objects read at the top level
// become its children (pasting into a group); otherwise they are kept as roots.
// A document that fails to parse leaves nothing behind: everything read so far
// is taken out again.
class TQV_ObjectReader : public TXmlParser {
public:
    explicit TQV_ObjectReader(TQV_Object* target = nullptr) : FTarget(target) {}

    // Parses the loaded buffer. False on a syntax error (LastError tells where);
    // raises EXmlFileError for elements nested deeper than kMaxObjectXmlDepth.
    bool Read();
    bool ReadText(std::string_view text)
    {
        LoadFromBuffer(text);
        return Read();
    }

    // Objects read without a parent, in document order (ownership stays here
    // until taken).
    std::vector<std::unique_ptr<TQV_Object>>& Roots() { return FRoots; }
    std::vector<std::unique_ptr<TQV_Object>> TakeRoots() { return std::move(FRoots); }
    // Objects attached to the target, in document order.
    const TQV_ObjectList& Added() const { return FAdded; }

    TQV_Object* CurrentObject() const;
    TQV_Object* CurrentTable() const;

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override;
    void EndElement(const std::string& name) override;
    void CharData(const std::string& text) override;

    // Elements of readers built on this one (events, rooms); answer true when handled.
    virtual bool StartOtherElement(const std::string&, const TXmlAttributes&) { return false; }
    virtual void EndOtherElement(const std::string&) {}

private:
    enum class Kind : uint8_t { Object, Table, Label, Metadata, MetadataField, Other, Ignored };
    struct Frame {
        explicit Frame(Kind k, TQV_Object* o = nullptr, TGenericDataSet* d = nullptr, std::string f = {})
            : kind(k), obj(o), data(d), field(std::move(f))
        {
        }
        Kind kind;
        TQV_Object* obj = nullptr;       // the object opened by this element
        TQV_Object* current = nullptr;   // the current object inside the element
        TQV_Object* table = nullptr;     // the current table inside the element
        bool inMetadata = false;
        TGenericDataSet* data = nullptr; // metadata being filled
        std::string field;               // metadata field being read
        std::string text;
    };
    void rollback();
    void push(Frame f);

    TQV_Object* FTarget;
    long FTooDeepLine = 0; // where an element nested too deep was met
    std::vector<Frame> FStack;
    std::vector<std::unique_ptr<TQV_Object>> FRoots;
    TQV_ObjectList FAdded;
    size_t FTargetAreas = 0;
    size_t FTargetLines = 0;
    // The target's metadata as it was before a metadata block of the text changed it.
    bool FTargetMetaSaved = false;
    std::unique_ptr<TGenericDataSet> FTargetMeta;
};

// Decodes a hexadecimal attribute (paths, point types, creation parameters) into
// out, never beyond maxBytes bytes; with exact, exactly maxBytes are required. A
// missing attribute answers false quietly; a value with an odd number of digits,
// a character that is no hex digit or the wrong size is logged and answers false,
// so the reader skips that attribute instead of giving up the whole room.
bool ReadHexAttribute(const TXmlAttributes& attrs, std::string_view element, std::string_view name,
                      size_t maxBytes, bool exact, std::vector<uint8_t>& out);

// Geometry from files stays within +/- kMaxWorldUnits (100 km), sizes never below 0,
// so that sums and differences of coordinates cannot overflow later on. A value
// beyond that (also one beyond 32 bits) is clamped and logged; a missing attribute
// or text that is no number gives def quietly.
constexpr int32_t kMaxWorldUnits = 10'000'000;
int32_t CoordFromAttributes(const TXmlAttributes& attrs, std::string_view element, std::string_view name,
                            int32_t def = 0);
int32_t SizeFromAttributes(const TXmlAttributes& attrs, std::string_view element, std::string_view name,
                           int32_t def = 0);
// The "angle" attribute in whole degrees 0..359: any 32-bit value is turned into that
// range and text that is no such number reads as 0, so that later rounding of the
// angle cannot fail.
int32_t AngleFromAttributes(const TXmlAttributes& attrs);
// An object's "hint" as the user typed it: the writer escapes backslashes and control
// characters, every reader turns them back.
std::string HintFromAttributes(const TXmlAttributes& attrs);
// "left", "top", "width", "height" after prefix, checked as above.
TQVRect CheckedRectFromAttributes(const TXmlAttributes& attrs, std::string_view element,
                                  std::string_view prefix = {});

// The clipboard text of objects: new copies of each (new GUIDs) between
// <qv-objects> and </qv-objects>, after the XML declaration.
std::string ObjectsToClipboardText(const TQV_ObjectList& objects);
// Reads clipboard text into the group; false (and nothing added) on bad text, error
// telling why.
bool PasteObjectsText(std::string_view text, TQV_Object& group, std::string* error = nullptr);

// Writes an objects file (".qvo"): the declaration and the group's element.
// Written beside the target and renamed over it, so a failed write keeps the old file.
void SaveObjectsFile(TQV_Object& group, const std::filesystem::path& fileName);

} // namespace qv
