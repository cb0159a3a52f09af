#pragma once
// The template manager: a modal window over the templates of the online template
// service. It lists, previews, uploads and deletes templates, edits their metadata and
// the content of mail templates, maps placeholders and configures image placeholders.
// Its controls are the dynamic form "TEMPLATE_MANAGER"; everything it shows lives on the
// service, the window keeps only the last list.

#include "online/mailmodule.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>

class QAction;

namespace qv {

class TdynamicFrame;

class TTemplateManagerForm : public QDialog {
    Q_OBJECT
public:
    explicit TTemplateManagerForm(QWidget* parent = nullptr);
    ~TTemplateManagerForm() override;

    void UpdateFormUIL();
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Frame() const { return fdynform; }
    const std::map<std::string, TAPITemplateInfo>& Cache() const { return FTemplateCache; }
    // A form field's value, and setting one (shown at once).
    std::string Value(const std::string& field) const;
    void SetValue(const std::string& field, const std::string& value);

    // The steps behind the actions.
    void Refresh();
    void ShowDetails();
    void Preview();
    void DeleteSelected();
    void Upload();
    void ClearNewFields();
    void TypeChanged();
    void EditLoad();
    void EditSave();
    void EditPreview();
    void UpdateMetadata();
    void MapLoad();
    void MapSave();
    void MapReset();
    void ImageLoad();
    void ImagePlaceholderSelected();
    void ImageSave();
    void ImageUploadFile();

    // The window's messages and its one question (PROMPT_TEXTS ids with one argument);
    // tests replace them.
    std::function<void(const std::string& id, const std::string& arg)> Inform;
    std::function<bool(const std::string& id, const std::string& arg)> ConfirmYes;

    const std::string FCaptionID = "TEMPLATE_MANAGER";

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildFrame();
    void FillCombo(const std::string& field, const std::vector<TAPITemplateInfo>& list);
    void ShowPreview(const std::string& id);
    const TAPITemplateInfo* Cached(const std::string& id) const;
    // The selected item of the image placeholder list box; empty when none.
    std::string SelectedImagePlaceholder() const;
    bool IsFieldOfType(const std::string& field, int type) const;

    TdynamicFrame* fdynform = nullptr;
    QList<QAction*> TemplateManagerFormActions;
    std::map<std::string, TAPITemplateInfo> FTemplateCache;
};

// Creates the window, shows its first page modally and frees it; the modal result.
int ShowTemplateManager(QWidget* parent = nullptr);

} // namespace qv
