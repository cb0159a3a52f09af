#pragma once
// The face builder: a face type, one slider per layer, a live preview and a name. It
// makes a new constructed role picture or changes one in place (same GUID, so every
// role, group and guest using it shows the new face at once).

#include "forms/ui/dynframe.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QAction;

namespace qv {

class TGenericDataSet;
class TQV_RoleImage;

class TFormFaces : public QDialog, public IQVFormRenderProvider {
    Q_OBJECT
public:
    explicit TFormFaces(QWidget* parent = nullptr);
    ~TFormFaces() override;

    void UpdateFormUIL();
    void UpdateFormColors() {}
    TRenderProc GetRenderProc(const std::string& id) override;

    void CONFIGURE_TRACKBARSExecute();
    void OK_BUTTONExecute();
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Frame() const { return fdynform; }

    // The picture being changed (its GUID text); empty for a new one.
    std::string FModifyImageId;
    std::string FCaptionID = "FACE_BUILDER";

private:
    TdynamicFrame* fdynform = nullptr;
    std::vector<QAction*> FaceFormActions;
};

// Shows the builder on data (the builder's fields); answers the new or changed picture,
// none when cancelled.
TQV_RoleImage* ShowFaceBuilder(TGenericDataSet& data, TQV_RoleImage* image);
// The one builder, made on first use.
TFormFaces& FaceBuilder();
// How the builder runs (exec by default); tests answer it.
std::function<int(TFormFaces&)>& FaceBuilderExec();
// A message of section "PROMPT_TEXTS" with one argument, through the main window.
void InformUser(const std::string& promptId, const std::string& arg);

} // namespace qv
