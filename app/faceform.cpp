/*
 * Lets the user put a face together from layers and turns the result into a constructed role
 * picture. ShowFaceBuilder binds the caller's data to the single dialog, runs it and then either
 * changes the given picture or adds a new one. While it runs, the sliders and the preview work on
 * the frame's local data; OK checks the name and applies that data, from which the face name is
 * built. The layer images come from the shared FaceFactory, whose current type must be set before
 * sliders or preview use it.
 */
#include "app/faceform.h"

#include "app/faces.h"
#include "app/mainform.h"
#include "app/shelldialogs.h"
#include "core/format.h"
#include "core/numbers.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "ui/gdiplus.h"

#include <QAction>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

// Owned by the main window: it goes with it.
QPointer<TFormFaces> gFaceBuilder;

// None without a main window, or when its role configuration is not a TRoleConfig; callers have to
// check.
TRoleConfig* FaceRoleConfig()
{
    TQVMainForm* f = MainForm();
    return f ? dynamic_cast<TRoleConfig*>(f->GetRoleConfig()) : nullptr;
}

std::string FaceTrimmed(const std::string& s) { return std::string(TrimView(s)); }

int FaceFieldValue(const TGenericDataSet& data, const std::string& field)
{
    return TextToIntDef(data.GetField(field), 0);
}

// A constructed picture took a new face: its lists, every role, group and guest using
// it, and one update of the same GUID for the service.
void ReplaceFace(TRoleConfig& config, TQV_RoleImage& image, const std::string& facename, std::string name)
{
    image.SetNewName(name);
    // The file name and the image index are set before anything else is told, because the service
    // gets this object and the roles below copy its index. Without a role host the former index
    // stays.
    image.FFileName = facename;
    if (IQVRoleHost* h = GetRoleHost())
        image.FImageIndex = h->AddFaceImage(facename);
    if (IQVRESTModule* rest = GetRESTModule())
        rest->UpdateRESTObject(&image);
    TQV_RoleList& roles = config.RoleList();
    // Roles hold their own copy of the index, found by the picture's GUID. They are brought up to
    // date before the group and guest images are refreshed, and the change notices come last, when
    // all of them are set.
    for (int32_t i = 0; i < roles.count(); ++i)
        if (roles.GetRole(i)->GetImageId() == image.imageguid())
            roles.GetRole(i)->FImageIndex = image.FImageIndex;
    roles.UpdateRoleImages();
    if (TQVMainForm* f = MainForm())
        if (TQV_Event* ev = f->Event()) {
            ev->GetGuestGroupList().UpdateGroupImages();
            ev->GetGuestList().UpdateGuestImages();
        }
    config.RoleImageList().NotifyRoleImageListChange();
    roles.NotifyRoleListChange();
}

} // namespace

void InformUser(const std::string& promptId, const std::string& arg)
{
    // The prompt id doubles as the default text, so a missing translation still shows something.
    // Without a main window nothing is shown.
    const std::string text = FormatArgs(GetUILText("PROMPT_TEXTS", promptId, promptId), {arg});
    if (TQVMainForm* f = MainForm())
        f->Dialogs().ErrorText(text);
}

std::function<int(TFormFaces&)>& FaceBuilderExec()
{
    static std::function<int(TFormFaces&)> exec = [](TFormFaces& d) { return d.exec(); };
    return exec;
}

TFormFaces& FaceBuilder()
{
    // Made again if the former dialog was destroyed with its main window.
    if (!gFaceBuilder)
        gFaceBuilder = new TFormFaces(MainForm());
    return *gFaceBuilder;
}

TFormFaces::TFormFaces(QWidget* parent) : QDialog(parent)
{
    setObjectName("FACE_BUILDER");
    setPalette(QPalette(QColor(226, 226, 240)));
    setAutoFillBackground(true);
    // The object names are the keys by which Action finds these, so they must exist before the
    // connects below.
    for (const char* name : {"CONFIGURE_TRACKBARS", "OK_BUTTON", "CANCEL_BUTTON"}) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        FaceFormActions.push_back(a);
    }
    connect(Action("CONFIGURE_TRACKBARS"), &QAction::triggered, this, [this] { CONFIGURE_TRACKBARSExecute(); });
    connect(Action("OK_BUTTON"), &QAction::triggered, this, [this] { OK_BUTTONExecute(); });
    connect(Action("CANCEL_BUTTON"), &QAction::triggered, this, [this] { reject(); });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    fdynform = new TdynamicFrame(this);
    lay->addWidget(fdynform);
    fdynform->SetPageTabsAsButtons(true);
    // The render provider and the actions are handed over before UpdateFormUIL loads and builds
    // the form.
    fdynform->SetOnGetRenderProc(this);
    QList<QAction*> actions;
    for (QAction* a : FaceFormActions)
        actions.append(a);
    fdynform->SetCustomActions(actions);
    UpdateFormUIL();
}

TFormFaces::~TFormFaces() = default;

QAction* TFormFaces::Action(const std::string& name) const
{
    for (QAction* a : FaceFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TFormFaces::UpdateFormUIL()
{
    fdynform->LoadForm2("FACES");
    fdynform->BuildForm();
    fdynform->FitSize();
    const QSize m = fdynform->MaxSize();
    // The 8 extra pixels hold the layout's margins of 2 on both sides and leave 4 to spare.
    resize(m.width() + 4 + 4, m.height() + 4 + 4);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
}

TRenderProc TFormFaces::GetRenderProc(const std::string& id)
{
    if (id != "FACE_PREVIEW")
        return {};
    // The values are read at each painting, so the preview follows the sliders before anything is
    // applied. TRACK1 becomes variants[0], which PaintLayers takes for layer 1, drawn with the
    // type last set in the factory.
    return [this](IQVCanvas& canvas, const TQVRect&) {
        auto* g = dynamic_cast<TQtGraphics*>(canvas.GetNativeCanvas());
        if (!g || !g->Painter)
            return;
        const TGenericDataSet& data = *fdynform->localdata();
        std::vector<int> variants;
        for (int i = 1; i <= kFaceLayers; ++i)
            variants.push_back(FaceFieldValue(data, "TRACK" + std::to_string(i)));
        FaceFactory().PaintLayers(*g->Painter, 9, 9, variants);
    };
}

// Fits the sliders to the chosen face type. The type is read from the local data, so a data set
// must be bound first, and it is set in the factory before any layer is asked for.
void TFormFaces::CONFIGURE_TRACKBARSExecute()
{
    const std::string type = fdynform->localdata()->GetField("FACETYPE_SEL");
    TFaceFactory& faces = FaceFactory();
    faces.SetFaceType(type);
    for (int i = 1; i <= kFaceLayers; ++i) {
        const std::string id = "TRACK" + std::to_string(i);
        const QImage layer = faces.GetLayerImage(i);
        if (layer.isNull()) {
            fdynform->SetFormFieldProperties(id, {"@visible=false"});
            continue;
        }
        const std::string key = type + "_LAYER_" + std::to_string(i);
        // A layer image is a row of square cells, one per variant: five cells give the range 0 to
        // 4. The label key has the same form as the key of the layer's file.
        fdynform->SetFormFieldProperties(
            id, {"@min-value=0", "@max-value=" + std::to_string(layer.width() / kFaceSize - 1), "@visible=true",
                 "@description=" + GetUILText("UI_LABELS", key, "LAYER_" + std::to_string(i))});
    }
    fdynform->updatefield("FACE_PREVIEW", true);
}

void TFormFaces::OK_BUTTONExecute()
{
    const std::string name = FaceTrimmed(fdynform->localdata()->GetField("FACE_NAME"));
    if (name.empty()) {
        InformUser("NAME_NEEDED", "");
        return;
    }
    TRoleConfig* config = FaceRoleConfig();
    if (TQV_RoleImage* other = config ? config->GetRoleImageByName(name) : nullptr)
        if (GUIDToIDString(other->imageguid()) != FModifyImageId) {
            InformUser("NAME_ALREADY_EXISTS", name);
            return;
        }
    // Applied before accept, because ShowFaceBuilder reads the name and the tracks from the
    // caller's data once the dialog has ended.
    fdynform->ApplyDataAction()->trigger();
    accept();
}

TQV_RoleImage* ShowFaceBuilder(TGenericDataSet& data, TQV_RoleImage* image)
{
    TFormFaces& dlg = FaceBuilder();
    // Bound before the sliders are set up, which needs the face type from the local data, and once
    // more afterwards, when their ranges fit that type.
    dlg.Frame()->SetDataSet(&data);
    dlg.CONFIGURE_TRACKBARSExecute();
    dlg.Frame()->SetDataSet(&data);
    dlg.Frame()->SetFormEnabled(true);
    dlg.FModifyImageId = image ? GUIDToIDString(image->imageguid()) : std::string();
    // The GUID is kept instead of relying on the pointer, which may no longer be valid after the
    // dialog; the picture is looked up again by it.
    const TGUID changed = image ? image->imageguid() : TGUID{};
    const int result = FaceBuilderExec()(dlg);
    // The dialog outlives this call but data belongs to the caller, so the frame must let go of it
    // on every way out.
    dlg.Frame()->SetDataSet(nullptr);
    dlg.FModifyImageId.clear();
    TRoleConfig* config = FaceRoleConfig();
    if (result != QDialog::Accepted || !config)
        return nullptr;
    const std::string facename = BuildFaceName(data);
    const std::string name = FaceTrimmed(data.GetField("FACE_NAME"));
    // The picture may have gone while the dialog ran.
    if (!changed.IsEmpty()) {
        TQV_RoleImage* live = config->RoleImageList().GetImageByGUID(changed);
        if (!live)
            return nullptr;
        ReplaceFace(*config, *live, facename, name);
        return live;
    }
    return config->AddUserImage(name, "", facename, ritConstruct);
}

} // namespace qv
