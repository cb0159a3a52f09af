/*
 * Lets the user browse the role pictures of the open event and rename, delete, import, build or
 * drag them. The window owns a frame, the frame owns a list view and its model, and the model
 * holds pictures as GUIDs, so each access asks the role configuration again and a picture that has
 * gone gives null. The frame handles selection and actions, and hands building and importing up to
 * the window through two callbacks. After building, importing, editing or deleting, the model is
 * refilled and the event marked as modified.
 */
#include "app/roleimageswindow.h"

#include "app/faceform.h"
#include "app/faces.h"
#include "app/mainform.h"
#include "app/rolemanager.h"
#include "app/shelldialogs.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "event/ui/payloaddrag.h"
#include "ui/picturereader.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>

namespace qv {

namespace {

// Names of the actions the frame makes in its constructor. Other methods look them up by name and
// use the result without a null test, so a name removed here must also go from the constructor,
// LayoutItems and UpdateActionStates.
const char* const kFrameActions[] = {"IMAGESEL_VIEWSTYLE", "IMAGESEL_VIEW_ICONS", "IMAGESEL_VIEW_DETAILS",
                                     "IMAGESEL_VIEW_LIST", "IMAGESEL_VIEW_LARGEICONS", "BUILD_IMAGE",
                                     "IMPORT_IMAGE",       "DELETE_IMAGE",        "ADD_IMAGE",
                                     "EDIT_IMAGE"};

// Null without a main window or when its configuration is not a TRoleConfig. The result is fetched
// afresh and not stored, so callers have to test it each time.
TRoleConfig* PictureConfig()
{
    TQVMainForm* f = MainForm();
    return f ? dynamic_cast<TRoleConfig*>(f->GetRoleConfig()) : nullptr;
}

void MarkPicturesModified()
{
    if (TQVMainForm* f = MainForm())
        f->SetEModified(true);
}

// Guests and groups are refreshed whenever an event is open; roles follow when the caller asks for
// them. Deleting passes true, editing a face passes false.
void RefreshPictureUsers(bool roles)
{
    TQVMainForm* f = MainForm();
    TQV_Event* ev = f ? f->Event() : nullptr;
    if (ev) {
        ev->GetGuestGroupList().UpdateGroupImages();
        ev->GetGuestList().UpdateGuestImages();
    }
    if (TRoleConfig* c = PictureConfig(); c && roles)
        c->RoleList().UpdateRoleImages();
}

// Drags carry the selected picture through the payload registry.
class TImageListView : public QListView {
public:
    TImageListView(TFrameImageSelection* frame, QWidget* parent) : QListView(parent), FFrame(frame) {}

protected:
    // Replaces the base class drag, which would carry model rows, with a payload made from the
    // picture. Copy is the one action offered, so a drop leaves the list as it is. Without a
    // selected picture no drag starts.
    void startDrag(Qt::DropActions) override
    {
        TQV_RoleImage* image = FFrame->SelectedImage();
        if (!image)
            return;
        RunPayloadDrag(this, std::make_shared<TRoleImageDragObject>(image), Qt::CopyAction, Qt::CopyAction);
    }

private:
    TFrameImageSelection* FFrame;
};

} // namespace

// Keeps the bare file name and drops the folder it came from. For pics/anna.png it tries anna.png,
// then anna(1).png, then anna(2).png; each try starts from the original stem, so suffixes do not
// pile up. Nothing is created here, the caller makes the file.
std::string GetFreeUserImagePath(const std::string& fileName)
{
    const std::filesystem::path name = std::filesystem::path(fileName).filename();
    std::string path = GetUserImagePath(name.string());
    const std::string stem = name.stem().string(), ext = name.extension().string();
    for (int n = 1; std::filesystem::exists(path); ++n)
        path = GetUserImagePath(stem + "(" + std::to_string(n) + ")" + ext);
    return path;
}

void ShowImageSelection()
{
    if (TQVMainForm* f = MainForm())
        if (QAction* a = f->FindAction("WINDOW_ROLEIMAGES")) {
            // trigger() flips a checkable action, so clearing the mark first makes it end up
            // checked even if it was checked before.
            a->setChecked(false);
            a->trigger();
        }
}

// ---- the model ---------------------------------------------------------------------------------

void TRoleImageListModel::Fill()
{
    // The reset makes the view drop its selection and its old row numbers, which could otherwise
    // stand for other pictures after the refill.
    beginResetModel();
    FKeys.clear();
    if (TRoleConfig* c = PictureConfig()) {
        TQV_RoleImageList& list = c->RoleImageList();
        for (int32_t i = 0; i < list.count(); ++i) {
            // A picture gets a row if it exists, has an index into the picture lists and is not
            // excluded from selection.
            const TQV_RoleImage* img = list.GetImage(i);
            if (img && img->ImageIndex() >= 0 && !img->NoSelection())
                FKeys.push_back(img->imageguid());
        }
    }
    endResetModel();
}

void TRoleImageListModel::SetLarge(bool large)
{
    // The size changes the icon of every row, so a full reset makes the view ask for all of them
    // again. It also clears the selection.
    beginResetModel();
    FLarge = large;
    endResetModel();
}

// Turns a row into its GUID and looks that up in the current configuration. A picture removed
// since the last Fill still has a row but yields null here, which data, setData and flags all
// handle.
TQV_RoleImage* TRoleImageListModel::ImageAt(const QModelIndex& index) const
{
    TRoleConfig* c = PictureConfig();
    if (!c || !index.isValid() || index.row() >= int(FKeys.size()))
        return nullptr;
    return c->RoleImageList().GetImageByGUID(FKeys[size_t(index.row())]);
}

int TRoleImageListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: the invisible root has the rows, and a row has no children.
    return parent.isValid() ? 0 : int(FKeys.size());
}

QVariant TRoleImageListModel::data(const QModelIndex& index, int role) const
{
    TQV_RoleImage* img = ImageAt(index);
    if (!img)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(img->GetDisplayName());
    case Qt::EditRole:
        return QString::fromStdString(img->ImageName());
    case Qt::ToolTipRole:
        return QString::number(GUIDToID(img->imageguid()));
    case Qt::DecorationRole: {
        TQVMainForm* f = MainForm();
        if (!f)
            return {};
        // A picture has the same index in both lists, so switching the size needs no other key.
        // The test below guards the upper end; Fill has already left out negative indices.
        TNamedImageList& list = FLarge ? f->RoleImageLists().LargeRoleImages() : f->RoleImageLists().RoleImages();
        if (img->ImageIndex() < list.Count())
            return QPixmap::fromImage(list.GetImage(img->ImageIndex()));
        return {};
    }
    default:
        return {};
    }
}

bool TRoleImageListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TQV_RoleImage* img = ImageAt(index);
    if (role != Qt::EditRole || !img || !img->CanRename() || RefuseDuringLongJob())
        return false;
    const std::string wanted = value.toString().toStdString();
    // SetNewName gets its own copy, so the refusal message can still quote what the user typed.
    std::string name = wanted;
    // An unchanged name counts as success, so closing the editor without a change does not bring
    // up the message about an existing name.
    if (name == img->ImageName())
        return true;
    if (!img->SetNewName(name)) {
        InformUser("NAME_ALREADY_EXISTS", wanted);
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TRoleImageListModel::flags(const QModelIndex& index) const
{
    TQV_RoleImage* img = ImageAt(index);
    // A picture that has gone can be neither selected, dragged nor renamed until the next Fill
    // drops its row.
    if (!img)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (img->CanRename())
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- the frame ---------------------------------------------------------------------------------

TFrameImageSelection::TFrameImageSelection(QWidget* parent) : QWidget(parent)
{
    resize(424, 357);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* bars = new QWidget(this);
    bars->setFixedHeight(29);
    auto* barLay = new QHBoxLayout(bars);
    barLay->setContentsMargins(5, 0, 0, 0);
    ToolBar1 = new QToolBar(bars);
    Toolbar2 = new QToolBar(bars);
    for (QToolBar* b : {ToolBar1, Toolbar2})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barLay->addWidget(ToolBar1, 1);
    barLay->addWidget(Toolbar2);
    lay->addWidget(bars);
    auto* panel = new QWidget(this);
    auto* panelLay = new QVBoxLayout(panel);
    panelLay->setContentsMargins(5, 5, 5, 5);
    ImageSelListView = new TImageListView(this, panel);
    FModel = new TRoleImageListModel(this);
    // setModel also creates the view's selection model, so it has to come before the
    // selectionChanged connection further down.
    ImageSelListView->setModel(FModel);
    ImageSelListView->setViewMode(QListView::IconMode);
    ImageSelListView->setMovement(QListView::Static);
    ImageSelListView->setWrapping(true);
    ImageSelListView->setResizeMode(QListView::Adjust);
    ImageSelListView->setWordWrap(false);
    // setMovement(Static) turns dragging off in QListView, so dragging has to be switched on after
    // it.
    ImageSelListView->setDragEnabled(true);
    ImageSelListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    panelLay->addWidget(ImageSelListView);
    lay->addWidget(panel, 1);

    // An action group is exclusive by default, so checking one view action unchecks the others.
    FViewGroup = new QActionGroup(this);
    for (const char* name : kFrameActions) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        ActionList1.push_back(a);
        // The trailing underscore matters: IMAGESEL_VIEW_LIST matches and becomes a checkable view
        // mode, IMAGESEL_VIEWSTYLE does not.
        if (std::string(name).rfind("IMAGESEL_VIEW_", 0) == 0) {
            a->setCheckable(true);
            FViewGroup->addAction(a);
            connect(a, &QAction::triggered, this, [this, n = std::string(name)] { SetViewStyle(n); });
        }
    }
    // setChecked does not emit triggered, so SetViewStyle does not run here; the icon mode set
    // above has to match this check.
    Action("IMAGESEL_VIEW_ICONS")->setChecked(true);
    // The callback is tested when the action fires, since the window assigns it after this
    // constructor has returned.
    connect(Action("BUILD_IMAGE"), &QAction::triggered, this, [this] {
        if (OnBuild)
            OnBuild();
    });
    connect(Action("IMPORT_IMAGE"), &QAction::triggered, this, [this] {
        if (OnImport)
            OnImport();
    });
    connect(Action("DELETE_IMAGE"), &QAction::triggered, this, [this] { DELETE_IMAGEExecute(); });
    connect(Action("EDIT_IMAGE"), &QAction::triggered, this, [this] { EDIT_IMAGEExecute(); });
    // ADD_IMAGE drops down its tool button's menu: build or import.
    auto* addMenu = new QMenu(this);
    addMenu->addAction(Action("BUILD_IMAGE"));
    addMenu->addAction(Action("IMPORT_IMAGE"));
    Action("ADD_IMAGE")->setMenu(addMenu);

    if (TQVMainForm* f = MainForm()) {
        f->TranslateActionList(ActionList1);
        // An action left without a text shows its name instead of an empty button.
        for (QAction* a : ActionList1)
            if (a->text().isEmpty())
                a->setText(a->objectName());
    }
    FillToolbarFromDefinition(ToolBar1, "IMAGESEL_TOOLBAR", ActionList1);
    FillToolbarFromDefinition(Toolbar2, "IMAGESEL_VIEW_TOOLBAR", ActionList1);
    ImageSelPopupMenu = new QMenu(this);
    FillPopupFromDefinition(ImageSelPopupMenu, "IMAGESEL_CONTEXTMENU", ActionList1);
    ImageSelListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ImageSelListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // What the picture allows may have changed without a selection signal, so the states are
        // set again right before the menu opens.
        UpdateActionStates();
        if (!ImageSelPopupMenu->isEmpty())
            ImageSelPopupMenu->popup(ImageSelListView->viewport()->mapToGlobal(p));
    });
    connect(ImageSelListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActionStates(); });
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Add(TListenerKind::RoleImageList, this);
    LayoutItems();
    UpdateActionStates();
}

TFrameImageSelection::~TFrameImageSelection()
{
    // The frame registered itself by pointer; left in the list, a later notice would reach a
    // destroyed object.
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Remove(TListenerKind::RoleImageList, this);
}

QAction* TFrameImageSelection::Action(const std::string& name) const
{
    // Names are compared with their case here, and an unknown name gives null.
    for (QAction* a : ActionList1)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

TQV_RoleImage* TFrameImageSelection::SelectedImage() const
{
    // The view keeps Qt's default single selection, so the first index is the whole selection.
    const QModelIndexList rows = ImageSelListView->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : FModel->ImageAt(rows.first());
}

void TFrameImageSelection::UpdateActionStates()
{
    TQV_RoleImage* img = SelectedImage();
    // The right to rename also decides whether a picture can be deleted, just as in
    // DELETE_IMAGEExecute.
    Action("DELETE_IMAGE")->setEnabled(img && img->CanRename());
    Action("EDIT_IMAGE")->setEnabled(img && img->CanEdit());
}

void TFrameImageSelection::UpdateImageList()
{
    FModel->Fill();
    LayoutItems();
    // A model reset clears the selection without a selectionChanged signal, so the actions have to
    // be updated by hand.
    UpdateActionStates();
}

void TFrameImageSelection::LayoutItems()
{
    // The grid belongs to icon mode. SetViewStyle clears it for the list and the details, and a
    // resize must not bring it back.
    if (ImageSelListView->viewMode() != QListView::IconMode)
        return;
    TQVMainForm* f = MainForm();
    const int h = f ? (Action("IMAGESEL_VIEW_LARGEICONS")->isChecked() ? f->RoleImageLists().LargeRoleImages()
                                                                        : f->RoleImageLists().RoleImages())
                          .Height()
                    : 24;
    // With the fallback height of 24 the icons are 24 by 24 and the grid cells 90 by 54, which
    // leaves 30 pixels for the name and the spacing.
    ImageSelListView->setIconSize(QSize(h, h));
    ImageSelListView->setGridSize(QSize(90, h + 30));
}

void TFrameImageSelection::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutItems();
}

void TFrameImageSelection::SetViewStyle(const std::string& action)
{
    const bool icons = action == "IMAGESEL_VIEW_ICONS" || action == "IMAGESEL_VIEW_LARGEICONS";
    FModel->SetLarge(action == "IMAGESEL_VIEW_LARGEICONS");
    if (icons) {
        ImageSelListView->setViewMode(QListView::IconMode);
        ImageSelListView->setWrapping(true);
        // LayoutItems reads the check mark of the large icon action, which Qt has already updated
        // by the time triggered is emitted.
        LayoutItems();
    } else {
        // The list and the details show one picture per line with its name.
        ImageSelListView->setViewMode(QListView::ListMode);
        // An empty size switches the grid off, so rows take their height from the 16 pixel icons
        // and the text.
        ImageSelListView->setGridSize(QSize());
        ImageSelListView->setIconSize(QSize(16, 16));
        // The list wraps into several columns, the details stay in one.
        ImageSelListView->setWrapping(action == "IMAGESEL_VIEW_LIST");
    }
}

void TFrameImageSelection::ListNotice(TListNotice notice)
{
    if (notice == TListNotice::RoleImageListChange)
        UpdateImageList();
}

void TFrameImageSelection::UpdateFormUIL()
{
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(ActionList1);
}

void TFrameImageSelection::DELETE_IMAGEExecute()
{
    TQV_RoleImage* img = SelectedImage();
    TRoleConfig* config = PictureConfig();
    TQVMainForm* f = MainForm();
    if (!img || !img->CanRename() || !config || !f || RefuseDuringLongJob())
        return;
    // The GUID is taken before the question because img may no longer be valid after it.
    const TGUID key = img->imageguid();
    if (f->Dialogs().YesNo("CONFIRM_IMAGE_DELETE", {img->GetDisplayName()}) != mrYes)
        return;
    // Looked up again: the question ran the event loop.
    if (TQV_RoleImage* live = config->RoleImageList().GetImageByGUID(key))
        config->RoleImageList().Remove(live);
    // Runs even if the picture had already gone when the question was answered, so its stale row
    // disappears as well.
    UpdateImageList();
    RefreshPictureUsers(true);
    MarkPicturesModified();
}

void TFrameImageSelection::EDIT_IMAGEExecute()
{
    TQV_RoleImage* img = SelectedImage();
    if (!img || !img->CanEdit() || RefuseDuringLongJob())
        return;
    TGenericDataSet data;
    // A picture that cannot supply its construction data is left alone. When the builder returns
    // false nothing is refreshed or marked as modified.
    if (img->FillConstructData(data) && ShowFaceBuilder(data, img)) {
        UpdateImageList();
        RefreshPictureUsers(false);
        MarkPicturesModified();
    }
}

// ---- the window --------------------------------------------------------------------------------

TFormImageSelection::TFormImageSelection(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("IMAGE_SELECTION");
    resize(527, 341);
    for (const char* name : {"BUILD_IMAGE", "CANCEL_BUTTON", "OK_BUTTON", "IMPORT_IMAGE"}) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        ImageSelActions.push_back(a);
    }
    connect(Action("BUILD_IMAGE"), &QAction::triggered, this, [this] { BUILD_IMAGEExecute(); });
    connect(Action("IMPORT_IMAGE"), &QAction::triggered, this, [this] { IMPORT_IMAGEExecute(); });
    connect(Action("CANCEL_BUTTON"), &QAction::triggered, this, [this] { hide(); });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    fimageselframe = new TFrameImageSelection(this);
    // The frame's build and import actions end in the same two methods as the window's own
    // actions.
    fimageselframe->OnBuild = [this] { BUILD_IMAGEExecute(); };
    fimageselframe->OnImport = [this] { IMPORT_IMAGEExecute(); };
    lay->addWidget(fimageselframe);
    // Comes last because it also translates the frame, which must exist by then.
    UpdateFormUIL();
}

QAction* TFormImageSelection::Action(const std::string& name) const
{
    for (QAction* a : ImageSelActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TFormImageSelection::UpdateFormUIL()
{
    // The caption id doubles as the fallback, so a missing text shows the id.
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(ImageSelActions);
    fimageselframe->UpdateFormUIL();
}

void TFormImageSelection::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A restore from minimized keeps the picture the user selected.
    if (!e->spontaneous())
        fimageselframe->UpdateImageList();
}

void TFormImageSelection::closeEvent(QCloseEvent* e)
{
    // Closed is hidden: the window is kept for the next time.
    e->accept();
}

void TFormImageSelection::BUILD_IMAGEExecute()
{
    if (RefuseDuringLongJob())
        return;
    TGenericDataSet data;
    // A new face starts from this one preset field; the null picture below sets this call apart
    // from editing, which passes the selected picture.
    data.SetField("FACETYPE_SEL", "FACE_M");
    if (ShowFaceBuilder(data, nullptr)) {
        fimageselframe->UpdateImageList();
        MarkPicturesModified();
    }
}

// Each chosen file is copied into the user's picture folder, read from there, added to the picture
// lists and then entered in the configuration. A file that fails is skipped and named in one
// message at the end, while the others still go in.
void TFormImageSelection::IMPORT_IMAGEExecute()
{
    TQVMainForm* f = MainForm();
    TRoleConfig* config = PictureConfig();
    if (!f || !config || RefuseDuringLongJob())
        return;
    const std::string folder = f->SystemData().GetField("IMG_IMPORTDIR");
    std::vector<std::string> files;
    if (!f->SelectImagePathMulti(folder, files) || files.empty())
        return;
    // Remembers the folder of the first file with a closing slash as the start of the next import:
    // /home/pics/a.png is stored as /home/pics/.
    f->SystemData().SetField("IMG_IMPORTDIR", std::filesystem::path(files.front()).parent_path().string() + "/");
    std::string unreadable;
    for (const std::string& source : files) {
        const std::string target = GetFreeUserImagePath(source);
        // Marks a copy made in this pass, so that a failure further down deletes that file and no
        // other.
        bool copied = false;
        if (QString::fromStdString(target).compare(QString::fromStdString(source), Qt::CaseInsensitive) != 0)
            copied = QFile::copy(QString::fromStdString(source), QString::fromStdString(target));
        const QImage picture = ReadPicture(target).Image;
        // Named after its copy, so two imports of one file stay two pictures.
        const std::string name = std::filesystem::path(target).stem().string();
        // A negative index stands for an unreadable picture as well as for lists that did not take
        // it, so both failures share the path below.
        const int32_t index = picture.isNull() ? -1 : f->RoleImageLists().AddPictureImage(name, target);
        if (index < 0) {
            if (copied)
                QFile::remove(QString::fromStdString(target));
            // The separator is left out before the first name: two failures read a.png, b.png.
            unreadable += (unreadable.empty() ? "" : ", ") + std::filesystem::path(source).filename().string();
            continue;
        }
        // Asked before AddImage, so the new entry cannot influence the number. A negative answer
        // leaves the entry's id as AddImage set it.
        const int32_t number = config->RoleImageList().GetNextImageId();
        // Kept by its name in the user's picture folder, as event files and the service name it.
        const std::string stored = std::filesystem::path(target).filename().string();
        if (TQV_RoleImage* img = config->RoleImageList().AddImage(TGUID::NewGUID(), ritFile, index, stored, name);
            img && number >= 0)
            img->FImageId = uint16_t(number);
    }
    fimageselframe->UpdateImageList();
    MarkPicturesModified();
    if (!unreadable.empty())
        InformUser("IMAGE_IMPORT_FAILED", unreadable);
}

} // namespace qv
