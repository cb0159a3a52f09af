/*
 * Implements the table designer's canvas on top of the room view control, together with the
 * defaults its windows use when no main window is registered. The base class calls back through
 * THost and the virtual overrides, which decide what objects are created and pass tool and command
 * requests to the pane's hooks. A drag of several objects leaves the base path in mouseMoveEvent:
 * the selection becomes a TListDragObject, which the drag and drop handlers move by pointer deltas
 * kept in FListLastPos. Edits end in SetEModified, which writes the editor window's flag.
 */
#include "roomview/tbview.h"

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/services.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/widgets/msgdlg.h"
#include "event/eventservices.h"
#include "event/eventxml.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/objlibrary.h"
#include "model/segobjects.h"
#include "model/tables.h"
#include "model/tegroups.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/dialogs/prompts.h"
#include "ui/namedimagelist.h"

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <sstream>

namespace qv {

namespace {

// A borrowed pointer, null until a form registers. Nothing here deletes it, so a form has to be
// replaced or reset to null before it dies.
IQVTableDesignerMainForm* gTableDesignerMainForm = nullptr;

// Fills only the two pure virtual settings calls. A written setting is dropped, so it reads back
// as the caller's default.
class TDefaultDesignerMainForm : public IQVTableDesignerMainForm {
public:
    bool GetSystemFlag(const std::string&, bool dflt) override { return dflt; }
    void SetSystemField(const std::string&, const std::string&) override {}
};

class TRealObjectPrompts : public IQVObjectPrompts {
public:
    bool PromptQuery3(const std::string& promptId, std::string& name, std::string& description,
                      std::string& hint) override
    {
        // The qv:: prefix is needed: the member of the same name hides the free function, and an
        // unqualified call would call this method again without end.
        return qv::PromptQuery3(promptId, name, description, hint);
    }
    bool PromptQuery(const std::string& promptId, std::string& value) override
    {
        return qv::PromptQuery(promptId, value);
    }
};

} // namespace

void SetTableDesignerMainForm(IQVTableDesignerMainForm* form) { gTableDesignerMainForm = form; }
IQVTableDesignerMainForm* GetTableDesignerMainForm() { return gTableDesignerMainForm; }

// Looks the form up anew on each call, so a form registered later takes over from the fallback.
IQVTableDesignerMainForm& TableDesignerMainForm()
{
    static TDefaultDesignerMainForm fallback;
    return gTableDesignerMainForm ? *gTableDesignerMainForm : fallback;
}

// Asks the main form first on each call and turns to the shipped file only when there is no form
// or it has no configuration. The result is borrowed and may be null.
const TCustomIniFile* DesignerProgramConfig()
{
    if (const IQVMainForm* mf = CoreServices().MainForm)
        if (const TCustomIniFile* ini = mf->ProgramConfig())
            return ini;
    // The initializer runs once per process. A file that fails to load is logged once, leaves null
    // here and is not tried again.
    static std::unique_ptr<TUTF8IniFile> shipped = []() -> std::unique_ptr<TUTF8IniFile> {
        try {
            return std::make_unique<TUTF8IniFile>(GetInstallConfigPath("qvconfig.ini"));
        } catch (const std::exception& e) {
            TQVLogger::Log(std::string("qvconfig.ini: ") + e.what());
            return nullptr;
        }
    }();
    return shipped.get();
}

std::string ReadDesignerConfig(const std::string& section, const std::string& key, const std::string& dflt)
{
    const TCustomIniFile* ini = DesignerProgramConfig();
    return ini ? ini->ReadString(section, key, dflt) : dflt;
}

std::vector<std::pair<std::string, std::string>> ReadDesignerConfigSection(const std::string& section)
{
    std::vector<std::pair<std::string, std::string>> out;
    const TCustomIniFile* ini = DesignerProgramConfig();
    if (!ini)
        return out;
    std::vector<std::string> lines;
    ini->ReadSectionValues(section, lines);
    for (const std::string& l : lines) {
        // Only the first equals sign splits, so "a=b=c" gives the pair "a" and "b=c". A line
        // without one becomes a key with an empty value.
        const size_t eq = l.find('=');
        if (eq == std::string::npos)
            out.emplace_back(l, std::string());
        else
            out.emplace_back(l.substr(0, eq), l.substr(eq + 1));
    }
    return out;
}

const TQV_MenuItem* IQVTableDesignerMainForm::MenuDefinition(const std::string& id)
{
    // Loaded at the first lookup and shared by the forms that do not override this method. On
    // failure an empty list takes its place, so later lookups search that list instead of reading
    // the file again.
    static std::unique_ptr<TQV_MenuList> menus = [] {
        try {
            return std::make_unique<TQV_MenuList>(GetInstallConfigPath("menus.xml"));
        } catch (const std::exception& e) {
            TQVLogger::Log(std::string("menus.xml: ") + e.what());
            return std::make_unique<TQV_MenuList>();
        }
    }();
    return menus->GetItemById(id);
}

bool IQVTableDesignerMainForm::SaveDialog(const std::string& filter, const std::string& ext, const std::string& folder,
                                          std::string& fileName)
{
    // "text|pattern" pairs as the language files write them become Qt's "text (pattern)".
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over pairs, so a last part without a partner is dropped. "Objects|*.qvo" becomes
    // "Objects (*.qvo)", while "Objects (*.qvo)|*.qvo" already contains its pattern and is used as
    // it is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << (parts[i].contains(parts[i + 1]) ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
    QFileDialog dlg(MainWindow(), QString(), QString::fromStdString(folder), filters.join(QStringLiteral(";;")));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QString::fromStdString(ext));
    // On cancel fileName keeps the caller's value.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    fileName = dlg.selectedFiles().first().toStdString();
    return true;
}

IQVObjectPrompts& IQVTableDesignerMainForm::ObjectPrompts()
{
    static TRealObjectPrompts prompts;
    return prompts;
}

int IQVTableDesignerMainForm::AskYesNoCancel(const std::string& promptId, const std::string& arg)
{
    return PromptYesNoCancel(promptId, {arg});
}

int IQVTableDesignerMainForm::InfoDontShow(const std::string& promptId) { return PromptInfoDontShow(promptId); }

void IQVTableDesignerMainForm::ShowError(const std::string& message)
{
    TellText(mtError, message);
}

bool IQVTableDesignerMainForm::EditInForm(const std::string& form, TGenericDataSet& data)
{
    return ShowDynamicPrompt(form, data);
}

QColor IQVTableDesignerMainForm::FormColor()
{
    if (IQVControlsHost* host = ControlsHost())
        return host->ColorMapColor();
    return QColor(Qt::white);
}

QImage IQVTableDesignerMainForm::StatusBarImage(int32_t index)
{
    // The main window's status-bar pictures, in its order.
    static const std::vector<QImage> shipped = [] {
        std::vector<QImage> out;
        for (const char* name : {"stat_guestnum.png", "stat_invited.png", "stat_canceled.png", "stat_unconfirmed.png",
                                 "stat_confirmed.png", "stat_seated.png", "tv_stat_seats.png", "tv_stat_pos.png",
                                 "tv_stat_size.png"})
            out.emplace_back(QString::fromStdString(GetImagePath(name, "system")));
        return out;
    }();
    // The sign is tested before the cast, as a negative index would turn into a huge size_t. An
    // index outside 0 to 8 gives a null image.
    return index >= 0 && size_t(index) < shipped.size() ? shipped[size_t(index)] : QImage();
}

// Texts are translated for the whole list, but an icon is set just for actions with an ImageIndex
// property. The same index addresses the normal and the grey list, so the two have to stay in the
// same order.
void TranslateDesignerActions(TNamedImageList& images, const std::vector<QAction*>& actions)
{
    TranslateActionListImages(&images, actions);
    TImageList& grey = images.CreateDisabledImages();
    for (QAction* a : actions) {
        const QVariant v = a ? a->property("ImageIndex") : QVariant();
        if (!v.isValid())
            continue;
        const int32_t i = v.toInt();
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(images.GetImage(i)), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(grey.GetImage(i)), QIcon::Disabled);
        a->setIcon(icon);
    }
}

// A zoom of 0 would divide by zero in every conversion; beyond 200 the grid and
// the segments' pictures lose all use.
int32_t ClampDesignZoom(int32_t zoom) { return std::clamp(zoom, kMinDesignZoom, kMaxDesignZoom); }

// The canvas is its own pane as far as the room view's machinery is concerned; the
// real pane plugs in through the hooks.
class TQV_TableViewControl::THost : public IQVRoomViewHost {
public:
    explicit THost(TQV_TableViewControl& view) : FView(view) {}
    TViewmode GetViewMode() const override { return vmTableDesigner; }
    // The hooks are tested at each call, because they can be assigned only after the canvas is
    // built and may stay unset.
    void SetToolChecked(const std::string& action, bool checked) override
    {
        if (FView.OnToolChecked)
            FView.OnToolChecked(action, checked);
    }
    // Relies on the steps being in ascending order. With the default steps, 60 goes up to 75 and
    // down to 50, while 200 has nothing above it and stays 200.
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
    // The zoom is set first so that the scrolling to rcnew happens at the new scale.
    void ApplyZoom(int32_t zoom, const TQVRect& rcnew) override
    {
        FView.SetZoom(zoom);
        FView.ScrollRectIntoView(rcnew);
    }
    // Without a hook the answer is true; with one, its answer is passed on.
    bool DragOver(QDragMoveEvent* e) override { return !FView.OnDragOverHook || FView.OnDragOverHook(e); }
    void ExecuteAction(const std::string& action) override
    {
        if (FView.OnExecute)
            FView.OnExecute(action);
    }

private:
    TQV_TableViewControl& FView;
};

// The host only stores a reference to the half-built canvas, so it can be created in the
// initializer list. It is attached before the view settings are applied, so whatever the base asks
// of its host meanwhile finds one.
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

// FDesignHost is destroyed with this class's members, before the base destructor runs, so the base
// would otherwise be left holding a dead host. The tree is only let go, not deleted.
TQV_TableViewControl::~TQV_TableViewControl()
{
    SetObjTree(nullptr);
    SetHost(nullptr);
}

// Keeps the typed pointer and the base's tree in step; calling SetObjTree alone would leave
// FDesignTree on the old tree. Null is allowed, and pastes and list drops are then refused.
void TQV_TableViewControl::SetDesignTree(TQV_TEGroup* tree)
{
    FDesignTree = tree;
    SetObjTree(tree);
}

bool TQV_TableViewControl::IsEmpty() const { return !FDesignTree || FDesignTree->GetChildCount() == 0; }

// Asking for 5 sets 10, and asking for 500 sets 200.
void TQV_TableViewControl::SetZoom(int32_t zoom) { SetZoomFactor(ClampDesignZoom(zoom)); }

bool TQV_TableViewControl::SetGridModChecked(int32_t v)
{
    if (v < 1)
        return false;
    SetGridMod(v);
    return true;
}

// The hook fires on each write, also when the value is unchanged or goes to false. Without a flag
// nothing is written and the hook stays silent.
void TQV_TableViewControl::SetEModified(bool v)
{
    if (!FModifiedFlag)
        return;
    *FModifiedFlag = v;
    if (OnModifiedChanged)
        OnModifiedChanged();
}

void TQV_TableViewControl::markModified() { SetEModified(true); }

// Treats the label and the role options as two groups of alternatives. Turning on voSeatOccupied
// while voGuestRole1 is set first removes the whole role group, then adds the new option. Turning
// an option off removes only that one, so a group can end up empty.
void TQV_TableViewControl::SetViewOption(TViewOption vopt, bool bOn)
{
    static const TViewOptions labels{voGuestLabelsFull, voGuestLabelsFirst, voGuestLabelsLast, voGuestLabelsCustom};
    static const TViewOptions roles{voGuestRole1, voGuestRole2, voGuestRole3, voSeatOccupied, voSeatOccupied2};
    TViewOptions opts = viewoptions();
    if (bOn) {
        if (labels.Contains(vopt))
            opts = opts - labels;
        else if (roles.Contains(vopt))
            opts = opts - roles;
        opts.Include(vopt);
        // The scores are refreshed before the new options reach the view below; without an event
        // main form this step is left out.
        if (vopt == voGuestStates)
            if (IQVEventMainForm* mf = GetEventMainForm())
                mf->UpdateGuestScores();
    } else {
        opts.Exclude(vopt);
    }
    SetViewOptions(opts);
}

// Calls the handler directly rather than posting an event, so it has run by the time this returns.
void TQV_TableViewControl::ContextPopupAt(const QPoint& p)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, mapToGlobal(p));
    contextMenuEvent(&e);
}

// A shape starts at p with no extent and takes the colours and line width current at this moment;
// a label takes none of them.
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

// The picture is read from where it was copied; the segment keeps the bare name,
// as documents may name only pictures of the images folders.
std::unique_ptr<TQV_Object> TQV_TableViewControl::NewPictureObject(const TQVPoint& p, const std::string& name,
                                                                   const std::string& path)
{
    // An empty path means that name serves both for reading the picture and for storing it.
    std::unique_ptr<TQV_SegmentObject> seg = TQV_SegmentObject::CreateCustomImage(p.X, p.Y, path.empty() ? name : path);
    seg->FCustomImageName = name;
    return seg;
}

// Reacts only to tables dropped from one of the two libraries; the cast also filters out a null
// obj. Ticking the box stores "0", which turns the notice off for later drops when the registered
// form keeps settings.
void TQV_TableViewControl::GroupDropped(TDragSourceType src, TQV_Object* obj)
{
    if ((src != dsTableLibrary && src != dsSegmentLibrary) || !dynamic_cast<TQV_Table*>(obj))
        return;
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    if (!mf.GetSystemFlag("TE_SHOW_TABLE_DROPPED_MESSAGE", true))
        return;
    if (mf.InfoDontShow("TE_TABLE_DROPPED") == mrDontShowAgain)
        mf.SetSystemField("TE_SHOW_TABLE_DROPPED_MESSAGE", "0");
}

std::unique_ptr<TQV_ObjectGroup> TQV_TableViewControl::NewObjectGroup()
{
    return std::make_unique<TQV_TEObjectGroup>();
}

// ---------------------------------------------------------------------------------
// Ctrl-drags copy: for one object and for several alike

void TQV_TableViewControl::mousePressEvent(QMouseEvent* e)
{
    // Both the drag threshold and the start of a list drag are measured from this point.
    FPressPos = e->position().toPoint();
    TQV_ViewControl::mousePressEvent(e);
}

// Sends a drag of several objects to startListDrag and leaves a single one to the base handler.
// Five pixels on either axis are enough: (5, 0) passes the test, while (4, 4) goes straight to the
// base.
void TQV_TableViewControl::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint d = e->position().toPoint() - FPressPos;
    if (CurrentOp() == opStartDrag && (e->buttons() & Qt::LeftButton) &&
        (std::abs(d.x()) >= 5 || std::abs(d.y()) >= 5)) {
        // The copies are made before anything moves, while the originals are still in their old
        // places.
        if (e->modifiers() & Qt::ControlModifier)
            leaveCopiesBehind();
        if (SelectionCount() > 1) {
            startListDrag();
            return;
        }
    }
    TQV_ViewControl::mouseMoveEvent(e);
}

// ---------------------------------------------------------------------------------
// Several segments dragged together

namespace {

// Null when the mime data carries no payload or one of another kind, which is how the handlers
// below tell a list drag from the room view's own drags.
std::shared_ptr<TListDragObject> listPayloadOf(const QMimeData* mime)
{
    return std::dynamic_pointer_cast<TListDragObject>(PayloadOfMime(mime));
}

} // namespace

void TQV_TableViewControl::startListDrag()
{
    // Leaving opStartDrag at once keeps further mouse moves from starting a second list drag.
    SetCurrentOp(opDragging);
    TQV_DragObjectList list = TQV_DragObjectList::CreateFromList(SelectedObjects());
    const TQVPoint w = ScreenToView(TQVPoint{FPressPos.x(), FPressPos.y()});
    // Read before the list is moved into the payload. The payload gets the distance from this
    // corner to the pressed point: pressed at (130, 90) with the corner at (100, 80) gives (30,
    // 10).
    const TQVPoint tl = list.GetTopLeft();
    auto payload = std::make_shared<TListDragObject>(std::move(list), w.X - tl.X, w.Y - tl.Y);
    // Starting at the press point makes the first moveList cover the pixels travelled before the
    // threshold was reached.
    FListLastPos = FPressPos;
    if (OnStartDrag) {
        // The hook takes the registered drag over and ends it itself.
        OnStartDrag(payload, StartDrag(payload));
        return;
    }
    RunPayloadDrag(this, payload, Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    // On the hook path above, opDragging is still set when this method returns.
    SetCurrentOp(opNone);
}

// Works on pointer deltas: the pixels since FListLastPos are converted to view units, the list
// moves by them, and then its top left corner may snap. Both callers refuse a zoom of 0 or less
// first.
void TQV_TableViewControl::moveList(TListDragObject& payload, const QPoint& p)
{
    const int32_t zoom = zoomfactor();
    const TQVPoint d = ScreenToView(TQVPoint{p.x() - FListLastPos.x(), p.y() - FListLastPos.y()});
    TQV_DragObjectList& list = payload.List();
    list.MoveRelative(d.X, d.Y);
    QPoint corrected = p;
    const TQVPoint before = list.GetTopLeft();
    TQVPoint snapped = before;
    // At zoom 50 a snap from X 103 to 108 adds 54 - 51 = 3 pixels to the reference. Without that,
    // each snap would shift the list further from the pointer. The products are formed in 64 bits
    // so that large coordinates do not overflow.
    if (!MagnetModes().Empty() && SnapPoint(snapped) && snapped != before) {
        list.MoveAbsolute(snapped.X, snapped.Y);
        // Read back rather than taken from snapped, so the correction matches where the list
        // really ended.
        const TQVPoint after = list.GetTopLeft();
        // The pointer's reference moves with the snap, so the next delta starts from the list.
        corrected += QPoint(int32_t(int64_t(after.X) * zoom / 100 - int64_t(before.X) * zoom / 100),
                            int32_t(int64_t(after.Y) * zoom / 100 - int64_t(before.Y) * zoom / 100));
    }
    FListLastPos = corrected;
    if (!list.Objects().empty())
        SetEModified(true);
    update();
}

void TQV_TableViewControl::dragMoveEvent(QDragMoveEvent* e)
{
    std::shared_ptr<TListDragObject> payload = listPayloadOf(e->mimeData());
    if (!payload) {
        TQV_ViewControl::dragMoveEvent(e);
        return;
    }
    // The room view's handling refuses a list but keeps the Shift state and the pane's edge scrolling.
    TQV_ViewControl::dragMoveEvent(e);
    // The base has already answered on this event, so both outcomes set the answer again.
    if (!FDesignTree || zoomfactor() <= 0) {
        e->ignore();
        return;
    }
    moveList(*payload, e->position().toPoint());
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void TQV_TableViewControl::dropEvent(QDropEvent* e)
{
    std::shared_ptr<TListDragObject> payload = listPayloadOf(e->mimeData());
    if (!payload) {
        TQV_ViewControl::dropEvent(e);
        return;
    }
    if (!FDesignTree || zoomfactor() <= 0) {
        e->ignore();
        return;
    }
    // Adds only the distance since the last drag move: with the reference at x 120 and the drop at
    // x 125, 5 pixels remain. Nothing is inserted into the tree here.
    moveList(*payload, e->position().toPoint());
    SetEModified(true);
    FitSize();
    update();
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

// Puts a copy of each selected object at the original's index in the same parent, so the copy
// takes over the old place while the still selected original travels. Objects without a parent are
// skipped.
void TQV_TableViewControl::leaveCopiesBehind()
{
    if (!FDesignTree)
        return;
    bool any = false;
    for (TQV_Object* o : SelectedObjects()) {
        TQV_Object* parent = o->GetParent();
        if (!parent)
            continue;
        std::unique_ptr<TQV_Object> copy = o->CreateCopy(false, false);
        // Keeps the copy out of the drag, whose list is gathered from the selected objects
        // afterwards.
        copy->SetSelected(false);
        // The maximum turns a negative index into 0 before the cast to size_t.
        parent->InsertChild(size_t(std::max(0, parent->IndexOfChild(o))), std::move(copy));
        any = true;
    }
    if (!any)
        return;
    // Copied tables bring seats of their own, so the whole tree is numbered afresh.
    int32_t counter = 0;
    FDesignTree->RenumSeats(counter);
    SetEModified(true);
}

// ---------------------------------------------------------------------------------
// Clipboard

void TQV_TableViewControl::CopySelectionToClipboard()
{
    // Taken by value before the selection is cleared, since the loop below still needs the
    // objects.
    const TQV_ObjectList list = SelectedObjects();
    ClearSelection();
    if (FDesignTree)
        FDesignTree->ClearSelection();
    // The declaration says UTF-8, and UTF-8 is what the data holds.
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<tb-segments>\r\n";
    // Writes copies made after the selection was cleared. With nothing selected the result is an
    // empty tb-segments element, which still replaces the clipboard's content.
    for (TQV_Object* o : list) {
        std::unique_ptr<TQV_Object> copy = o->CreateCopy(false, false);
        copy->WriteXML(out);
    }
    out << "</tb-segments>\r\n";
    const std::string text = out.str();
    auto* mime = new QMimeData;
    mime->setData(kTableEditorSegmentsMime, QByteArray::fromStdString(text));
    mime->setText(QString::fromStdString(text));
    // The clipboard takes ownership of mime.
    QGuiApplication::clipboard()->setMimeData(mime);
    update();
}

// Looks only at the offered format; the data is first parsed in PasteFromClipboard, which can
// still fail.
bool TQV_TableViewControl::CanPaste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(kTableEditorSegmentsMime);
}

// True only when at least one object was added. A missing tree or another format gives false
// silently, while an exception from reading the XML gives false after an error box.
bool TQV_TableViewControl::PasteFromClipboard()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!FDesignTree || !mime || !mime->hasFormat(kTableEditorSegmentsMime))
        return false;
    const QByteArray data = mime->data(kTableEditorSegmentsMime);
    TQV_ObjectList added;
    try {
        // Import mode: every paste gets identities of its own, also the second one.
        added = PasteXMLIntoGroupUTF8(*FDesignTree, std::string_view(data.constData(), size_t(data.size())));
    } catch (const std::exception& ex) {
        TableDesignerMainForm().ShowError(ex.what());
        return false;
    }
    FitSize();
    int32_t counter = 0;
    FDesignTree->RenumSeats(counter);
    FDesignTree->InvalidateViews();
    // Pasted segments are unsaved work: closing must ask.
    if (!added.empty())
        SetEModified(true);
    update();
    return !added.empty();
}

} // namespace qv
