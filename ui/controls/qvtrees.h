#pragma once
// The program's tree view: text spills into following empty columns only from
// left-aligned columns, drag scrolling is vertical only, actions are offered to the
// owner first, and the tree state is saved and restored by node GUIDs. Plus the
// folder cell editor of the ticket list.

#include "core/dataset.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QPushButton;

namespace qv {

class TTreeViewState;
class TQVVirtualStringTree;

// Where a cell's text is painted: a left-aligned cell runs on over the following
// visible columns that are empty; right-aligned and centred cells stay in their own.
QRect CellTextRect(const QTreeView* tree, const QModelIndex& index, const QRect& cellRect);

class TQVTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The folder cell editor: a button in the cell opening the folder browser.
class TStringEditLink : public QObject {
    Q_OBJECT
public:
    // Returns the chosen folder, empty when cancelled or no file-system folder.
    using TBrowser = std::function<std::string(const std::string& title, const std::string& initial)>;
    explicit TStringEditLink(TBrowser browser = {});
    ~TStringEditLink() override;

    bool PrepareEdit(TQVVirtualStringTree* tree, const QModelIndex& index);
    bool BeginEdit();
    bool EndEdit();
    bool CancelEdit();
    QRect GetBounds() const;
    void SetBounds(const QRect& r);
    QPushButton* Button() const { return FEdit.get(); }
    std::string SelectedFolder() const { return FSelectedFolder; }
    // The button's click: browse, then end the edit whatever the answer.
    void ButtonClick();

private:
    std::unique_ptr<QPushButton> FEdit;
    QPointer<TQVVirtualStringTree> FTree;
    QPersistentModelIndex FNode;
    std::string FSelectedFolder;
    TBrowser FBrowser;
};

// Qt keeps two indexes for each selected range and, through a change of layout, one for
// each selected row, and mends every one: over thousands of scattered rows, most of the
// work of a move or a sort. Up to this many ranges Qt carries the selection itself.
constexpr qsizetype kScatteredRanges = 16;

// Knows what Qt's current part of the selection is, the part the next shift-click takes
// the place of: one made with the Current flag (a shift-click, shift and an arrow key, a
// drag over rows), or all of it (one selection set on an empty one, as Select All does).
class TCurrentPartSelectionModel : public QItemSelectionModel {
public:
    TCurrentPartSelectionModel(QAbstractItemModel* model, QObject* parent);
    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, SelectionFlags command) override;
    bool CurrentMade() const { return FCurrentMade; }
    bool CurrentWhole() const { return FCurrentWhole; }

private:
    bool FCurrentMade = false;
    bool FCurrentWhole = false;
    bool FEmpty = true;
};

class TQVVirtualStringTree : public QTreeView {
    Q_OBJECT
public:
    explicit TQVVirtualStringTree(QWidget* parent = nullptr);

    // Offered every action first; handled stops the tree's own editing commands.
    std::function<void(TQVVirtualStringTree*, QAction*, bool& handled)> OnExecuteAction;
    std::function<void(TQVVirtualStringTree*, const QModelIndex&, Qt::CheckState)> OnCheckClick;
    bool ReadOnly = false;
    // Answers whether the action was handled (by the owner or the tree).
    bool ExecuteAction(QAction* action);
    // The node whose check state a click is changing; invalid otherwise.
    QModelIndex CheckNode() const { return FCheckNode; }

    // The first-column index of every row whose columns are all selected, in time
    // linear in the selection.
    QModelIndexList SelectedRows() const;
    // Makes selection the whole selection, in time linear in its ranges and the old ones.
    void ReplaceSelection(const QItemSelection& selection);
    // What is selected stays when the next shift-click replaces Qt's current part of it,
    // as after clicks: a selection set in one step is all current part.
    void SettleSelection();
    // Selects through a TCurrentPartSelectionModel over the tree's model, from now on.
    void TrackCurrentPart();
    // The tree's selection model, if it is one.
    const TCurrentPartSelectionModel* CurrentPart() const;
    using TGUIDOf = std::function<TGUID(const QModelIndex&)>;
    void SaveState(TTreeViewState& state, const TGUIDOf& guidOf) const;
    void RestoreState(const TTreeViewState& state, const TGUIDOf& guidOf);

    // Edits a folder cell through a TStringEditLink (kept until the edit ends).
    TStringEditLink* EditFolderCell(const QModelIndex& index, TStringEditLink::TBrowser browser = {});
    void EndFolderEdit();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    void CopySelection();
    void DeleteSelection();
    QPersistentModelIndex FCheckNode;
    std::unique_ptr<TStringEditLink> FLink;
};

// The first-column index of every row of the view whose columns are all selected, in
// time linear in the selection (Qt's selectedRows asks every range for every row).
QModelIndexList SelectedRowsOf(const QAbstractItemView& view);

} // namespace qv
