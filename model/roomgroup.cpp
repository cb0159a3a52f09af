/*
 * Keeps a room's object tree in step with the windows showing it, the online service and the room
 * file. A tree change enters at RootTreeChanged, which renumbers tables, tells the views and ends
 * in RoomChanged, where the modified marks are set. The relay methods share FViews, a list of
 * unowned pointers without duplicates. Saving renders the room to memory before touching a file;
 * loading runs from LoadRoomData through ReadRoomXML, which lifts the group out of the parsed
 * roots and then adds what stood around it.
 */
#include "model/roomgroup.h"

#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/uil.h"
#include "model/eventhost.h"
#include "model/helplines.h"
#include "model/modelhost.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/printareas.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace qv {

TQV_Group::TQV_Group(const TQVRect& rect) : TQV_GroupBase(qvGroup, rect) {}

TQV_Group::TQV_Group(const TGUID& guid, const TQVRect& rect) : TQV_GroupBase(guid, qvGroup, rect) {}

TQV_Group::~TQV_Group()
{
    // In a destructor the virtual call resolves to this class's RemoveView, which erases the
    // pointer it is given, so the loop ends.
    while (!FViews.empty())
        RemoveView(FViews.back());
}

// A "description" attribute wins as soon as it is present, even when it is empty.
std::unique_ptr<TQV_Group> TQV_Group::CreateFromXML(const TXmlAttributes& attrs)
{
    auto g = std::make_unique<TQV_Group>(ReadGuidfromAttribs(attrs), RectFromAttributes(attrs, "group"));
    g->FHint = HintFromAttributes(attrs);
    // Files written with the object's own attributes carry the name as "name".
    g->FName = attrs.Has("description") ? attrs.Value("description") : attrs.Value("name");
    return g;
}

// Only queues the entity: a rename does not go through RoomChanged, so FRoomModified and the event
// host's flag stay as they are. Open views need UpdateViewCaptions to show the new name.
void TQV_Group::SetObjectName(const std::string& text)
{
    FName = text;
    if (FRoomEntity)
        if (IQVRESTModule* rest = GetRESTModule())
            rest->MarkModified(FRoomEntity);
}

// ---------------------------------------------------------------------------------
// Views

IQVTableView* TQV_Group::AddView()
{
    IQVModelHost* host = GetModelHost();
    IQVTableView* view = host ? host->GetTableView() : nullptr;
    if (!view)
        return nullptr;
    view->SetRoom(this);
    // The host may hand out a view that is already registered. RemoveView erases a single entry,
    // so a duplicate would leave a pointer behind.
    if (std::find(FViews.begin(), FViews.end(), view) == FViews.end())
        FViews.push_back(view);
    view->SetCaption(GetObjectName());
    view->FitSize();
    return view;
}

// Registers a view that already exists; unlike AddView it leaves the caption alone.
void TQV_Group::SetView(IQVTableView* view)
{
    if (!view)
        return;
    view->SetRoom(this);
    if (std::find(FViews.begin(), FViews.end(), view) == FViews.end())
        FViews.push_back(view);
    view->FitSize();
}

void TQV_Group::RemoveView(IQVTableView* view)
{
    auto it = std::find(FViews.begin(), FViews.end(), view);
    if (it != FViews.end())
        FViews.erase(it);
}

void TQV_Group::AssignViews(TQV_Group& obj)
{
    if (&obj == this)
        return;
    // Moved to a local list first, so nothing a view does to either root's FViews during SetRoom
    // or FitSize can disturb the loop.
    std::vector<IQVTableView*> views = std::move(obj.FViews);
    obj.FViews.clear();
    for (IQVTableView* v : views) {
        if (std::find(FViews.begin(), FViews.end(), v) == FViews.end())
            FViews.push_back(v);
        v->SetRoom(this);
        v->FitSize();
    }
}

IQVTableView* TQV_Group::GetView(int32_t i) const
{
    // The test for negative values is needed: -1 would pass the upper bound and become a huge
    // index in the cast.
    return i >= 0 && i < GetViewCount() ? FViews[size_t(i)] : nullptr;
}

void TQV_Group::InvalidateViews()
{
    // This loop and the similar ones below walk FViews itself, so a view must not register or
    // remove itself during these calls. RootTreeChanged walks a copy for that reason.
    for (IQVTableView* v : FViews)
        v->Invalidate();
}

void TQV_Group::InvalidateRulers()
{
    for (IQVTableView* v : FViews)
        v->InvalidateRulers();
}

void TQV_Group::FitViewSize()
{
    for (IQVTableView* v : FViews)
        v->FitSize();
}

void TQV_Group::UpdateViewUIL()
{
    for (IQVTableView* v : FViews)
        v->UpdateFormUIL();
}

void TQV_Group::UpdateViewColors()
{
    for (IQVTableView* v : FViews)
        v->UpdateFormColors();
}

void TQV_Group::UpdateViewCaptions()
{
    for (IQVTableView* v : FViews)
        v->UpdateCaption();
}

void TQV_Group::SetBlinkObject(TQV_Object* obj)
{
    for (IQVTableView* v : FViews)
        v->SetBlinkObject(obj);
}

void TQV_Group::ScrollIntoView(TQV_Object* obj)
{
    for (IQVTableView* v : FViews)
        v->ScrollIntoView(obj);
}

void TQV_Group::RootTreeChanged()
{
    // Tables are renumbered before the views hear of the change, so a view that reads the numbers
    // in TreeChanged finds the new ones.
    int32_t c = 0;
    RenumTables(c);
    // A view may take itself out while it is told.
    const std::vector<IQVTableView*> views = FViews;
    for (IQVTableView* v : views)
        v->TreeChanged();
    RoomChanged();
}

// The entity is queued only when the tree has one and a service module exists; the local mark and
// the event host's flag do not depend on either.
void TQV_Group::RoomChanged()
{
    FRoomModified = true;
    if (FRoomEntity)
        if (IQVRESTModule* rest = GetRESTModule())
            rest->MarkModified(FRoomEntity);
    if (IQVEventHost* host = GetEventHost())
        host->SetEModified(true);
}

// ---------------------------------------------------------------------------------
// Help lines and print areas

THelpLines* TQV_Group::GetHelpLines()
{
    if (!FHelpLines)
        FHelpLines = std::make_unique<THelpLines>();
    return FHelpLines.get();
}

TPrintAreas* TQV_Group::GetPrintAreas()
{
    if (!FPrintAreas)
        FPrintAreas = std::make_unique<TPrintAreas>(this);
    return FPrintAreas.get();
}

// Tests the pointer itself, because GetHelpLines would create the list just by being asked. A list
// that exists but is empty counts as none.
bool TQV_Group::HasHelpLines() const { return FHelpLines && FHelpLines->Count() > 0; }

void TQV_Group::AddHelpLine(THelpLineType hltyp, float value) { GetHelpLines()->AddHelpLine(hltyp, value); }

void TQV_Group::AddHelpLineFromXML(const TXmlAttributes& xmlattribs)
{
    GetHelpLines()->AddHelpLineFromRoomXML(xmlattribs);
}

void TQV_Group::AddPrintArea(const std::string& AName, const TQVRect& parect)
{
    GetPrintAreas()->AddPrintArea(AName, parect);
    RoomChanged();
}

// Unlike AddPrintArea, this makes no RoomChanged call of its own.
void TQV_Group::AddPrintAreaFromXML(const TXmlAttributes& xmlattribs)
{
    GetPrintAreas()->AddPrintAreaFromXML(xmlattribs);
}

void TQV_Group::RenumTables(int32_t& counter)
{
    // Whatever start value the caller passes is discarded; the reference only carries the count
    // out.
    counter = 0;
    TQV_GroupBase::RenumTables(counter);
}

// ---------------------------------------------------------------------------------
// Drawing and scores

void TQV_Group::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                             TDrawState drawstate, const TQVRect* cliprect)
{
    // Set ahead of Save, so Restore does not bring back the earlier mode.
    cvs->SetCompositingMode(TQVCompositingMode::qvCmSourceOver);
    const uint32_t state = cvs->Save();
    cvs->TranslateTransform(float(x), float(y));
    // Children are painted in index order, so a later one covers an earlier one where they
    // overlap. The clip test is made here for direct children only, as they are handed no
    // rectangle to test further.
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->IsClipped(cliprect))
            continue;
        // A child adds its own place to its parent's origin.
        c->DrawGPObject(cvs, 0, 0, viewoptions, drawstate, nullptr);
    }
    cvs->Restore(state);
}

void TQV_Group::DrawSelAndInfoOverlay(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                                      TDrawState drawstate, const TQVRect* cliprect, float zoomscale)
{
    const uint32_t state = cvs->Save();
    cvs->TranslateTransform(float(x), float(y));
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->IsClipped(cliprect))
            continue;
        // Here a child receives its top-left as x and y, while DrawGPObject passes 0, 0. An
        // override has to follow the convention of the method it replaces.
        const TQVPoint tl = c->GetTopLeft();
        c->DrawSelAndInfoOverlay(cvs, tl.X, tl.Y, viewoptions, drawstate, cliprect, zoomscale);
    }
    cvs->Restore(state);
}

// The plain mean over direct children, each weighing the same whatever it contains: scores of 90,
// 30 and 0 give 40. The early return avoids dividing by zero.
float TQV_Group::CalculateScore()
{
    if (GetChildCount() == 0)
        return 0;
    float sum = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i)
        sum += GetChild(i)->CalculateScore();
    return sum / float(GetChildCount());
}

// ---------------------------------------------------------------------------------
// Copies

std::unique_ptr<TQV_Group> TQV_Group::NewEmptyCopy() const { return std::make_unique<TQV_Group>(FRect); }

// Copies none of the fields this class declares, so the copy has no room or service entity and its
// changes queue nothing until SetRoom is called.
void TQV_Group::copyInto(TQV_Group& copy) const
{
    CopyBaseFieldsTo(copy);
    copy.FObjType = FObjType;
}

std::unique_ptr<TQV_Object> TQV_Group::CreateCopy(bool bCopyGuests, bool bCopyMetadata)
{
    // NewEmptyCopy is virtual, so a derived class can supply a copy of its own type.
    std::unique_ptr<TQV_Group> copy = NewEmptyCopy();
    copyInto(*copy);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        copy->AddChild(GetChild(i)->CreateCopy(bCopyGuests, bCopyMetadata));
    return copy;
}

// Same steps as CreateCopy, but each child decides what its table-editor copy holds.
std::unique_ptr<TQV_Object> TQV_Group::CreateTableEditorCopy()
{
    std::unique_ptr<TQV_Group> copy = NewEmptyCopy();
    copyInto(*copy);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        copy->AddChild(GetChild(i)->CreateTableEditorCopy());
    return copy;
}

// ---------------------------------------------------------------------------------
// The room definition file

void TQV_Group::WriteRoomXML(std::ostream& file)
{
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    file << "<room description=\"" << modelutils::XMLEscape(GetObjectName()) << "\">\n";
    // Written ahead of the group's element, where TRoomReader collects them. Testing the pointer
    // avoids creating an empty list just to save.
    if (FHelpLines)
        FHelpLines->WriteRoomXML(file);
    WriteXML(file);
    file << "</room>\n";
    // Stream errors stick, so one check at the end covers all the writes above.
    if (!file)
        throw std::ios_base::failure("writing the room failed");
}

void TQV_Group::SaveRoomData(const std::filesystem::path& filename)
{
    namespace fs = std::filesystem;
    fs::path backup = filename;
    // Replaces the last extension: "hall.qvr" gives "hall.qvr.bak".
    backup.replace_extension(".qvr.bak");
    // Always throws, so no code after a call to it runs.
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("The room could not be saved to \"" + filename.string() + "\": " + why);
    };
    std::ostringstream text;
    // The whole room is rendered to memory first, so an error while writing the XML ends the save
    // before any file is touched.
    try {
        WriteRoomXML(text);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // Both files are replaced through fresh temporary files beside them, so a crash,
    // a full disk or a link planted in the folder never leaves a part of either.
    std::error_code ec;
    // On a first save there is no file and so no backup. With the error code given, a failed query
    // reads as false instead of throwing.
    if (fs::is_regular_file(filename, ec)) {
        std::ifstream in(filename, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        // The backup comes first; if replacing it fails, the save ends with the room file
        // untouched.
        if (in.bad() || !ReplaceFileContents(backup.string(), old.str()))
            fail("the backup \"" + backup.string() + "\" could not be made: " + std::strerror(errno));
    }
    if (!ReplaceFileContents(filename.string(), text.str()))
        fail(std::strerror(errno));
}

// ---------------------------------------------------------------------------------
// Reading a room

namespace {

// The object reader, plus what a room file holds around the group: the room's
// description and the help lines written before the group's element.
class TRoomReader : public TQV_ObjectReader {
public:
    std::string Description;
    bool SawRoom = false;
    std::vector<TXmlAttributes> LooseHelpLines;

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        // Without a current object the element lies outside the group. Help lines inside an object
        // are left to the base reader, which receives every element in any case.
        if (!CurrentObject()) {
            if (XmlSameName(name, "room")) {
                SawRoom = true;
                Description = attrs.Value("description");
            } else if (XmlSameName(name, "help-line")) {
                LooseHelpLines.push_back(attrs);
            }
        }
        TQV_ObjectReader::StartElement(name, attrs);
    }
};

} // namespace

std::unique_ptr<TQV_Group> ReadRoomXML(std::string_view text)
{
    TRoomReader reader;
    if (!reader.ReadText(text))
        throw std::runtime_error("The room file cannot be read: " + reader.LastError());
    std::unique_ptr<TQV_Group> room;
    // Takes the first root that is a group; other roots are freed with the reader. Ownership is
    // released only after the cast succeeds, so a root of another type stays with the reader.
    for (auto& r : reader.Roots()) {
        if (auto* g = dynamic_cast<TQV_Group*>(r.get())) {
            r.release();
            room.reset(g);
            break;
        }
    }
    if (!room)
        throw std::runtime_error("The room file holds no room group");
    // The room element's description overrides the name CreateFromXML took from the group; an
    // empty one leaves that name in place.
    if (reader.SawRoom && !reader.Description.empty())
        room->FName = reader.Description;
    // These lines were read before the group existed, so they can only be attached now.
    for (const TXmlAttributes& a : reader.LooseHelpLines)
        room->AddHelpLineFromXML(a);
    return room;
}

std::unique_ptr<TQV_Group> LoadRoomData(const std::filesystem::path& filename)
{
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        throw std::runtime_error("The room file \"" + filename.string() + "\" cannot be opened");
    // An empty file gives an empty text, which ReadRoomXML answers with an exception.
    std::ostringstream text;
    text << in.rdbuf();
    return ReadRoomXML(text.str());
}

} // namespace qv
