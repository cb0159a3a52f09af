#pragma once
// The root of a room's object tree: it relays tree changes to the windows that
// show the room, keeps the room's help lines and print areas, draws its children
// and writes the room definition file (".qvr").

#include "model/objgroups.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_Group;
class THelpLines;
class TPrintAreas;
class IQV_RESTObject;

// A window that shows a root group's tree: a room view (with its view control
// and rulers) or a table-designer view. The windows live further up and register
// themselves with the root; the root never frees them. Calls a designer view has
// no use for keep their empty defaults.
class IQVTableView {
public:
    virtual ~IQVTableView() = default;
    // The tree changed: forget the context menu's object; a designer view marks the
    // edited table modified (a room marks itself).
    virtual void TreeChanged() = 0;
    // The view control fits its drawing size to the content.
    virtual void FitSize() = 0;
    // Repaints the view control.
    virtual void Invalidate() = 0;
    virtual void SetRoom(TQV_Group*) {}
    virtual void SetCaption(const std::string&) {}
    virtual void InvalidateRulers() {}
    virtual void UpdateFormUIL() {}
    virtual void UpdateFormColors() {}
    virtual void UpdateCaption() {}
    virtual void SetBlinkObject(TQV_Object*) {}
    virtual void ScrollIntoView(TQV_Object*) {}
};

class TQV_Group : public TQV_GroupBase {
public:
    explicit TQV_Group(const TQVRect& rect = {});
    TQV_Group(const TGUID& guid, const TQVRect& rect);
    // Takes itself out of every view, last to first.
    ~TQV_Group() override;

    // The file's GUID is kept, so that a room has one identity across save and load.
    static std::unique_ptr<TQV_Group> CreateFromXML(const TXmlAttributes& attrs);

    // The room of the event document that owns this tree, and the same room as the
    // online service's entity (the room queues itself when its name or print areas
    // change). None for trees outside an event.
    void SetRoom(TRoom* room, IQV_RESTObject* entity)
    {
        FRoom = room;
        FRoomEntity = entity;
    }
    TRoom* GetRoom() override { return FRoom; }
    void SetObjectName(const std::string& text) override;
    // The room's plan changed (an object added, removed, moved, turned, drawn
    // otherwise): the event is to be saved and, online, the room goes to the service.
    void RoomChanged();
    bool GetRoomModified() const { return FRoomModified; }

    // ---- views ----
    // A new room view from the main window, bound to this room; none without a host.
    IQVTableView* AddView();
    virtual void SetView(IQVTableView* view);
    virtual void RemoveView(IQVTableView* view);
    virtual void InvalidateViews();
    // Takes over the other root's views (it is left without any).
    void AssignViews(TQV_Group& obj);
    IQVTableView* GetView(int32_t i) const;
    int32_t GetViewCount() const { return int32_t(FViews.size()); }
    void InvalidateRulers();
    void FitViewSize();
    void UpdateViewUIL();
    void UpdateViewColors();
    void UpdateViewCaptions();
    void SetBlinkObject(TQV_Object* obj);
    void ScrollIntoView(TQV_Object* obj);

    // ---- help lines and print areas (made on first use) ----
    void AddHelpLine(THelpLineType hltyp, float value);
    void AddHelpLineFromXML(const TXmlAttributes& xmlattribs);
    void AddPrintArea(const std::string& AName, const TQVRect& parect);
    void AddPrintAreaFromXML(const TXmlAttributes& xmlattribs);
    THelpLines* GetHelpLines() override;
    TPrintAreas* GetPrintAreas() override;
    bool HasHelpLines() const;

    // Numbers the room's unnamed tables from 0.
    void RenumTables(int32_t& counter) override;

    // ---- object hooks ----
    bool IsRoomRoot() const override { return true; }
    void RootTreeChanged() override;
    void DoChange() override {}
    std::string GetTypeID() const override { return "QV_GROUP"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                      TDrawState drawstate, const TQVRect* cliprect) override;
    void DrawSelAndInfoOverlay(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                               TDrawState drawstate, const TQVRect* cliprect, float zoomscale) override;
    float CalculateScore() override;
    // New root groups without views, help lines or print areas.
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;

    // ---- the room definition file ----
    void WriteRoomXML(std::ostream& file);
    // Writes beside the file and renames over it; the previous version becomes the
    // one ".qvr.bak". A failed write throws and leaves file and backup as they were.
    void SaveRoomData(const std::filesystem::path& filename);

protected:
    virtual std::unique_ptr<TQV_Group> NewEmptyCopy() const;
    std::vector<IQVTableView*> FViews;

private:
    void copyInto(TQV_Group& copy) const;

    TRoom* FRoom = nullptr;
    IQV_RESTObject* FRoomEntity = nullptr;
    std::unique_ptr<THelpLines> FHelpLines;
    std::unique_ptr<TPrintAreas> FPrintAreas;
    bool FRoomModified = false;
};

// Reads a room definition file's text: the root group with its tree, the room's
// help lines (which stand before the group in the file) and its description.
// Throws std::runtime_error with the parser's message for text that is not a room.
std::unique_ptr<TQV_Group> ReadRoomXML(std::string_view text);
std::unique_ptr<TQV_Group> LoadRoomData(const std::filesystem::path& filename);

} // namespace qv
