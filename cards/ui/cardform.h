#pragma once
// TCardForm1: the card format dialog. A dynamic form "CARDFORMAT" over one format's
// values; its actions switch formats, apply, save under a new name and remove user
// formats. The preview of the sheet is drawn by the designer.

#include "ui/dialogs/prompts.h"

#include <memory>
#include <string>

namespace qv {

class IQVFormRenderProvider;
class TGenericDataSet;
class TQV_CardFormat;
class TQV_CardFormats;
class TdynamicFrame;

class TCardForm1 : public TDynamicPromptForm {
    Q_OBJECT
public:
    explicit TCardForm1(QWidget* owner);
    ~TCardForm1() override;
    QList<QAction*> GetActionList() override;

    QAction* Action(const std::string& name) const;
    TGenericDataSet* Local() const;
    const std::string& CurrentCardFormat() const { return FCurrentCardFormat; }
    bool HasFormatChanges() const;
    void UpdateActions();

    void LoadCardFormat();
    void Apply();
    void SaveAs();
    void Remove();
    // A new user format named by the prompt from the local values; none on cancel.
    TQV_CardFormat* SaveFormatAs(const std::string& baseName);

private:
    TdynamicFrame* Frame() const;
    TQV_CardFormats* Formats() const;
    void BindTo(const TQV_CardFormat& f);
    void RefreshName();
    bool FrameModified() const;
    void PublishNames();

    std::string FCurrentCardFormat;
    std::unique_ptr<TGenericDataSet> FOrigDataset;
    QList<QAction*> FCardFormActions;
    TQVValidateAction* FValidate = nullptr;
};

// The values of the format dialog that is open (the preview reads them); none.
const TGenericDataSet* CardFormatDialogValues();
// Shows the dialog on a copy of the values; on OK the values come back in data.
bool ShowCardFormatDialog(std::unique_ptr<TGenericDataSet>& data, IQVFormRenderProvider* preview);

} // namespace qv
