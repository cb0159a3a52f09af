#pragma once
// TQV_TableViewControl: the drawing surface of the table designer. It is the room
// view control in the table designer's mode (same coordinates, grid, snapping,
// zoom computations, hit regions, cursors, rubber band and drag and drop) with what
// differs: drawn objects are table segments, groups are designer groups, the
// segment library is the drag source it takes, the modified flag is the editor
// window's, and every zoom it is given stays within 10 .. 200.

#include "roomview/qvview.h"

#include <functional>
#include <string>
#include <vector>

namespace qv {

class TQV_TEGroup;

// What the designer canvas asks of the main window beyond the room view's calls.
class IQVTableDesignerMainForm {
public:
    virtual ~IQVTableDesignerMainForm() = default;
    // A Boolean system setting ("TE_SHOW_TABLE_DROPPED_MESSAGE").
    virtual bool GetSystemFlag(const std::string& field, bool dflt) = 0;
    virtual void SetSystemField(const std::string& field, const std::string& value) = 0;
};

void SetTableDesignerMainForm(IQVTableDesignerMainForm* form);
IQVTableDesignerMainForm* GetTableDesignerMainForm();

inline constexpr int32_t kMinDesignZoom = 10;
inline constexpr int32_t kMaxDesignZoom = 200;
int32_t ClampDesignZoom(int32_t zoom);

class TQV_TableViewControl : public TQV_ViewControl {
    Q_OBJECT
public:
    explicit TQV_TableViewControl(QWidget* parent = nullptr);
    ~TQV_TableViewControl() override;

    void SetDesignTree(TQV_TEGroup* tree);
    TQV_TEGroup* DesignTree() const { return FDesignTree; }
    bool IsEmpty() const;

    // Every zoom goes through here: clamped to 10 .. 200.
    void SetZoom(int32_t zoom);
    // False (and nothing changes) below 1.
    bool SetGridModChecked(int32_t v);

    // The editor window's modified flag; without one it reads false and ignores writes.
    void SetModifiedFlag(bool* flag) { FModifiedFlag = flag; }
    bool EModified() const { return FModifiedFlag && *FModifiedFlag; }
    void SetEModified(bool v);

    // The pane's zoom steps (ascending) for click zooms.
    void SetZoomSteps(std::vector<int32_t> steps) { FZoomSteps = std::move(steps); }
    // The pane's hooks: checks a tool action, runs a named command
    // ("REMOVEOBJECT" is the pane's segment removal), edge auto-scroll.
    std::function<void(const std::string&, bool)> OnToolChecked;
    std::function<void(const std::string&)> OnExecute;
    std::function<bool(QDragMoveEvent*)> OnDragOverHook;

protected:
    void markModified() override;
    std::unique_ptr<TQV_Object> NewDrawnObject(TRoomEditMode tool, const TQVPoint& p) override;
    std::unique_ptr<TQV_Object> NewPictureObject(const TQVPoint& p, const std::string& name,
                                                 const std::string& path) override;
    void GroupDropped(TDragSourceType src, TQV_Object* obj) override;
    std::unique_ptr<TQV_ObjectGroup> NewObjectGroup() override;

private:
    class THost;
    std::unique_ptr<THost> FDesignHost;
    TQV_TEGroup* FDesignTree = nullptr;
    bool* FModifiedFlag = nullptr;
    std::vector<int32_t> FZoomSteps{10, 25, 50, 75, 100, 125, 150, 200};
};

} // namespace qv
