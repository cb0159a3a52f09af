#pragma once
// The program settings dialog: one dynamic form ("CONFIG") on the system data set. On
// OK it checks a fixed auto-save folder (creating it when the user agrees), writes the
// settings sections and has the main window reload its settings. Made on first use and
// kept for the program's life.

#include <QDialog>
#include <QList>

#include <functional>
#include <string>

class QAction;

namespace qv {

class TdynamicFrame;
class TQVMainForm;
class TQV_Guest;

class TConfigForm1 : public QDialog {
    Q_OBJECT
public:
    TConfigForm1(QWidget* parent, TQVMainForm& mainForm);
    ~TConfigForm1() override;
    // Binds the form to the system data set and refreshes SYS_AUTOSAVE.
    void Bind();
    // Reloads and rebuilds the form, fits the dialog and translates the caption.
    void UpdateFormUIL();
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Form() const { return fdynform; }

    // The questions of the OK check; tests replace them.
    std::function<void(const std::string& promptId, const std::string& arg)> Inform;
    std::function<bool(const std::string& promptId, const std::string& arg)> AskOkCancel;
    std::function<void(const std::string& promptId, const std::string& arg)> ShowErrorPrompt;

    QList<QAction*> FormActions;
    std::string FCaptionID = "CONFIG";
    TQV_Guest* FGuest = nullptr;

private:
    void BuildForm();
    void CloseOk();
    void FocusPathField();
    void AppliedData();
    TQVMainForm& FMainForm;
    TdynamicFrame* fdynform = nullptr;
};

// The settings dialog while it exists (none before its first use).
TConfigForm1* ConfigForm();
// Shows the settings dialog on the system data set; 1 on OK.
int ShowConfigDialog(TQVMainForm& mainForm);

} // namespace qv
