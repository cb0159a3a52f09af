/*
 * Gives the room view one place to reach the main window, whether or not one is registered. Calls
 * go through RoomViewMainForm, which returns the registered form or a built-in one that answers
 * with real dialogs and prompts. The registered pointer is only borrowed, so it must be replaced
 * or set to null before its form is destroyed.
 */
#include "roomview/roomviewhost.h"

#include "core/logger.h"
#include "core/paths.h"
#include "core/widgets/msgdlg.h"
#include "ui/controls/menus.h"
#include "model/eventhost.h"
#include "ui/controls/commondialogs.h"
#include "ui/controls/textinput.h"
#include "ui/dialogs/prompts.h"

#include <QFileDialog>

namespace qv {

namespace {
IQVRoomViewMainForm* gMainForm = nullptr; // registered by the main window
}

void SetRoomViewMainForm(IQVRoomViewMainForm* form) { gMainForm = form; }
IQVRoomViewMainForm* GetRoomViewMainForm() { return gMainForm; }

IQVRoomViewMainForm& RoomViewMainForm()
{
    // One shared instance, so a printing flag set on it is still there at the next call.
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
    // Reached for a setting other than 1 or 2, and also when there is no event host or system
    // data. Any answer but yes counts as no.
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
    // The qv:: prefix is essential here and in the similar forwarders below: without it the member
    // would call itself endlessly.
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

const TQV_MenuItem* IQVRoomViewMainForm::MenuDefinition(const std::string& id)
{
    // Read once: the definitions do not change while the program runs.
    static const std::unique_ptr<TQV_MenuList> menus = [] {
        try {
            return std::make_unique<TQV_MenuList>(GetInstallConfigPath("menus.xml"));
        } catch (const std::exception& e) {
            // A failed load leaves an empty list for the rest of the run. If the exception
            // escaped, the static would stay uninitialised and every call would try the file
            // again.
            TQVLogger::Log(std::string("menus.xml: ") + e.what());
            return std::make_unique<TQV_MenuList>();
        }
    }();
    return menus->GetItemById(id);
}

bool IQVRoomViewMainForm::SaveFileDialog(const std::string& filter, const std::string& defaultExt,
                                         const std::string& initialDir, std::string& fileName)
{
    // "text|*.ext" as Qt writes it: "text (*.ext)".
    const auto bar = filter.find('|');
    // "PDF files|*.pdf" becomes "PDF files (*.pdf)"; a filter without a bar passes unchanged.
    const std::string qtFilter =
        bar == std::string::npos ? filter : filter.substr(0, bar) + " (" + filter.substr(bar + 1) + ")";
    QFileDialog dlg(nullptr, QString(), QString::fromStdString(initialDir), QString::fromStdString(qtFilter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QString::fromStdString(defaultExt));
    // On cancel fileName keeps the caller's value.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    fileName = dlg.selectedFiles().front().toStdString();
    return true;
}

bool IQVRoomViewMainForm::ShowDynamicPrompt(const std::string& formId, TGenericDataSet& data)
{
    return qv::ShowDynamicPrompt(formId, data);
}

void IQVRoomViewMainForm::ShowException(const std::string& text)
{
    TellText(mtError, text);
}

} // namespace qv
