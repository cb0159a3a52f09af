/*
 * Builds message boxes from hand-placed widgets, runs them modally and turns the click, key or
 * close into a result code. The shorter calls all end in QVMessageDlgPosHelp, which creates the
 * form, places it, runs it and maps the result by the check box. TellText and AskYesNoText first
 * try the handlers registered in MessageRoad and show a box only when none is set. The owner
 * window, its colour and those handlers are shared by the whole process.
 */
#include "core/widgets/msgdlg.h"

#include "core/uil.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

// The name serves three times: "Yes" makes the language key "Yes_BUTTON", is the fallback caption
// and names the widget. A row's position must equal its TMsgDlgBtn value, because the loops cast
// the index to that type.
struct ButtonDef {
    const char* name;
    int result;
};

// Positions 0 to 10 of the button set; 11 and 12 are the check boxes.
constexpr ButtonDef kButtons[] = {
    {"Yes", mrYes}, {"No", mrNo},       {"OK", mrOk},          {"Cancel", mrCancel},      {"Abort", mrAbort},
    {"Retry", mrRetry}, {"Ignore", mrIgnore}, {"All", mrAll}, {"NoToAll", mrNoToAll}, {"YesToAll", mrYesToAll},
    {"Help", mrNone},
};

// The guarded pointer turns null when the window is destroyed, so a later box does not centre over
// a dead window.
QPointer<QWidget>& ownerWindow()
{
    static QPointer<QWidget> w;
    return w;
}

// A default QColor is invalid, which leaves the dialog's palette unchanged.
QColor& ownerColor()
{
    static QColor c;
    return c;
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

QString withoutAmpersands(QString s)
{
    return s.remove(QLatin1Char('&'));
}

}  // namespace

void SetMessageDialogOwner(QWidget* mainWindow, const QColor& color)
{
    ownerWindow() = mainWindow;
    ownerColor() = color;
}

QWidget* MessageDialogOwner()
{
    return ownerWindow();
}

TMessageForm::TMessageForm(QWidget* owner) : QDialog(owner)
{
    // CreateQVMessageDialog measures all text with the form's font, so it has to be set by the
    // time the constructor ends.
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

// Title, message and button captions stand between lines of 27 dashes, with CR LF line ends. A
// Yes/No box ends in "Yes   No   " before the last dashes.
QString TMessageForm::CopyText() const
{
    const QString dashes(27, QLatin1Char('-'));
    const QString crlf = QStringLiteral("\r\n");
    QString buttons;
    for (const QPushButton* b : Buttons)
        buttons += withoutAmpersands(b->text()) + QStringLiteral("   ");
    return dashes + crlf + windowTitle() + crlf + dashes + crlf + (Message ? Message->text() : QString()) + crlf +
           dashes + crlf + buttons + crlf + dashes + crlf;
}

// Meant to be read after the dialog has closed. With the "do not ask" box ticked, Yes (6) becomes
// 14 and No (7) becomes 13; with the "do not show" box ticked, OK (1) becomes 15. Other results,
// such as Cancel, pass through, so the tick has no effect on them.
int TMessageForm::MappedResult() const
{
    const int r = result();
    if (!Checkbox || !Checkbox->isChecked())
        return r;
    if (DontAskBox) {
        if (r == mrYes)
            return mrYesToAll;
        if (r == mrNo)
            return mrNoToAll;
        return r;
    }
    return r == mrOk ? mrDontShowAgain : r;
}

void TMessageForm::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        QApplication::beep();
        if (QClipboard* clip = QGuiApplication::clipboard())
            clip->setText(CopyText());
        e->accept();
        return;
    }
    // Must come before the base handler, which would call reject and so answer Cancel. Here a
    // Yes/No box answers No to Escape, although closing it by the title bar gives Cancel.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        done(CancelResult);
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMessageForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // With focus on the default button, Space presses it as well as Enter. The pointer stays null
    // when the requested default is not among the buttons.
    if (DefaultButtonWidget)
        DefaultButtonWidget->setFocus();
}

// The form has no parent and belongs to the caller; its labels and buttons are children and go
// with it. It is returned closed, so title, help file and position can still be set before exec.
std::unique_ptr<TMessageForm> CreateQVMessageDialog(const std::string& Msg, TMsgDlgType DlgType,
                                                    TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton)
{
    auto form = std::make_unique<TMessageForm>();
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    form->setLayoutDirection(QGuiApplication::layoutDirection());
    if (ownerColor().isValid()) {
        QPalette pal = form->palette();
        pal.setColor(QPalette::Window, ownerColor());
        form->setPalette(pal);
        form->setAutoFillBackground(true);
    }
    const QFontMetrics fm(form->font());
    // The average over 52 letters is the base of the horizontal units.
    const int avgWidth = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const int charHeight = fm.height();
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
    // line height. Multiplying first keeps precision: at width 7, hu(50) is 350 / 4 = 87; at
    // height 16, vu(14) is 28.
    auto hu = [&](int units) { return units * avgWidth / 4; };
    auto vu = [&](int units) { return units * charHeight / 8; };
    const int hMargin = hu(8), vMargin = vu(8), hSpacing = hu(10), vSpacing = vu(10);
    const int buttonSpacing = hu(4), buttonHeight = vu(14);

    // One width for every button: the widest caption, at least 50 units.
    std::vector<QString> captions(std::size(kButtons));
    int buttonWidth = hu(50);
    int buttonCount = 0;
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        if (!Buttons.Has(static_cast<TMsgDlgBtn>(i)))
            continue;
        const std::string name = kButtons[i].name;
        // Stored by button position, so the second loop finds each caption under the same index.
        captions[i] = q(GetUILText("BUTTON_CAPTIONS", name + "_BUTTON", name));
        // The ampersand only marks the shortcut letter and takes no width of its own; 8 pixels are
        // added around the text.
        buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(withoutAmpersands(captions[i])) + 8);
        ++buttonCount;
    }

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a fixed 1024 x 768 area stands in, so the wrapping and centring below still
    // have numbers to work with.
    const QRect screenRect = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QString text = q(Msg);
    // Text wraps at half the available width, 960 pixels on a 1920-pixel screen. The height of 0
    // sets no limit: the returned rectangle has the height the text needs.
    QRect textRect = fm.boundingRect(QRect(0, 0, screenRect.width() / 2, 0),
                                     Qt::TextWordWrap | Qt::TextExpandTabs, text);
    int textWidth = textRect.width();
    int textHeight = textRect.height();

    // SP_CustomBase stands for "no icon" here, which is how mtCustom ends up without one.
    QStyle::StandardPixmap iconKind = QStyle::SP_CustomBase;
    switch (DlgType) {
    case mtWarning: iconKind = QStyle::SP_MessageBoxWarning; break;
    case mtError: iconKind = QStyle::SP_MessageBoxCritical; break;
    case mtInformation: iconKind = QStyle::SP_MessageBoxInformation; break;
    case mtConfirmation: iconKind = QStyle::SP_MessageBoxQuestion; break;
    case mtCustom: break;
    }
    const bool hasIcon = iconKind != QStyle::SP_CustomBase;
    const int iconShift = hasIcon ? 32 + hSpacing : 0;
    if (hasIcon) {
        // From here textWidth covers the icon and the gap as well, and a one-line message still
        // leaves room for the 32-pixel icon.
        textWidth += iconShift;
        textHeight = std::max(textHeight, 32);
    }

    // Three buttons of 100 with gaps of 8 take 3 * 100 + 2 * 8 = 316. The max keeps an empty
    // button set from giving a negative width.
    const int groupWidth = buttonCount * buttonWidth + std::max(0, buttonCount - 1) * buttonSpacing;
    const int clientWidth = std::max(groupWidth, textWidth) + 2 * hMargin;
    int clientHeight = textHeight + buttonHeight + vSpacing + 2 * vMargin;

    if (hasIcon) {
        auto* icon = new QLabel(form.get());
        icon->setObjectName(QStringLiteral("Image"));
        icon->setPixmap(form->style()->standardIcon(iconKind, nullptr, form.get()).pixmap(32, 32));
        icon->setGeometry(hMargin, vMargin, 32, 32);
    }
    form->Message = new QLabel(text, form.get());
    form->Message->setObjectName(QStringLiteral("Message"));
    // Markup in a message is shown literally instead of being rendered.
    form->Message->setTextFormat(Qt::PlainText);
    form->Message->setWordWrap(true);
    // Uses the measured text rectangle, because textWidth and textHeight may already include the
    // icon.
    form->Message->setGeometry(hMargin + iconShift, vMargin, textRect.width(), textRect.height());

    int left = (clientWidth - groupWidth) / 2;
    const int top = vMargin + textHeight + vSpacing;
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        if (!Buttons.Has(static_cast<TMsgDlgBtn>(i)))
            continue;
        auto* button = new QPushButton(captions[i], form.get());
        button->setObjectName(QString::fromLatin1(kButtons[i].name));
        button->setGeometry(left, top, buttonWidth, buttonHeight);
        // Buttons in a dialog are auto-default unless told otherwise and would take over the
        // default role on focus; only DefaultButton is to have it.
        button->setAutoDefault(false);
        left += buttonWidth + buttonSpacing;
        form->Buttons.push_back(button);
        // The handlers keep a plain pointer, since the unique_ptr moves to the caller. The form is
        // also the receiver, so the connections end with it.
        TMessageForm* f = form.get();
        if (i == mbHelp) {
            // Help leaves the box open. The file name is read at the click, so it may be set after
            // the form is created.
            QObject::connect(button, &QPushButton::clicked, f, [f] {
                if (!f->HelpFileName.empty())
                    QDesktopServices::openUrl(QUrl::fromLocalFile(q(f->HelpFileName)));
            });
        } else {
            const int result = kButtons[i].result;
            QObject::connect(button, &QPushButton::clicked, f, [f, result] { f->done(result); });
        }
        if (static_cast<size_t>(DefaultButton) == i) {
            button->setDefault(true);
            form->DefaultButtonWidget = button;
        }
    }
    // The first of Cancel, No and OK that is present answers Escape: {Yes, No} gives No, {OK}
    // gives OK, and a set with none of them gives Cancel.
    form->CancelResult = Buttons.Has(mbCancel) ? mrCancel : Buttons.Has(mbNo) ? mrNo : Buttons.Has(mbOK) ? mrOk : mrCancel;

    if (Buttons.Has(mbDoNotAskAgain) || Buttons.Has(mbDoNotShowAgain)) {
        // There is a single check box; when both are requested, "Do not ask again" wins.
        form->DontAskBox = Buttons.Has(mbDoNotAskAgain);
        const QString caption =
            form->DontAskBox ? q(GetUILTextMultiline("BUTTON_CAPTIONS", "DoNotAskAgain_BUTTON", "Do not ask again"))
                             : q(GetUILTextMultiline("BUTTON_CAPTIONS", "DoNotShowAgain_BUTTON", "Do not show again"));
        form->Checkbox = new QCheckBox(caption, form.get());
        form->Checkbox->setObjectName(form->DontAskBox ? QStringLiteral("DoNotAskAgain")
                                                       : QStringLiteral("DoNotShowAgain"));
        // The form grows by the check box's height before the box is placed from the new bottom
        // edge: 120 plus 18 gives 138, and the box starts at 118.
        clientHeight += form->Checkbox->sizeHint().height();
        form->Checkbox->setGeometry(5, clientHeight - 20, clientWidth - 10, form->Checkbox->sizeHint().height());
    }
    form->setFixedSize(clientWidth, clientHeight);
    form->move(screenRect.center() - QPoint(clientWidth / 2, clientHeight / 2));
    return form;
}

int QVMessageDlgPosHelp(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType,
                        TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, int HelpCtx, int X, int Y,
                        const std::string& HelpFileName)
{
    std::unique_ptr<TMessageForm> form = CreateQVMessageDialog(Msg, DlgType, Buttons, DefaultButton);
    form->setWindowTitle(q(Caption));
    form->HelpContext = HelpCtx;
    form->HelpFileName = HelpFileName;
    QPoint pos = form->pos();
    // A negative coordinate means "not given". With only one given, the other keeps the
    // screen-centred value from creation.
    if (X >= 0)
        pos.setX(X);
    if (Y >= 0)
        pos.setY(Y);
    if (X < 0 && Y < 0) {
        QWidget* over = QApplication::activeWindow();
        if (!over)
            over = MessageDialogOwner();
        if (over) {
            const QRect g = over->frameGeometry();
            // A window at left 100 and 800 wide puts a 300-wide box at 100 + 500 / 2 = 350.
            pos = QPoint(g.left() + (g.width() - form->width()) / 2, g.top() + (g.height() - form->height()) / 2);
        }
    }
    form->move(pos);
    // Blocks in a nested event loop until the box closes; the result is read before the form is
    // destroyed on return.
    form->exec();
    return form->MappedResult();
}

int QVMessageDlgPos(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    TMsgDlgBtn DefaultButton, int HelpCtx, int X, int Y)
{
    return QVMessageDlgPosHelp(Msg, Caption, DlgType, Buttons, DefaultButton, HelpCtx, X, Y, "");
}

int QVMessageDlg(const std::string& Msg, const std::string& Caption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                 TMsgDlgBtn DefaultButton, int HelpCtx)
{
    return QVMessageDlgPos(Msg, Caption, DlgType, Buttons, DefaultButton, HelpCtx, -1, -1);
}

TMessageRoad& MessageRoad()
{
    static TMessageRoad road;
    return road;
}

void TellText(TMsgDlgType type, const std::string& text)
{
    if (MessageRoad().Tell) {
        MessageRoad().Tell(type, text);
        return;
    }
    QVMessageDlg(text, "", type, {mbOK}, mbOK, 0);
}

bool AskYesNoText(const std::string& id, const std::string& text)
{
    // Anything but Yes counts as a refusal, including Cancel from closing the box by its title
    // bar. The id matters only to the registered handler.
    if (MessageRoad().AskYesNo)
        return MessageRoad().AskYesNo(id, text) == mrYes;
    return QVMessageDlg(text, "", mtConfirmation, {mbYes, mbNo}, mbYes, 0) == mrYes;
}

std::string PromptText(const std::string& id)
{
    return GetUILTextLF("PROMPT_TEXTS", id, id);
}

std::string PromptCaption(const std::string& id)
{
    return GetUILText("PROMPT_CAPTIONS", id, id);
}

void ShowPrompt(const std::string& id)
{
    QVMessageDlg(PromptText(id), PromptCaption(id), mtCustom, {mbOK}, mbOK, 0);
}

void ShowPromptFmt(const std::string& id, TMsgDlgType DlgType, std::initializer_list<TFormatArg> args)
{
    // Arguments go into the text only; the caption is shown as it is stored.
    QVMessageDlg(FormatArgs(PromptText(id), args), PromptCaption(id), DlgType, {mbOK}, mbOK, 0);
}

}  // namespace qv
