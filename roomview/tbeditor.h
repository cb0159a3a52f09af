#pragma once
// TFormTableEditor: the one table editor window of the process. It holds the
// designer pane and, in its left dock site, the segment library window; it owns the
// design's modified flag and the caption, asks before unsaved work is discarded and
// offers new, save, save as, copy, paste, duplicate and close.

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;

namespace qv {

class TMyDockManager;
class TDockSitePanel;
class TFormLibrary;
class TNamedImageList;
class TQV_Object;
class TQVToolbar;
class TTableEditorView;

class TFormTableEditor : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormTableEditor(QWidget* parent = nullptr);
    ~TFormTableEditor() override;

    TTableEditorView* Pane() const { return FPane; }
    TFormLibrary* SegmentLibrary() const { return FSegmentLibrary; }
    TDockSitePanel* DockSite() const { return FDockSite; }
    TMyDockManager* DockManager() const { return FDockManager.get(); }
    TQVToolbar* Toolbar() const { return FToolbar; }

    bool EModified() const { return FModified; }
    void SetEModified(bool v);
    TQV_Object* ELoadedTableObject() const;
    void SetELoadedTableObject(TQV_Object* obj);
    // The loaded object's name, or the unnamed text.
    std::string ELoadedTableName() const;

    // Asks to save pending changes, then loads the library table into a new design.
    void LoadTable(TQV_Object* table);
    // The library object was deleted: the design forgets it when it was loaded from it.
    void ObjectDeleted(const TQV_Object* obj);
    void UpdateCaption();
    void UpdateFormUIL();
    QAction* FindAction(const std::string& name) const;
    void UpdateActions();
    // The commands.
    void NewTableCommand();
    bool SaveTableCommand();
    bool SaveTableAsCommand();
    // The save question; true when the command may go on.
    bool AskSaveChanges();
    // The dock site shows or hides with its first and last visible client.
    void ShowDockPanel(bool show);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QAction* addNamedAction(const char* name, std::function<void()> run);

    bool FModified = false;
    // The library entry a load waits for while the save question runs, and whether the
    // library let go of it meanwhile.
    const TQV_Object* FPendingLoad = nullptr;
    bool FPendingLoadGone = false;
    TTableEditorView* FPane = nullptr;
    std::unique_ptr<TMyDockManager> FDockManager;
    TDockSitePanel* FDockSite = nullptr;
    TFormLibrary* FSegmentLibrary = nullptr;
    TQVToolbar* FToolbar = nullptr;
    std::vector<QAction*> FActions;
    std::unique_ptr<TNamedImageList> FImages;
};

// The window, made hidden on first use; none before.
TFormTableEditor* TableEditorForm();
// ShowTableDesigner: makes the window once, shows (and raises) or hides it.
TFormTableEditor* ShowTableDesigner(bool show);
// Frees the window (program end, tests).
void FreeTableEditorForm();

} // namespace qv
