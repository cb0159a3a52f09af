#pragma once
// The floating role picture window: every selectable role picture of the open event,
// to drag onto guests, groups and roles, rename, delete, import, or build and change
// faces. The list's model holds picture GUIDs, looked up afresh for every row.

#include "event/eventservices.h"
#include "model/types.h"

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;

namespace qv {

class TQV_RoleImage;

class TRoleImageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void Fill();
    void SetLarge(bool large);
    TQV_RoleImage* ImageAt(const QModelIndex& index) const;
    const std::vector<TGUID>& Keys() const { return FKeys; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<TGUID> FKeys;
    bool FLarge = false;
};

class TFrameImageSelection : public QWidget, public IQVListListener {
    Q_OBJECT
public:
    explicit TFrameImageSelection(QWidget* parent);
    ~TFrameImageSelection() override;

    void UpdateImageList();
    void UpdateFormUIL();
    void UpdateFormColors() {}
    void ListNotice(TListNotice notice) override;

    QListView* ListView() const { return ImageSelListView; }
    TRoleImageListModel* Model() const { return FModel; }
    QAction* Action(const std::string& name) const;
    TQV_RoleImage* SelectedImage() const;
    // The grid: 90-pixel columns, rows 30 pixels higher than the pictures.
    void LayoutItems();
    void UpdateActionStates();

    void DELETE_IMAGEExecute();
    void EDIT_IMAGEExecute();

    // The window's BUILD_IMAGE and IMPORT_IMAGE.
    std::function<void()> OnBuild, OnImport;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetViewStyle(const std::string& action);

    QToolBar* ToolBar1 = nullptr;
    QToolBar* Toolbar2 = nullptr;
    QListView* ImageSelListView = nullptr;
    QMenu* ImageSelPopupMenu = nullptr;
    QActionGroup* FViewGroup = nullptr;
    std::vector<QAction*> ActionList1;
    TRoleImageListModel* FModel = nullptr;
};

class TFormImageSelection : public QWidget {
    Q_OBJECT
public:
    explicit TFormImageSelection(QWidget* parent = nullptr);
    void UpdateFormUIL();
    void UpdateFormColors() {}
    TFrameImageSelection* Frame() const { return fimageselframe; }
    QAction* Action(const std::string& name) const;

    void BUILD_IMAGEExecute();
    void IMPORT_IMAGEExecute();

    std::string FCaptionID = "IMAGE_SELECTION";

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TFrameImageSelection* fimageselframe = nullptr;
    std::vector<QAction*> ImageSelActions;
};

// The per-user picture folder's path for fileName; a taken name becomes name(1).ext,
// name(2).ext and so on.
std::string GetFreeUserImagePath(const std::string& fileName);
// Shows the one picture window, made on first use.
void ShowImageSelection();

} // namespace qv
