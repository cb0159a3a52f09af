#pragma once
// The event document as XML: the writer of a whole event and the reader that builds
// events, rooms, reports and pasted objects from it. Parts owned elsewhere (roles,
// tickets) plug their elements and sections in through the registries below.
//
// A read either completes or leaves nothing behind: an event is read into a new
// event that becomes the open one only afterwards, rooms and pastes take back what
// they added, and the error names file, line and column.

#include "event/eventdata.h"
#include "model/objxml.h"
#include "model/roomgroup.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TEventParser;
class TRoom;
class TRoomList;

// A document that could not be read: what() tells file, line, column and why.
class EEventXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TParserMode : uint8_t { modeLoad, modeImport };

// Handlers of one element name (compared ignoring case), for parts of the document
// that other modules own. Each function may be empty.
struct TEventElementHandler {
    std::function<void(TEventParser&, const TXmlAttributes&)> Start;
    std::function<void(TEventParser&)> End;
    // Character data directly inside the element (not inside a field it opened).
    std::function<void(TEventParser&, const std::string&)> Text;
};
void RegisterEventElement(std::string_view name, TEventElementHandler handler);
void UnregisterEventElement(std::string_view name);

// Whole-document hooks of a module: Begin before the parse, BeforeGuests at the
// start of <guests>, Commit after a complete read, Abort after a failed one;
// RoleIdByName turns an old role name into its id (-1: no such role).
struct TEventReaderHooks {
    std::function<void(TEventParser&)> Begin;
    std::function<void(TEventParser&)> BeforeGuests;
    std::function<void(TEventParser&)> Commit;
    std::function<void(TEventParser&)> Abort;
    std::function<int32_t(TEventParser&, const std::string&)> RoleIdByName;
};
void RegisterEventReaderHooks(std::string_view owner, TEventReaderHooks hooks);
void UnregisterEventReaderHooks(std::string_view owner);

// Where a module's section goes in the written document: RoleConfig right after the
// root's start tag, Tickets right after </seatings>.
enum class TEventXmlSection : uint8_t { RoleConfig, Tickets };
using TEventXmlWriter = std::function<void(TQV_Event&, std::ostream&)>;
// Replaces the section's writer; an empty function removes it.
void RegisterEventXmlWriter(TEventXmlSection section, TEventXmlWriter writer);

// The reader. Set Event, Mode and the current object (a root group to read into)
// before Parse; Result() is the last top-level room, table or object that ended.
class TEventParser : public TQV_ObjectReader {
public:
    TEventParser();
    // Reads only the first element named root (ignoring case) and its sub-tree.
    static std::unique_ptr<TEventParser> CreateDataSet(std::string_view root);
    ~TEventParser() override;

    void SetEvent(TQV_Event* event) { FEventDataSet = event; }
    TQV_Event* Event() const { return FEventDataSet; }
    void SetMode(TParserMode mode) { FMode = mode; }
    TParserMode Mode() const { return FMode; }
    void SetCurrentObject(TQV_Object* obj) { FRootObject = obj; }
    TQV_Object* Result() const { return FResult; }
    int32_t Format() const { return FFormat; }
    // The name shown in errors.
    void SetFileName(std::string name) { FFileName = std::move(name); }
    // The report whose data set a report-data element fills.
    void SetCurrentReport(TGenericDataSet* report) { FCurrentReport = report; }

    // Parses text: as UTF-8 when utf8 is set or the text declares encoding="UTF-8",
    // else as Windows-1252. Throws EEventXmlError when the text does not read; what
    // was made up to then is taken back (objects added to the current object, rooms
    // and reports added to the event).
    void ParseText(std::string_view text, bool utf8 = false);

    // ---- for registered handlers ----
    // Child elements of the element being started become fields of ds.
    void BeginDataSet(TGenericDataSet* ds);
    // Per-read state of a module, by name.
    std::any& Extension(const std::string& key) { return FExtensions[key]; }
    const TXmlAttributes& Attributes() const { return FAttributes; }
    // Rooms the read made, in order (their views are bound by the caller).
    const std::vector<TRoom*>& RoomsRead() const { return FRoomsRead; }
    // Top-level objects added to the current object (pastes).
    const TQV_ObjectList& ObjectsAdded() const { return FAddedToRoot; }
    // Objects read without any parent (object templates), in document order.
    std::vector<std::unique_ptr<TQV_Object>>& FreeObjects() { return FFree; }
    // Refuse elements that belong to a whole event (pastes).
    void SetObjectsOnly(bool flag) { FObjectsOnly = flag; }

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override;
    void EndElement(const std::string& name) override;
    void CharData(const std::string& text) override;

private:
    enum class Kind : uint8_t { None, Object, Label, Room, RoomFile, DataSet, Field, Handler, Ignored };
    struct Frame {
        Kind kind = Kind::None;
        std::string upper;
        TQV_Object* obj = nullptr;   // object opened here
        TQV_Object* current = nullptr;
        TQV_Object* table = nullptr;
        TGenericDataSet* data = nullptr; // data set whose fields are the children
        std::string field;
        std::string text;
        bool hasText = false;
        int dataKind = 0;            // which data set: see eventxml.cpp
        const TEventElementHandler* handler = nullptr;
        bool topLevel = false;
        std::vector<std::string> fileFields; // fields read into data, in file order
    };
    void startEventElement(const std::string& upper, const std::string& name, const TXmlAttributes& attrs, Frame& f);
    void endEventElement(Frame& f);
    void storeField(Frame& f);
    void fail(const std::string& why);
    void rollback();
    void finishRoom(Frame& f);
    TRoomList* rooms();

    TQV_Event* FEventDataSet = nullptr;
    TParserMode FMode = TParserMode::modeLoad;
    TQV_Object* FRootObject = nullptr;
    TQV_Object* FResult = nullptr;
    TGenericDataSet* FCurrentReport = nullptr;
    TQV_Guest* FCurrentGuest = nullptr;
    TQV_GuestGroup* FCurrentGroup = nullptr;
    std::unique_ptr<TQV_GuestGroup> FPendingGroup; // read, added to the list at its end
    int32_t FFormat = 0;
    std::string FFileName;
    std::string FDataSetRoot; // empty: whole document
    bool FSkipping = false;
    bool FObjectsOnly = false;
    std::string FStopReason;
    TXmlAttributes FAttributes;
    std::vector<Frame> FStack;
    std::map<std::string, std::any> FExtensions;
    std::vector<TRoom*> FRoomsRead;
    std::vector<TGUID> FReportsRead;
    TQV_ObjectList FAddedToRoot;
    std::vector<std::unique_ptr<TQV_Object>> FFree;
    size_t FRootAreas = 0;
    size_t FRootLines = 0;
};

// ---- readers (each makes a reader, parses, frees it) ----
// A new event read from the document; it becomes the open event only after a
// complete read, then its rooms get their views. fileName is for messages.
std::unique_ptr<TQV_Event> LoadEventFromMemory(std::string_view document, const std::string& fileName = {});
// The first object of a table template, detached; none when the text holds none.
std::unique_ptr<TQV_Object> CreateObjectFromXML(std::string_view text);
// A new root group holding a room layout (UTF-8), seats numbered.
std::unique_ptr<TQV_Group> CreateRoomGroupFromXML(std::string_view text);
// A room template ("defaultroom.xml": quorvel-room or a root group's object tree),
// read in import mode so every room made from it has objects of its own. Throws
// EEventXmlError when the text yields no root group.
std::unique_ptr<TQV_Group> ReadRoomTemplate(std::string_view text);
// Reads a room document in import mode into the open event (room files make their
// room record); answers the room's root group, none when the text held no room.
TQV_Object* ImportRoomFromXML(TQV_Event& event, std::string_view text);
// Reads a fragment (print areas and the like) into a root group.
void LoadXMLIntoGroup(TQV_Group& group, std::string_view text);
// Reads a report definition file into the event.
void ImportReportFromXML(TQV_Event& event, std::string_view text);
// Pastes object XML into group with new GUIDs; text naming event parts (rooms,
// guests, reports...) is refused whole. Answers the objects added.
TQV_ObjectList PasteXMLIntoGroup(TQV_Object& group, std::u16string_view text);
TQV_ObjectList PasteXMLIntoGroupUTF8(TQV_Object& group, std::string_view text);

// ---- writer ----
// The whole event document, UTF-8.
void WriteEventXML(TQV_Event& event, std::ostream& file);
std::string EventToXML(TQV_Event& event);

} // namespace qv
