/*
 * Builds the table design window and routes its commands. Menus and toolbar are filled from named
 * actions, some run here and some forwarded to the designer pane. The modified flag is stored in
 * this window but written through the pane, whose callbacks then refresh the caption. Closing the
 * window or loading a table first goes through AskSaveChanges, and a load follows its library
 * entry through that save with the help of ObjectDeleted. ShowTableDesigner creates the window on
 * first use; closing it hides it and empties the design.
 */
#include "roomview/tbeditor.h"

#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "model/tablelibrary.h"
#include "model/tegroups.h"
#include "roomview/tbdesigner.h"
#include "roomview/tblibrary.h"
#include "roomview/tbview.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/dockform.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/namedimagelist.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>

namespace qv {

namespace {

// A QPointer turns null when the window is destroyed, also when its parent destroys it, so the
// next ShowTableDesigner makes a new one.
QPointer<TFormTableEditor> gTableEditor;

} // namespace

TFormTableEditor::TFormTableEditor(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TableEditor"));
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    gTableEditor = this;

    FPane = new TTableEditorView;
    // The pane keeps a pointer to this flag, so window and pane share one value and neither has to
    // copy it to the other.
    FPane->SetModifiedFlag(&FModified);
    FPane->OnModifiedChanged = [this] {
        UpdateCaption();
    };
    FPane->OnLoadedObjectChanged = [this] { UpdateCaption(); };

    FDockManager = std::make_unique<TMyDockManager>();
    FDockSite = new TDockSitePanel;
    FDockSite->setObjectName(QStringLiteral("LeftDockSite"));
    FDockManager->SetLeftSite(FDockSite);
    // Only the segment library docks here.
    FDockManager->OnAllowDock = [this](TDockableForm* dragged, QWidget*) {
        return dragged == static_cast<TDockableForm*>(FSegmentLibrary);
    };
    // An emptied site is hidden; the library dragged to the window's left edge comes back.
    FDockManager->DockOverEmptySite = true;
    // A window let go over the design stays where it was instead of floating off.
    FDockManager->AddInertSite(FPane);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setHandleWidth(4);
    split->setChildrenCollapsible(false);
    split->addWidget(FDockSite);
    split->addWidget(FPane);
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    // The site's first window makes it a third of the window wide, so the window has
    // its size before the library docks; until then the site has none.
    resize(1000, 700);
    split->setSizes({0, 1000});
    FDockSite->hide();
    layout()->activate();

    if (TTableLibrary* lib = mf.TableLibrary()) {
        FSegmentLibrary = new TFormLibrary(TLibraryKind::Segments, *lib, FDockManager.get());
        FDockManager->DockInto(FSegmentLibrary, FDockSite, TAlign::alClient);
        // The hook looks the window up when it is called instead of capturing this, so it does
        // nothing once the window is gone. A hook that is already set is kept.
        if (!lib->OnObjectDeleted)
            lib->OnObjectDeleted = [](TQV_Object* obj) {
                if (TFormTableEditor* e = TableEditorForm())
                    e->ObjectDeleted(obj);
            };
    }

    addNamedAction("NEW_TABLE", [this] { NewTableCommand(); });
    addNamedAction("LOAD_TABLE", [] {});
    addNamedAction("SAVE_TABLE", [this] { SaveTableCommand(); });
    addNamedAction("EDIT_COPY", [this] { FPane->FindAction("COPY_SELECTION")->trigger(); });
    addNamedAction("EDIT_PASTE", [this] { FPane->FindAction("INSERT_FROM_CLIPBOARD")->trigger(); });
    addNamedAction("EDIT_DUPLICATE", [this] { FPane->FindAction("DUPLICATE_SELECTION")->trigger(); });
    addNamedAction("SAVE_TABLE_AS", [this] { SaveTableAsCommand(); });
    addNamedAction("TE_CLOSE", [this] { close(); });
    FImages = std::make_unique<TNamedImageList>();
    TranslateDesignerActions(*FImages, FActions);
    // Adding the actions to the window itself lets their shortcuts work even when no menu shows
    // them.
    for (QAction* a : FActions)
        addAction(a);

    // Menu names are resolved through FindAction, so the menu can also reach actions of the
    // library and the pane; the toolbar below is given just the window's own.
    PopulateMainMenu(mf.MenuDefinition("TABLEEDITOR_MENUBAR"), menuBar(),
                     [this](const std::string& name) { return FindAction(name); });
    FToolbar = new TQVToolbar(this);
    FToolbar->setObjectName(QStringLiteral("TableEditorToolbar"));
    FToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FToolbar->setIconSize(QSize(16, 16));
    const TActionList own(FActions.begin(), FActions.end());
    if (auto* def = mf.MenuDefinition("TABLEEDITOR_TOOLBAR"))
        def->ConfigureToolbar(&own, FToolbar);
    addToolBar(Qt::TopToolBarArea, FToolbar);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, mf.FormColor());
    setPalette(pal);
    QPalette barPal = FToolbar->palette();
    barPal.setColor(QPalette::Window, mf.ToolbarColor());
    FToolbar->setPalette(barPal);
    UpdateCaption();
    UpdateActions();
}

TFormTableEditor::~TFormTableEditor()
{
    // The pane is a child widget and is destroyed after this class's members. A callback that
    // fired then would reach into a window that is already half gone.
    FPane->OnModifiedChanged = nullptr;
    FPane->OnLoadedObjectChanged = nullptr;
    // The library window goes before its dock manager.
    delete FSegmentLibrary;
    // The dock manager, a member, is destroyed after this body, and both its docking hook and
    // FindAction read this pointer.
    FSegmentLibrary = nullptr;
}

QAction* TFormTableEditor::addNamedAction(const char* name, std::function<void()> run)
{
    // The raw name is the first text of the action; as its object name it stays the key that
    // FindAction compares.
    auto* a = new QAction(QString::fromLatin1(name), this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        // Runs after the command, so the window must survive it. TE_CLOSE meets this because
        // closing merely hides the window.
        UpdateActions();
    });
    FActions.push_back(a);
    return a;
}

QAction* TFormTableEditor::FindAction(const std::string& name) const
{
    // The window's own actions come first, then the library's, then the pane's, so a name used
    // twice resolves to the window's. Case is ignored, and an unknown name gives whatever the pane
    // answers.
    for (QAction* a : FActions)
        if (SameAsciiNoCase(a->objectName().toStdString(), name))
            return a;
    if (FSegmentLibrary)
        if (QAction* a = FSegmentLibrary->FindAction(name))
            return a;
    return FPane->FindAction(name);
}

void TFormTableEditor::UpdateActions()
{
    // The pane goes first because the states below are copied from its actions. The lookups are
    // dereferenced unchecked, so these names must stay registered in both places.
    FPane->UpdateActions();
    FindAction("SAVE_TABLE")->setEnabled(FModified);
    FindAction("SAVE_TABLE_AS")->setEnabled(FPane->FindAction("TE_SAVE_AS_TABLE")->isEnabled());
    FindAction("EDIT_COPY")->setEnabled(FPane->FindAction("COPY_SELECTION")->isEnabled());
    FindAction("EDIT_PASTE")->setEnabled(FPane->FindAction("INSERT_FROM_CLIPBOARD")->isEnabled());
    FindAction("EDIT_DUPLICATE")->setEnabled(FPane->FindAction("DUPLICATE_SELECTION")->isEnabled());
}

// ---------------------------------------------------------------------------------
// Flag, loaded object, caption

void TFormTableEditor::SetEModified(bool v)
{
    if (FModified == v)
        return;
    // The pane writes FModified through the pointer it was given and then reports back, which
    // refreshes the caption.
    FPane->SetEmodified(v);
}

TQV_Object* TFormTableEditor::ELoadedTableObject() const { return FPane->ELoadedTableObject(); }

void TFormTableEditor::SetELoadedTableObject(TQV_Object* obj) { FPane->SetELoadedTableObject(obj); }

std::string TFormTableEditor::ELoadedTableName() const
{
    if (TQV_Object* o = ELoadedTableObject())
        return o->GetObjectName();
    return GetUILText("UI_LABELS", "UNNAMED_TABLE", "UNNAMED_TABLE");
}

void TFormTableEditor::UpdateCaption()
{
    // A loaded table named Round 8 gives a title ending in " - Round 8", and in " - Round 8*"
    // while there are unsaved changes.
    std::string caption = GetUILText("FORM_CAPTIONS", "TABLE_EDITOR", "TABLE_EDITOR") + " - " + ELoadedTableName();
    if (FModified)
        caption += "*";
    setWindowTitle(QString::fromStdString(caption));
}

void TFormTableEditor::UpdateFormUIL()
{
    FImages = std::make_unique<TNamedImageList>();
    TranslateDesignerActions(*FImages, FActions);
    // Without clearing, the refill would add a second set of menus beside the old one.
    menuBar()->clear();
    PopulateMainMenu(TableDesignerMainForm().MenuDefinition("TABLEEDITOR_MENUBAR"), menuBar(),
                     [this](const std::string& name) { return FindAction(name); });
    UpdateCaption();
    FPane->UpdateFormUIL();
}

void TFormTableEditor::ObjectDeleted(const TQV_Object* obj)
{
    // Pointers are compared but not followed here, and a second report of the same object changes
    // nothing more.
    if (obj && obj == FPendingLoad)
        FPendingLoadGone = true;
    if (obj && obj == ELoadedTableObject()) {
        SetELoadedTableObject(nullptr);
        UpdateCaption();
    }
}

// ---------------------------------------------------------------------------------
// Commands

bool TFormTableEditor::AskSaveChanges()
{
    if (!FModified)
        return true;
    // No goes on without saving. Cancel, or any answer other than yes and no, stops the command
    // that asked; so does a save that fails or is given up.
    const int answer = TableDesignerMainForm().AskYesNoCancel("TE_SAVE_CHANGES", ELoadedTableName());
    if (answer == mrNo)
        return true;
    if (answer != mrYes)
        return false;
    // The design goes only once it is in the library.
    return SaveTableCommand();
}

void TFormTableEditor::NewTableCommand()
{
    // A design without children is dropped without the question, even when it is flagged as
    // modified.
    const bool empty = FPane->Tree()->GetChildCount() == 0;
    if (FModified && !empty && !AskSaveChanges())
        return;
    FPane->NewTable();
    UpdateCaption();
}

bool TFormTableEditor::SaveTableCommand()
{
    // A design that came from the library replaces its entry; one with nothing loaded is stored as
    // a new object.
    const bool ok = ELoadedTableObject() ? FPane->SaveTable() : FPane->SaveTableAs();
    UpdateCaption();
    return ok;
}

bool TFormTableEditor::SaveTableAsCommand()
{
    // Calls SaveAsTable, not the similarly named SaveTableAs that SaveTableCommand uses for a
    // design with nothing loaded.
    const bool ok = FPane->SaveAsTable();
    UpdateCaption();
    return ok;
}

void TFormTableEditor::LoadTable(TQV_Object* table)
{
    if (!table)
        return;
    // Yes to the question saves first, and a save may replace or remove the very entry
    // asked for (editing the loaded table again): the entry is followed through the save.
    const bool wasLoaded = table == ELoadedTableObject();
    // Set before the question, because ObjectDeleted can only recognise the entry while it is
    // noted here.
    FPendingLoad = table;
    FPendingLoadGone = false;
    const bool goOn = AskSaveChanges();
    const bool gone = FPendingLoadGone;
    FPendingLoad = nullptr;
    FPendingLoadGone = false;
    if (!goOn)
        return;
    // Example: A is loaded and changed, and is asked for again. Yes replaces A with B,
    // ObjectDeleted(A) sets the flag, and the loaded object B is what gets loaded. Had A not been
    // the loaded table, its removal would end the load.
    if (gone) {
        // Replaced by the save: what the save stored; removed: nothing to load.
        table = wasLoaded ? ELoadedTableObject() : nullptr;
        if (!table)
            return;
    }
    FPane->NewTable();
    FPane->LoadTable(table);
    SetELoadedTableObject(table);
    UpdateCaption();
}

void TFormTableEditor::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps the window open with its design untouched.
    if (!AskSaveChanges()) {
        e->ignore();
        return;
    }
    // Hidden, not freed; the design is discarded.
    e->accept();
    FPane->NewTable();
    UpdateCaption();
}

void TFormTableEditor::ShowDockPanel(bool show)
{
    FDockManager->ShowDockPanel(FDockSite, show, FSegmentLibrary);
}

// ---------------------------------------------------------------------------------

TFormTableEditor* TableEditorForm() { return gTableEditor.data(); }

TFormTableEditor* ShowTableDesigner(bool show)
{
    // The constructor registers the new window in gTableEditor, so the result of new needs no
    // storing; the main window is its parent.
    if (!gTableEditor)
        new TFormTableEditor(TableDesignerMainForm().MainWindow());
    if (show) {
        gTableEditor->show();
        gTableEditor->raise();
        gTableEditor->activateWindow();
    } else {
        // Unlike close(), hide() sends no close event, so nothing is asked and the design is kept
        // for the next show.
        gTableEditor->hide();
    }
    return gTableEditor.data();
}

// Deleting null does nothing, and the QPointer resets itself, so calling this twice is harmless.
void FreeTableEditorForm() { delete gTableEditor.data(); }

} // namespace qv
