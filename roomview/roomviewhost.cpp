#include "roomview/roomviewhost.h"

#include "core/widgets/msgdlg.h"
#include "model/eventhost.h"
#include "ui/controls/commondialogs.h"
#include "ui/controls/textinput.h"
#include "ui/dialogs/prompts.h"

namespace qv {

namespace {
IQVRoomViewMainForm* gMainForm = nullptr; // registered by the main window
}

void SetRoomViewMainForm(IQVRoomViewMainForm* form) { gMainForm = form; }
IQVRoomViewMainForm* GetRoomViewMainForm() { return gMainForm; }

IQVRoomViewMainForm& RoomViewMainForm()
{
    static TQVDefaultRoomViewMainForm fallback;
    return gMainForm ? *gMainForm : fallback;
}

bool TQVDefaultRoomViewMainForm::AutoGroupTables()
{
    int32_t setting = 0;
    if (IQVEventHost* h = GetEventHost())
        if (const TGenericDataSet* sys = h->GetSystemData())
            setting = sys->GetFieldAsInteger("SYS_CREATETABLEGROUPS", 0);
    if (setting == 1)
        return true;
    if (setting == 2)
        return false;
    return qv::PromptYesNo("CREATE_TABLEGROUP", mbYes) == mrYes;
}

bool TQVDefaultRoomViewMainForm::SelectImagePath(std::string& filename)
{
    TQVOpenPictureDialog dlg;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    filename = dlg.selectedFiles().front().toStdString();
    return true;
}

bool TQVDefaultRoomViewMainForm::PromptQuery(const std::string& formId, std::string& value)
{
    return qv::PromptQuery(formId, value);
}

bool TQVDefaultRoomViewMainForm::EditText(IQVTextObject& text)
{
    TFormTextInput dlg;
    dlg.SetETextObj(&text);
    return dlg.exec() == QDialog::Accepted;
}

void TQVDefaultRoomViewMainForm::PromptError(const std::string& promptId, const std::string& arg)
{
    qv::PromptError(promptId, {arg});
}

} // namespace qv
