/*
 * Takes the user from a choice of table type to a finished table in a room of its own. Entries
 * live in the form frame's local data until a make command copies them into fdataset. That command
 * has the table factory build the table first and touches the event's room list only once this
 * succeeded, so a refused count leaves the event unchanged and the wizard open. On success the new
 * room takes over the table and gets a view, and the dialog closes as accepted.
 */
#include "app/tablewizard.h"

#include "app/mainform.h"
#include "core/dataset.h"
#include "core/format.h"
#include "core/longjob.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/rooms.h"
#include "forms/ui/dynframe.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"
#include "roomview/tableview.h"

#include <QAction>
#include <QShowEvent>
#include <QTimer>

#include <stdexcept>

namespace qv {

namespace {
// Left and top position given to a new table, the same for both shapes.
constexpr int32_t kPlaceAt = 30;
}

TFormTableWizard::TFormTableWizard(TQV_Event* event, QWidget* parent) : QDialog(parent), FEvent(event)
{
    setObjectName(QStringLiteral("TableWizard"));
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "TABLEWIZ", "Table Wizard")));
    auto add = [this](const char* name, void (TFormTableWizard::*handler)()) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        // The enabled states are refreshed right after each command, without waiting for the next
        // tick of the timer below.
        connect(a, &QAction::triggered, this, [this, handler] {
            (this->*handler)();
            UpdateActions();
        });
        TableWizardActions.append(a);
    };
    add("TABLEWIZARD_SHOWDETAILS", &TFormTableWizard::TABLEWIZARD_SHOWDETAILSExecute);
    add("TABLEWIZARD_BACK", &TFormTableWizard::TABLEWIZARD_BACKExecute);
    add("TABLEWIZARD_MAKELTABLE", &TFormTableWizard::TABLEWIZARD_MAKELTABLEExecute);
    add("TABLEWIZARD_MAKERECTTABLE", &TFormTableWizard::TABLEWIZARD_MAKERECTTABLEExecute);
    add("TABLEWIZARD_CANCEL", &TFormTableWizard::TABLEWIZARD_CANCELExecute);
    // Without a main window the actions keep their internal names as captions.
    if (MainForm())
        MainForm()->TranslateActionList(std::vector<QAction*>(TableWizardActions.begin(), TableWizardActions.end()));

    fdynform = new TdynamicFrame(this);
    fdynform->SetCustomActions(TableWizardActions);
    fdynform->SetPageTabsAsButtons(true);
    fdynform->LoadForm2("TABLEWIZ");
    fdynform->BuildForm();
    fdynform->move(0, 0);
    // The commands follow the choices while the planner works, as on idle.
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { UpdateActions(); });
    idle->start(100);
}

// Defined here, where TGenericDataSet is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TFormTableWizard::~TFormTableWizard() = default;

QAction* TFormTableWizard::FindAction(const std::string& name) const
{
    for (QAction* a : TableWizardActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TFormTableWizard::showEvent(QShowEvent* e)
{
    // A restore from minimized keeps the entries made so far.
    if (!e->spontaneous())
        FormShow();
    QDialog::showEvent(e);
}

void TFormTableWizard::FormShow()
{
    fdataset = std::make_unique<TGenericDataSet>();
    fdataset->SetField("TABLETYPE", "RECT_TABLE");
    fdataset->SetField("TABLENAME", GetUILText("DEFAULT_DESCRIPTIONS", "NEW_TABLE", "New Table"));
    // Counts are kept as text, as typed in the form, and become numbers only in the make commands.
    fdataset->SetField("HORZ_SEATCOUNT", "10");
    fdataset->SetField("VERT_SEATCOUNT", "2");
    fdataset->SetField("HORZ_TABLEWIDTH", "2");
    fdataset->SetField("VERT_TABLEWIDTH", "2");
    // The frame gets a plain pointer; fdataset stays the owner.
    fdynform->SetDataSet(fdataset.get());
    fdynform->ShowPage("SELECT_TABLETYPE");
    fdynform->FitSize();
    setFixedSize(fdynform->size());
    UpdateActions();
}

void TFormTableWizard::UpdateActions()
{
    // Read from the frame and not from fdataset, which does not see the user's choice before
    // CopyFrameValues. A type of blanks counts as none.
    const std::string type(TrimView(fdynform->localdata()->GetField("TABLETYPE")));
    if (QAction* a = FindAction("TABLEWIZARD_SHOWDETAILS"))
        a->setEnabled(!type.empty());
    for (const char* make : {"TABLEWIZARD_MAKERECTTABLE", "TABLEWIZARD_MAKELTABLE"})
        if (QAction* a = FindAction(make))
            a->setEnabled(FEvent != nullptr);
}

void TFormTableWizard::TABLEWIZARD_SHOWDETAILSExecute()
{
    const std::string type(TrimView(fdynform->localdata()->GetField("TABLETYPE")));
    // The page name is derived from the type: RECT_TABLE leads to the page RECT_TABLE_DATA. A new
    // type therefore needs a page named by the same pattern.
    if (!type.empty())
        fdynform->ShowPage(type + "_DATA");
}

void TFormTableWizard::TABLEWIZARD_BACKExecute() { fdynform->ShowPage("SELECT_TABLETYPE"); }

void TFormTableWizard::TABLEWIZARD_CANCELExecute() { reject(); }

void TFormTableWizard::CopyFrameValues()
{
    // The make commands are public and may run before the wizard was ever shown, when FormShow has
    // not yet made a data set.
    if (!fdataset)
        fdataset = std::make_unique<TGenericDataSet>();
    fdataset->Assign(fdynform->localdata());
}

void TFormTableWizard::Refused(const std::string& message)
{
    // LastError keeps the bare message of the factory, while the user sees it inside the
    // translated sentence.
    FLastError = message;
    const std::string text =
        Format(GetUILText("PROMPT_TEXTS", "TABLEWIZARD_REFUSED", "The table cannot be made: %s"), message);
    if (ShowMessage)
        ShowMessage(text);
    else
        TellText(mtError, text);
}

void TFormTableWizard::TABLEWIZARD_MAKERECTTABLEExecute()
{
    CopyFrameValues();
    auto* rooms = FEvent ? dynamic_cast<TRoomList*>(FEvent->GetRoomList()) : nullptr;
    // UpdateActions looks only at the event, so the button stays enabled during a long job; this
    // check is what keeps the rooms untouched then. The wizard stays open and shows no message.
    if (!rooms || LongJobActive())
        return;
    const int32_t h = TextToInt(std::string(TrimView(fdataset->GetField("HORZ_SEATCOUNT"))));
    const int32_t v = TextToInt(std::string(TrimView(fdataset->GetField("VERT_SEATCOUNT"))));
    std::unique_ptr<TQV_Table> table;
    try {
        // The two counts alternate with the vertical one first: the opening values 10 and 2 go in
        // as 2, 10, 2, 10, 2, 10. The L-shaped table below takes the horizontal count first.
        table = TableFactory().CreateRectTable(v, h, v, h, v, h, "RCTABLE2", 0, 0, false);
    } catch (const std::exception& e) {
        Refused(e.what());
        return;
    }
    FLastError.clear();
    table->SetTopLeft({kPlaceAt, kPlaceAt});
    TQV_Group* group = rooms->AddRoom(GetUILText("DEFAULT_DESCRIPTIONS", "NEW_ROOM", "New Room"));
    // The room owns the table from here on and the local pointer is empty, so the position had to
    // be set before. AdjustSize comes after, when the table is already among the room's children.
    group->AddChild(std::move(table));
    group->AdjustSize();
    if (IQVTableView* view = group->AddView())
        view->UpdateCaption();
    if (MainForm())
        MainForm()->UpdateRoomLists();
    accept();
}

void TFormTableWizard::TABLEWIZARD_MAKELTABLEExecute()
{
    CopyFrameValues();
    auto* rooms = FEvent ? dynamic_cast<TRoomList*>(FEvent->GetRoomList()) : nullptr;
    if (!rooms || LongJobActive())
        return;
    auto count = [this](const char* field) {
        return TextToInt(std::string(TrimView(fdataset->GetField(field))));
    };
    std::unique_ptr<TQV_Table> table;
    try {
        // Only this shape uses the two width fields; with the opening values the call gets 10, 2,
        // 2, 2.
        table = TableFactory().CreateLTable(count("HORZ_SEATCOUNT"), count("VERT_SEATCOUNT"), count("HORZ_TABLEWIDTH"),
                                            count("VERT_TABLEWIDTH"), "RCTABLE2", 0, 0, false);
    } catch (const std::exception& e) {
        Refused(e.what());
        return;
    }
    FLastError.clear();
    table->SetTopLeft({kPlaceAt, kPlaceAt});
    // A new view shows no room of its own: the table gets a room named like it, so that
    // it is kept with the event.
    std::string name(TrimView(fdataset->GetField("TABLENAME")));
    // A name of blanks is empty after trimming and falls back to the default text, so clearing the
    // field does not leave the room without a name.
    if (name.empty())
        name = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_TABLE", "New Table");
    TQV_Group* group = rooms->AddRoom(name);
    group->AddChild(std::move(table));
    group->AdjustSize();
    if (IQVTableView* view = group->AddView())
        view->UpdateCaption();
    if (MainForm())
        MainForm()->UpdateRoomLists();
    accept();
}

// ---- the main window's command ----------------------------------------------------------

void TQVMainForm::ADDTABLEExecute()
{
    // The wizard adds a room: never while a long job holds the model.
    if (!FOpenEvent || LongJobRunning())
        return;
    TFormTableWizard wizard(FOpenEvent, this);
    wizard.exec();
    UpdateActions();
}

} // namespace qv
