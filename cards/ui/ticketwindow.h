#pragma once
// The work area of the ticketing and the mailing mode: a generated dialog with the guest
// trees, which numbers, prints, marks and comments tickets, and mails tickets, e-mails
// and letters (ticketsend.cpp).

#include "app/laterwindows.h"
#include "core/format.h"
#include "core/widgets/msgdlg.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;

namespace qv {

class IQVTicketSelFrame;
class TCustomIniFile;
class TQV_Event;
class TQV_Guest;
class TMailSendList;
class TMailTemplate;
class TQV_Report;
class TdynamicFrame;

// The template manager dialog, registered by whoever builds it; unset: the command does
// nothing.
std::function<void()>& TemplateManagerOpener();
// Whether the open event knows a card layout of that name; unset: every name is taken.
std::function<bool(const std::string& layout)>& CardLayoutExists();

class TQVTicketForm : public QWidget, public IQVTicketWindow {
    Q_OBJECT
public:
    using TArgs = std::vector<TFormatArg>;
    // Questions, messages, settings, the job log and the main window's commands. The
    // defaults ask the user and reach the main window; tests replace them.
    struct THooks {
        std::function<int(const std::string& id, const TArgs& args)> OkCancel;  // mrOk / mrCancel
        std::function<void(TMsgDlgType type, const std::string& id, const TArgs& args)> Message;
        std::function<bool(const std::string& formId, std::string& value)> Query;
        std::function<void(const std::string& category, const std::string& line)> Log;
        // Runs a command of the main window; false when it could not be run.
        std::function<bool(const std::string& action)> RunMainAction;
        std::function<TCustomIniFile*()> Settings;
        std::function<std::string()> PrinterName;
        // Whether the user may change tickets (print, mark, mail, comment, select);
        // unset: yes.
        std::function<bool()> MayChangeTickets;
    };

    explicit TQVTicketForm(bool mailing, QWidget* parent = nullptr);
    ~TQVTicketForm() override;

    // IQVTicketWindow
    QWidget* Widget() override { return this; }
    QAction* FindAction(const std::string& name) override;
    void SaveTicketingSettings() override;
    // The mail settings dialog stores its settings itself: nothing is left to save.
    void SaveMailingSettings() override {}
    void UpdateFormUIL() override;
    TQV_Report* GetETicketReport() override { return ETicketReport(); }

    void LoadTicketingSettings();
    void LoadMailingSettings() {}
    int GetNextTicketNumber();
    bool Mailing() const { return FMailing; }
    const std::string& CaptionID() const { return FCaptionID; }
    TdynamicFrame* DynForm() const { return fdynform; }
    // The ticket report of the open event (made anew when another event is open); none
    // without an event.
    TQV_Report* ETicketReport();
    bool GetEAutoSelectEscort();
    void SetEAutoSelectEscort(bool on) override;
    bool GetEAutoSelectGroup();
    void SetEAutoSelectGroup(bool on) override;
    // The tree of a TICKETSEL field, none when the field holds none.
    IQVTicketSelFrame* TicketSel(const std::string& fieldId) const;
    // The field's count: the event's guests selected in its tree's nature.
    int TicketSelCount(const std::string& fieldId) const;
    const std::vector<QAction*>& TicketFormActions() const { return FActions; }
    void UpdateActions();
    // A user who may see tickets but not print them: the window only shows them (the
    // service would refuse every change).
    bool ReadOnly() const { return Hooks.MayChangeTickets && !Hooks.MayChangeTickets(); }

    // The runs (the commands' handlers).
    void PrintTickets();
    void MarkPrinted();
    void PromptTicketComment();
    void PromptTicketInfo();
    void SearchInto(const std::string& treeField, const std::string& groupField, const std::string& nameField);
    void MailTickets();
    void MailMails();
    void PreviewMail();
    void PrintLetters();
    void ReloadTemplates();
    void RefreshTemplateChoices();

    THooks Hooks;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // changes: the command changes tickets and is off while the window is read-only.
    QAction* AddAction(const char* name, std::function<void()> run, std::function<bool()> enabled = {},
                       bool changes = false);
    void BuildForm();
    void CommentStep(const std::vector<TQV_Guest*>& guests);
    void InfoStep(const std::vector<TQV_Guest*>& guests);
    // Gives missing numbers in order and answers the guests' keys as comma text.
    std::string NumberGuests(const std::vector<TQV_Guest*>& guests, bool giveNumbers);
    void SetReportField(const std::string& field, const std::string& value);
    std::string ReportField(const std::string& field);
    void LogLine(const std::string& category, const std::string& key, const std::string& dflt, const TArgs& args);
    bool Ask(const std::string& idStem, int count);
    // Asks before mailing guests whose last mail of that kind still waits on the
    // service (or was sent without an answer); true when nobody waits or the user agrees.
    bool AskAgainForQueued(const std::vector<TQV_Guest*>& guests, bool ticket);
    // Names each guest of a mailing whose mail did not go, with why: in the job log and
    // in the closing messages.
    void ReportNotSent(const TMailSendList& list);
    // The mail template of a guest for e-mails and the preview; none (told) when missing.
    TMailTemplate* MailTemplateFor(TQV_Guest* guest, const std::string& id);
    std::string TemplateIdOf(const std::string& fieldId, bool& present);

    bool FMailing;
    std::string FCaptionID;
    TdynamicFrame* fdynform = nullptr;
    std::unique_ptr<TQV_Report> FTicketReport;
    TQV_Event* FReportEvent = nullptr;
    std::string FReportEventKey;
    std::vector<QAction*> FActions;
    std::vector<std::function<bool()>> FEnabled;
    std::vector<bool> FChanges;
    bool FShownOnce = false;
};

// Makes the ticket windows of the main window's modes and the report's card and printer
// services (each only when nobody registered one).
void RegisterTicketWindow();

} // namespace qv
