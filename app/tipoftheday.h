#pragma once
// The tip-of-the-day dialog shown after start-up.

#include "core/dataset.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QAction;

namespace qv {

class IQVDynamicFrame;
class TCustomIniFile;

class TTipOfTheDayForm : public QDialog {
    Q_OBJECT
public:
    TTipOfTheDayForm(TCustomIniFile& userSettings, TGenericDataSet& systemData, QWidget* owner = nullptr);
    ~TTipOfTheDayForm() override;

    void NEXT_TIPExecute();
    void PREVIOUS_TIPExecute();
    void CLOSE_FORMExecute();
    QAction* FindAction(const std::string& name) const;

    std::vector<std::string> FTips;
    int32_t FCurrentTip = -1;
    const std::string FCaptionID = "TIPOFTHEDAY";
    IQVDynamicFrame* fdynform = nullptr;
    std::unique_ptr<TGenericDataSet> FFormData;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowTip(int32_t index);
    TCustomIniFile& FUserSettings;
    TGenericDataSet& FSystemData;
    QList<QAction*> FActions;
};

// The text shown for a tip index of the list ("TIP OF THE DAY Textfile is missing"
// outside it).
std::string TipText(const std::vector<std::string>& tips, int32_t index);
// The index after or before current, wrapping around.
int32_t NextTipIndex(int32_t current, int32_t count);
int32_t PreviousTipIndex(int32_t current, int32_t count);

// Shows the dialog modally when "ShowTipOfTheDay" of [Settings] is "1" (default).
void ShowTipOfTheDayDialog(TCustomIniFile& userSettings, TGenericDataSet& systemData, QWidget* owner);

} // namespace qv
