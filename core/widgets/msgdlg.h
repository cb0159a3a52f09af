#pragma once
// The program's own message box: an icon, a word-wrapped message, buttons captioned
// from the language files, and on request a "Do not ask again" or "Do not show again"
// check box whose state changes the result. Ctrl+C copies the dialog's text.

#include "core/format.h"

#include <QColor>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qv {

enum TMsgDlgType : int32_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Positions in the button set.
enum TMsgDlgBtn : int32_t {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,
    mbDoNotAskAgain, mbDoNotShowAgain
};

class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FBits |= 1u << b;
    }
    constexpr bool Has(TMsgDlgBtn b) const { return (FBits >> b) & 1u; }

private:
    uint32_t FBits = 0;
};

// Modal results.
inline constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                     mrNo = 7, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14, mrDontShowAgain = 15;

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* owner = nullptr);

    QLabel* Message = nullptr;
    QCheckBox* Checkbox = nullptr;
    QPushButton* DefaultButtonWidget = nullptr;
    int CancelResult = mrCancel;   // what Escape answers
    bool DontAskBox = false;       // which check box Checkbox is
    std::string HelpFileName;
    int HelpContext = 0;
    std::vector<QPushButton*> Buttons;

    // The text Ctrl+C puts on the clipboard.
    QString CopyText() const;
    // The modal result mapped by the ticked check box.
    int MappedResult() const;

    // Closing by the title bar answers Cancel (2) whatever the buttons.
    void reject() override { done(mrCancel); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

// Where dialogs centre themselves when no window is active, and their background.
// Registered by the main window; both may stay unset.
void SetMessageDialogOwner(QWidget* mainWindow, const QColor& color = QColor());
QWidget* MessageDialogOwner();

std::unique_ptr<TMessageForm> CreateQVMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                    TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton);
int QVMessageDlgPosHelp(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType,
                        TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, int HelpCtx, int X, int Y,
                        const std::string& HelpFileName);
int QVMessageDlgPos(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    TMsgDlgBtn DefaultButton, int HelpCtx, int X, int Y);
int QVMessageDlg(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                 TMsgDlgBtn DefaultButton, int HelpCtx);

// The one road of the program's message boxes in free text: the main window registers
// its shell dialogs here, so that a window below it tells and asks as the main window
// does (translated, answered and recorded by the test hook). Unset (no main window, as
// in a window's own test), the program's own box is shown.
struct TMessageRoad {
    std::function<void(TMsgDlgType type, const std::string& text)> Tell;
    // mrYes or mrNo; id names the question for scripted answers.
    std::function<int(const std::string& id, const std::string& text)> AskYesNo;
};
TMessageRoad& MessageRoad();
// An error, warning or information box with the text.
void TellText(TMsgDlgType type, const std::string& text);
// A yes/no question; true for Yes.
bool AskYesNoText(const std::string& id, const std::string& text);

// The texts of a prompt id: "PROMPT_TEXTS" (line breaks decoded) and "PROMPT_CAPTIONS",
// the id itself where missing.
std::string PromptText(const std::string& id);
std::string PromptCaption(const std::string& id);
void ShowPrompt(const std::string& id);
void ShowPromptFmt(const std::string& id, TMsgDlgType DlgType, std::initializer_list<TFormatArg> args);

}  // namespace qv
