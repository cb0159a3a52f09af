#pragma once
// The mail settings dialog: one dynamic form ("MAIL_CONFIG") on the system data set,
// for the mail server, the mail web service and the document merge. On OK the sections
// "MailConfig" and "DocxConfig" are written and read back, and the mail subsystem takes
// the new settings at once. The account passwords are shown masked and go to the user's
// own secrets file only, never into the data set or the settings files.

#include <QDialog>
#include <QList>

#include <functional>
#include <string>

class QAction;

namespace qv {

class TdynamicFrame;
class TQVMainForm;

// Hands the mail and document settings of the system data set to the mail subsystem,
// which registers it; while empty the next mailing reads them itself.
std::function<void()>& MailSettingsUpdate();

class TMailConfigForm : public QDialog {
    Q_OBJECT
public:
    TMailConfigForm(QWidget* parent, TQVMainForm& mainForm);
    ~TMailConfigForm() override;
    // Binds the form to the system data set, with the stored passwords, on its first page.
    void Bind();
    void UpdateFormUIL();
    void UpdateFormColors() {}
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Form() const { return fdynform; }

    QList<QAction*> MailConfigFormActions;
    std::string FCaptionID = "MAIL_CONFIG";

private:
    void BuildForm();
    void CloseOk();
    void AppliedData();
    // Writes both sections to the user settings (passwords never).
    void WriteSections();
    TQVMainForm& FMainForm;
    TdynamicFrame* fdynform = nullptr;
};

TMailConfigForm* MailConfigForm();
// 1 on OK.
int ShowMailConfigDialog(TQVMainForm& mainForm);

} // namespace qv
