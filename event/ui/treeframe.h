#pragma once
// The common frame of the program's list-like trees: a tree with configurable field
// columns, a tool bar, a status line, a node menu and a header menu with one action
// per column. Header clicks cycle ascending, descending and unsorted; the first
// column stays first; widths and order go to the field list, which subclasses store.

#include "core/fields.h"

#include <QAction>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QStatusBar;
class QToolBar;
class QTreeView;

namespace qv {

class TQVVirtualStringTree;

class TBaseTreeviewFrame : public QWidget {
    Q_OBJECT
public:
    // tree: the tree control (a plain one when none); the frame takes it.
    explicit TBaseTreeviewFrame(QWidget* parent = nullptr, TQVVirtualStringTree* tree = nullptr);
    ~TBaseTreeviewFrame() override;

    // Runs InitializeFrame: a constructor cannot reach the subclass' operations.
    void Create();

    TQVVirtualStringTree* GuestListTreeView = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;  // node menu
    QMenu* PopupMenu2 = nullptr;  // header menu
    std::vector<QAction*> ActionList1;

    bool GetColumnVisible(const std::string& fname) const;
    TFieldItems* ColumnFields() const { return FcolumnFields.get(); }
    // One entry per shown column, in column order: field id and its item.
    const std::vector<std::pair<std::string, TFieldItem*>>& ShownColumns() const { return columnlist; }
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortDirection() const { return FSortDirection; }
    QAction* FindFrameAction(const std::string& name) const;
    // Runs every action's update handler (the idle update).
    void UpdateActions();
    void SelectAll();
    void ModifySelectedGuest() { ModifySelection(this); }

    // Header handlers: a left click, a finished column drag, a resize.
    void HeaderClick(int column);
    void HeaderDragged(int oldPosition, int newPosition);
    void ColumnResized(int column, int width);

    // ---- virtual operations ----
    virtual void SetColumnVisible(const std::string& fname, bool value);
    virtual void InitializeFrame();
    virtual void SelectionChanged() {}
    virtual void ModifySelection(QObject* sender) { (void)sender; }
    virtual void WriteColumnConfig() {}
    virtual void ReadColumnConfig() {}
    virtual void LoadColumnConfig() { ReadColumnConfig(); }
    virtual void CreateFieldColumnActions();
    virtual void InitPopupMenu() {}
    virtual void InitToolbar();
    virtual std::string GetIdPrefix() const { return {}; }
    virtual void CreateColumns() {}
    virtual void UpdateFormUIL();
    // A check action "<prefix>_<fieldname>" that shows or hides the field's column.
    QAction* AddColumnAction(const std::string& fieldname, QTreeView* listview);

    // The column chooser; the real field selection dialog when none is given.
    void SelectColumns(const std::function<bool(std::string& fieldlist)>& dialog = {});

protected:
    // Sorts the tree once by the sort column and direction (no column: fill order).
    virtual void SortTree() {}
    // The field map handed to the column chooser.
    virtual std::string ColumnFieldMap() const { return {}; }
    // The header menu is about to open: subclasses fill the eight column actions.
    virtual void HeaderMenuPopup() {}
    // An action of the frame: named, in ActionList1, with its handlers.
    QAction* AddFrameAction(const std::string& name, std::function<void()> execute,
                            std::function<void(QAction*)> update = {});
    // Moves the field shown at column position `from` to the list place of the field
    // shown at `to` (visible fields counted in list order).
    void MoveVisibleField(int from, int to);
    void RebuildColumnList();

    std::string FIniSectionPrefix;
    std::string FColumnActionPrefix;
    std::string FCaptionID;
    std::vector<std::pair<std::string, TFieldItem*>> columnlist;
    std::unique_ptr<TFieldItems> FcolumnFields;
    std::vector<QAction*> FColumnActions;
    std::vector<std::pair<QAction*, std::function<void(QAction*)>>> FUpdates;
    int FSortColumn = -1;
    Qt::SortOrder FSortDirection = Qt::AscendingOrder;
    bool FAutoSort = false;
    bool FInHeaderMove = false;  // the frame itself moves or sizes header sections
};

} // namespace qv
