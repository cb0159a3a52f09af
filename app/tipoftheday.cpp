/*
 * Steps through the lines of a language-dependent text file, one tip per line, in a modal dialog.
 * The constructor reads the tips and builds the form frame; the first show event takes the last
 * index from the user settings and moves one tip on. Each step passes through ShowTip, which keeps
 * FCurrentTip, the form data and the frame in line. CLOSE_FORMExecute writes back the index and
 * the show-again choice, which ShowTipOfTheDayDialog reads before opening anything.
 */
#include "app/tipoftheday.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "ui/dialogs/dynamicframe.h"

#include <QAction>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>

namespace qv {

namespace {
constexpr const char* kMissing = "TIP OF THE DAY Textfile is missing";
} // namespace

std::string TipText(const std::vector<std::string>& tips, int32_t index)
{
    // Covers an empty list too: with no tips the stepping functions give 0 or -1, and both end
    // here.
    if (index < 0 || index >= int32_t(tips.size()))
        return kMissing;
    return tips[size_t(index)];
}

int32_t NextTipIndex(int32_t current, int32_t count)
{
    // With 5 tips, 4 leads to 5 and wraps to 0; the starting value -1 leads to 0.
    int32_t i = current + 1;
    return (i < 0 || i >= count) ? 0 : i;
}

int32_t PreviousTipIndex(int32_t current, int32_t count)
{
    // With 5 tips, 0 leads to -1 and wraps to 4. An index beyond the end also lands on the last
    // tip.
    int32_t i = current - 1;
    return (i > count - 1 || i < 0) ? count - 1 : i;
}

TTipOfTheDayForm::TTipOfTheDayForm(TCustomIniFile& userSettings, TGenericDataSet& systemData, QWidget* owner)
    : QDialog(owner), FUserSettings(userSettings), FSystemData(systemData)
{
    setObjectName("TipOfTheDayForm");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    auto add = [this](const char* name, void (TTipOfTheDayForm::*fn)()) {
        auto* a = new QAction(name, this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, fn);
        FActions.push_back(a);
    };
    add("NEXT_TIP", &TTipOfTheDayForm::NEXT_TIPExecute);
    add("PREVIOUS_TIP", &TTipOfTheDayForm::PREVIOUS_TIPExecute);
    add("CLOSE_FORM", &TTipOfTheDayForm::CLOSE_FORMExecute);

    FFormData = std::make_unique<TGenericDataSet>();
    FFormData->SetField("SHOWNEXTTIME", "1");
    FFormData->SetField("TIPTEXT", "Testtext");

    std::ifstream in(LanguageFilePath(
        [](const std::string& code) { return GetInstallConfigPath("tipoftheday_pro_" + code + ".txt"); }));
    for (std::string line; std::getline(in, line);) {
        // Strips the carriage return of a CRLF file, which getline can leave at the end of the
        // line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        FTips.push_back(line);
    }

    fdynform = CreateDynamicFrame(this);
    if (fdynform) {
        fdynform->SetPageTabsAsButtons(true);
        fdynform->SetCustomActions(FActions);
        fdynform->LoadForm2("TIPOFTHEDAY");
        fdynform->BuildForm();
        fdynform->move(0, 0);
        fdynform->FitSize();
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(5, 5, 5, 5);
        lay->addWidget(fdynform);
    }
    // The dialog keeps its size: no sizing by its frame.
    setSizeGripEnabled(false);
}

TTipOfTheDayForm::~TTipOfTheDayForm() = default;

QAction* TTipOfTheDayForm::FindAction(const std::string& name) const
{
    for (QAction* a : FActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TTipOfTheDayForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog shown again must not skip to another tip, so the rest runs on the first show only.
    if (property("qvShown").toBool())
        return;
    setProperty("qvShown", true);
    // Five pixels on each side match the layout margins: a 400x300 frame gives a 410x310 dialog.
    if (fdynform)
        setFixedSize(fdynform->size().grownBy(QMargins(5, 5, 5, 5)));
    FFormData->SetField("SHOWNEXTTIME", FUserSettings.ReadString("Settings", "ShowTipOfTheDay", "1"));
    // The saved index can lie beyond a list that has become shorter: with 10 tips, a saved 40
    // becomes 10, and the step below wraps it to tip 0.
    FCurrentTip = std::clamp(FUserSettings.ReadInteger("Settings", "LastTip", FCurrentTip), -1, int32_t(FTips.size()));
    NEXT_TIPExecute();
}

void TTipOfTheDayForm::ShowTip(int32_t index)
{
    FCurrentTip = index;
    FFormData->SetField("TIPTEXT", TipText(FTips, index));
    if (fdynform)
        fdynform->SetDataSet(FFormData.get());
}

void TTipOfTheDayForm::NEXT_TIPExecute() { ShowTip(NextTipIndex(FCurrentTip, int32_t(FTips.size()))); }

void TTipOfTheDayForm::PREVIOUS_TIPExecute() { ShowTip(PreviousTipIndex(FCurrentTip, int32_t(FTips.size()))); }

void TTipOfTheDayForm::CLOSE_FORMExecute()
{
    std::string show = FFormData->GetField("SHOWNEXTTIME", "1");
    if (fdynform && fdynform->localdata())
        show = fdynform->localdata()->GetField("SHOWNEXTTIME", show);
    try {
        FUserSettings.WriteString("Settings", "ShowTipOfTheDay", show);
        FUserSettings.WriteInteger("Settings", "LastTip", FCurrentTip);
    } catch (const std::exception&) {
        // The dialog closes even when the settings cannot be written.
    }
    // Set outside the try, so the running program learns the choice even when it could not be
    // saved.
    FSystemData.SetField("SYS_SHOWTIPOFTHEDAY", show);
    done(QDialog::Accepted);
}

void ShowTipOfTheDayDialog(TCustomIniFile& userSettings, TGenericDataSet& systemData, QWidget* owner)
{
    if (userSettings.ReadString("Settings", "ShowTipOfTheDay", "1") != "1")
        return;
    TTipOfTheDayForm dlg(userSettings, systemData, owner);
    dlg.exec();
}

} // namespace qv
