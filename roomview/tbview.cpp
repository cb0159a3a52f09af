#include "roomview/tbview.h"

#include "model/segobjects.h"
#include "model/tables.h"
#include "model/tegroups.h"
#include "ui/dialogs/prompts.h"

#include <algorithm>

namespace qv {

namespace {

IQVTableDesignerMainForm* gTableDesignerMainForm = nullptr;

} // namespace

void SetTableDesignerMainForm(IQVTableDesignerMainForm* form) { gTableDesignerMainForm = form; }
IQVTableDesignerMainForm* GetTableDesignerMainForm() { return gTableDesignerMainForm; }

// A zoom of 0 would divide by zero in every conversion; beyond 200 the grid and
// the segments' pictures lose all use.
int32_t ClampDesignZoom(int32_t zoom) { return std::clamp(zoom, kMinDesignZoom, kMaxDesignZoom); }

// The canvas is its own pane as far as the room view's machinery is concerned; the
// real pane plugs in through the hooks.
class TQV_TableViewControl::THost : public IQVRoomViewHost {
public:
    explicit THost(TQV_TableViewControl& view) : FView(view) {}
    TViewmode GetViewMode() const override { return vmTableDesigner; }
    void SetToolChecked(const std::string& action, bool checked) override
    {
        if (FView.OnToolChecked)
            FView.OnToolChecked(action, checked);
    }
    int32_t NextZoomStep(int32_t zoom, bool up) override
    {
        const std::vector<int32_t>& steps = FView.FZoomSteps;
        if (up) {
            for (int32_t z : steps)
                if (z > zoom)
                    return z;
            return zoom;
        }
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (*it < zoom)
                return *it;
        return zoom;
    }
    void ApplyZoom(int32_t zoom, const TQVRect& rcnew) override
    {
        FView.SetZoom(zoom);
        FView.ScrollRectIntoView(rcnew);
    }
    bool DragOver(QDragMoveEvent* e) override { return !FView.OnDragOverHook || FView.OnDragOverHook(e); }
    void ExecuteAction(const std::string& action) override
    {
        if (FView.OnExecute)
            FView.OnExecute(action);
    }

private:
    TQV_TableViewControl& FView;
};

TQV_TableViewControl::TQV_TableViewControl(QWidget* parent)
    : TQV_ViewControl(parent), FDesignHost(std::make_unique<THost>(*this))
{
    SetHost(FDesignHost.get());
    SetViewOptions(TViewOptions{voSeatNumbers, voGuestLabelsFull, voTableLabels, voGuestRole1});
    FCurrentFillColor = 0xFFFFFFFF;
    FCurrentLineColor = 0xFF000000;
    FCurrentLineWidth = 1.0f;
    SetGridMod(6);
    SetShowGrid(true);
    SetMagnetModes(TMagnetModes{mmGridMagnetic, mmHelpLineMagnetic});
    setToolTip(QString());
    SetZoom(100);
}

TQV_TableViewControl::~TQV_TableViewControl()
{
    SetObjTree(nullptr);
    SetHost(nullptr);
}

void TQV_TableViewControl::SetDesignTree(TQV_TEGroup* tree)
{
    FDesignTree = tree;
    SetObjTree(tree);
}

bool TQV_TableViewControl::IsEmpty() const { return !FDesignTree || FDesignTree->GetChildCount() == 0; }

void TQV_TableViewControl::SetZoom(int32_t zoom) { SetZoomFactor(ClampDesignZoom(zoom)); }

bool TQV_TableViewControl::SetGridModChecked(int32_t v)
{
    if (v < 1)
        return false;
    SetGridMod(v);
    return true;
}

void TQV_TableViewControl::SetEModified(bool v)
{
    if (FModifiedFlag)
        *FModifiedFlag = v;
}

void TQV_TableViewControl::markModified() { SetEModified(true); }

std::unique_ptr<TQV_Object> TQV_TableViewControl::NewDrawnObject(TRoomEditMode tool, const TQVPoint& p)
{
    switch (tool) {
    case remRect:
        return TQV_SegmentObject::CreateShape(p.X, p.Y, 0, 0, sdtFillRect, FCurrentFillColor, FCurrentLineColor,
                                              FCurrentLineWidth);
    case remRoundRect:
        return TQV_SegmentObject::CreateShape(p.X, p.Y, 0, 0, sdtFillRoundRect, FCurrentFillColor,
                                              FCurrentLineColor, FCurrentLineWidth);
    case remOval:
        return TQV_SegmentObject::CreateShape(p.X, p.Y, 0, 0, sdtFillEllipse, FCurrentFillColor,
                                              FCurrentLineColor, FCurrentLineWidth);
    case remText: return TQV_SegmentObject::CreateLabel(TQVRect{p.X, p.Y, 0, 0});
    default: return nullptr; // the designer draws no lines
    }
}

std::unique_ptr<TQV_Object> TQV_TableViewControl::NewPictureObject(const TQVPoint& p, const std::string& name,
                                                                   const std::string&)
{
    return TQV_SegmentObject::CreateCustomImage(p.X, p.Y, name);
}

void TQV_TableViewControl::GroupDropped(TDragSourceType src, TQV_Object* obj)
{
    if ((src != dsTableLibrary && src != dsSegmentLibrary) || !dynamic_cast<TQV_Table*>(obj))
        return;
    IQVTableDesignerMainForm* mf = GetTableDesignerMainForm();
    if (mf && !mf->GetSystemFlag("TE_SHOW_TABLE_DROPPED_MESSAGE", true))
        return;
    if (PromptInfoDontShow("TE_TABLE_DROPPED") == mrDontShowAgain && mf)
        mf->SetSystemField("TE_SHOW_TABLE_DROPPED_MESSAGE", "0");
}

std::unique_ptr<TQV_ObjectGroup> TQV_TableViewControl::NewObjectGroup()
{
    return std::make_unique<TQV_TEObjectGroup>();
}

} // namespace qv
