/*
 * Runs the card designer window: rulers, tool bars and a status bar around a card view that edits
 * a private copy of one card layout. LoadIntoEditCopy fills that copy, SaveLayout writes it back
 * or makes a new layout from it, and FModified tells whether the two differ. Commands are named
 * actions whose optional refresh functions UpdateActions runs after each command and on an idle
 * timer, reading the selection afresh from the view. Prompts, settings and storage go through a
 * replaceable host object. RegisterCardDesigner links the window and the drawing of named layouts
 * to the rest of the program.
 */
#include "cards/ui/cardvpane.h"
#include "core/texts.h"

#include "cards/cardconfig.h"
#include "cards/ui/cardform.h"
#include "cards/ui/cardtextinput.h"
#include "core/dataset.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "drawing/graphics.h"
#include "model/eventhost.h"
#include "app/laterwindows.h"
#include "reports/ui/reportform.h"
#include "roomview/cursors.h"
#include "roomview/tbview.h"
#include "ui/namedimagelist.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/dialogs/prompts.h"
#include "ui/gdiplus.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv {

// ---- the program's side ------------------------------------------------------------

namespace {

// Gives out a reference to the static pointer, so that the setter writes and the getter reads the
// same slot. Null means that no host has been set.
IQVCardDesignerHost*& hostSlot()
{
    static IQVCardDesignerHost* h = nullptr;
    return h;
}

// Strips blanks and tabs at both ends; a text made up of nothing else becomes empty, which the
// name prompt treats as no name.
std::string trimmedName(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    // For "  A b " the first kept position is 2 and the last is 4, so the length is 4 - 2 + 1 = 3
    // and the result is "A b".
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

QString U(const std::string& s) { return QString::fromStdString(s); }

bool sameNoCase(const std::string& a, const std::string& b)
{
    return SameAsciiNoCase(a, b);
}

} // namespace

void SetCardDesignerHost(IQVCardDesignerHost* host) { hostSlot() = host; }

IQVCardDesignerHost& CardDesignerHost()
{
    // The base class does real work in its methods, so an object of it can stand in while no host
    // is set and callers get a usable reference. The slot does not own its host: one that is set
    // must outlive its use here.
    static IQVCardDesignerHost fallback;
    return hostSlot() ? *hostSlot() : fallback;
}

// The program's card container keeps ownership; callers get a plain pointer and have to allow for
// null.
TQV_CardFormats* IQVCardDesignerHost::Formats() { return ProgramCards().FCardFormats.get(); }
TQV_CardLayouts* IQVCardDesignerHost::Layouts() { return ProgramCards().FCardLayouts.get(); }
int IQVCardDesignerHost::AskYesNoCancel(const std::string& id, const std::string& arg)
{
    return PromptYesNoCancel(id, {arg});
}
int IQVCardDesignerHost::AskYesNo(const std::string& id, const std::string& arg)
{
    return PromptYesNo(id, mbNo, {arg});
}
void IQVCardDesignerHost::Info(const std::string& id, const std::string& arg) { PromptInfo(id, {arg}); }
void IQVCardDesignerHost::ShowError(const std::string& message)
{
    TellText(mtError, message);
}
bool IQVCardDesignerHost::QueryName(const std::string& form, std::string& name, std::string& second,
                                    TQVValidateAction* validate)
{
    return PromptQuery2(form, name, second, validate);
}
bool IQVCardDesignerHost::SaveUserCardFile()
{
    return ProgramCards().SaveCardConfig(GetUserCardConfigPath("usercards.qvc"), true);
}
void IQVCardDesignerHost::SaveCardConfigDatabase()
{
    // The container takes the program's user cards whenever the event is stored.
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(true);
}
void IQVCardDesignerHost::UpdateAvailableCardLayouts() {}
void IQVCardDesignerHost::UpdateAvailableCardFormats() {}
bool IQVCardDesignerHost::EditCardFormat(std::unique_ptr<TGenericDataSet>& data, IQVFormRenderProvider* preview)
{
    return ShowCardFormatDialog(data, preview);
}
bool IQVCardDesignerHost::SaveObjectFileName(const std::string& filter, const std::string& folder,
                                             std::string& fileName)
{
    return TableDesignerMainForm().SaveDialog(filter, "qvo", folder, fileName);
}
std::string IQVCardDesignerHost::SystemField(const std::string& field)
{
    return TableDesignerMainForm().GetSystemField(field, "");
}
void IQVCardDesignerHost::SetSystemField(const std::string& field, const std::string& value)
{
    TableDesignerMainForm().SetSystemField(field, value);
}
// Opens the file dialog over the active window. On cancel Qt returns a null string, so the result
// is false and fileName has been overwritten with an empty text.
bool IQVCardDesignerHost::SelectImagePath(const std::string& folder, std::string& fileName)
{
    const QString f = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), U(folder),
                                                   QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    fileName = f.toStdString();
    return !f.isEmpty();
}
std::string IQVCardDesignerHost::ProgramConfig(const std::string& section, const std::string& key,
                                               const std::string& dflt)
{
    return ReadDesignerConfig(section, key, dflt);
}
bool IQVCardDesignerHost::PrintDialog(QPrinter& printer)
{
    // An accepted dialog writes the user's choices into the printer passed in, so the caller goes
    // on to print with that same object.
    QPrintDialog dlg(&printer, QApplication::activeWindow());
    return dlg.exec() == QDialog::Accepted;
}

// ---- rulers --------------------------------------------------------------------------

TCardRuler::TCardRuler(Qt::Orientation o, QWidget* parent) : QWidget(parent), FOrientation(o)
{
    // The fixed thickness of 37 pixels equals the side of the corner box; together they keep the
    // grid's first row and column exactly that wide.
    if (o == Qt::Horizontal)
        setFixedHeight(37);
    else
        setFixedWidth(37);
}

void TCardRuler::paintEvent(QPaintEvent* e)
{
    // The ruler knows neither zoom nor scroll position, so the window supplies the drawing as a
    // hook. Without a hook nothing is drawn.
    if (OnPaint)
        OnPaint(e);
}
void TCardRuler::mousePressEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e, QEvent::MouseButtonPress);
}
void TCardRuler::mouseMoveEvent(QMouseEvent* e)
{
    // Mouse tracking is not switched on, so Qt sends moves only while a button is held, which is
    // just the drag of a help line.
    if (OnMouse)
        OnMouse(e, QEvent::MouseMove);
}
void TCardRuler::mouseReleaseEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e, QEvent::MouseButtonRelease);
}

namespace {

// The corner box: the ruler unit; a click switches it.
class TCornerBox : public QWidget {
public:
    // The box keeps a plain reference to the window. It lives in the window's own widget tree, so
    // it does not outlive the window as an object in use.
    TCornerBox(TFormCardDesigner& d, QWidget* parent) : QWidget(parent), FD(d) { setFixedSize(37, 37); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(0, 3, 0, 0), Qt::AlignHCenter | Qt::AlignTop, U(UnitToStr(FD.RulerUnit())));
    }
    void mousePressEvent(QMouseEvent*) override { FD.ToggleRulerUnit(); }

private:
    TFormCardDesigner& FD;
};

// A status panel drawn by the window: its picture, then the text 20 pixels right.
class TStatusPanel : public QWidget {
public:
    TStatusPanel(int index, QWidget* parent) : QWidget(parent), FIndex(index) { setFixedWidth(110); }
    void SetText(const std::string& t)
    {
        // UpdateStatus calls this with each idle refresh, so an unchanged text must not cause
        // another repaint.
        if (t == FText)
            return;
        FText = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The panel's index picks its picture: panel 1 asks for image 7 and panel 2 for image 8. A
        // null image is skipped and the text keeps its place.
        const QImage img = TableDesignerMainForm().StatusBarImage(FIndex + 6);
        if (!img.isNull())
            p.drawImage(0, 0, img);
        p.drawText(rect().adjusted(20, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, U(FText));
    }

private:
    int FIndex;
    std::string FText;
};

// A QPointer turns null by itself when the window is deleted along with its parent. Existing then
// reports null and Instance builds a new window instead of using a dead one.
QPointer<TFormCardDesigner>& instanceSlot()
{
    static QPointer<TFormCardDesigner> d;
    return d;
}

} // namespace

// ---- the window ----------------------------------------------------------------------

TFormCardDesigner* TFormCardDesigner::Existing() { return instanceSlot().data(); }

TFormCardDesigner& TFormCardDesigner::Instance()
{
    // A window of the program's main window: it closes and goes with it.
    if (!instanceSlot())
        instanceSlot() = new TFormCardDesigner(MessageDialogOwner());
    return *instanceSlot();
}

// Makes a command. The name becomes the action's object name and the key of its refresh function,
// so Action, Execute and the translation step all depend on it staying the same. Both functions
// may be empty: run is tested at the trigger, and an empty update is not stored.
QAction* TFormCardDesigner::AddAction(const std::string& name, std::function<void()> run,
                                      std::function<void(QAction*)> update, bool checkable)
{
    auto* a = new QAction(U(name), this);
    a->setObjectName(U(name));
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        // Nothing a command throws leaves the handler: it is shown and the state stays.
        try {
            if (run)
                run();
        } catch (const std::exception& e) {
            CardDesignerHost().ShowError(e.what());
        } catch (...) {
            CardDesignerHost().ShowError("Unknown error");
        }
        // This refresh comes after a failed command too, so buttons show the state the command
        // really left behind.
        UpdateActions();
    });
    // An action without an entry here is skipped by UpdateActions and keeps whatever enabled state
    // it has.
    if (update)
        FUpdates[name] = std::move(update);
    FActions.push_back(a);
    return a;
}

// Searches by object name and gives null for an unknown one. Callers in the constructor use the
// result without a test, so their names have to be registered before.
QAction* TFormCardDesigner::Action(const std::string& name) const
{
    for (QAction* a : FActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

TQVToolbar* TFormCardDesigner::Toolbar(const std::string& id) const
{
    auto it = FToolbars.find(id);
    return it == FToolbars.end() ? nullptr : it->second;
}

// Refreshes first, because the enabled state may be as old as the last idle tick. True means that
// the action was triggered, not that it succeeded: errors are caught and shown in the action's own
// handler.
bool TFormCardDesigner::Execute(const std::string& name)
{
    UpdateActions();
    QAction* a = Action(name);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

// Commands for a single object start here: an empty selection and one of several objects both give
// null.
TQV_CardObject* TFormCardDesigner::OneObject()
{
    const TQV_CardObjectList sel = FView->SelectedObjects();
    return sel.size() == 1 ? sel[0] : nullptr;
}

TQV_CardTextObject* TFormCardDesigner::OneTextObject()
{
    TQV_CardObject* o = OneObject();
    // The type tag is what makes the static cast valid, so both tags tested here must belong to
    // objects of the text class.
    return o && (o->FObjType == qvCardText || o->FObjType == qvCardTextField) ? static_cast<TQV_CardTextObject*>(o)
                                                                               : nullptr;
}

void TFormCardDesigner::Repaint()
{
    FView->update();
    FHorzRuler->update();
    FVertRuler->update();
}

// Builds the window in an order its parts rely on: the view before its hooks, the actions before
// the bars and labels that look them up, and the font boxes before the first UpdateActions, whose
// refresh functions read them.
TFormCardDesigner::TFormCardDesigner(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormCardDesigner"));
    setWindowTitle(U(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    // The window is not shown yet, so Qt holds the resize event back until it is. That matters
    // because resizeEvent uses the view, which does not exist at this point.
    resize(1000, 700);
    FEditCardLayout = std::make_unique<TQV_CardLayout>(nullptr);
    FEditCardLayout->FUserDef = true;

    // ---- the design area ----
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    FCorner = new TCornerBox(*this, central);
    FHorzRuler = new TCardRuler(Qt::Horizontal, central);
    FHorzRuler->setObjectName(QStringLiteral("HorizontalRuler"));
    FVertRuler = new TCardRuler(Qt::Vertical, central);
    FVertRuler->setObjectName(QStringLiteral("VerticalRuler"));
    FScrollBox = new QScrollArea(central);
    FScrollBox->setObjectName(QStringLiteral("ScrollBox1"));
    // The view decides its own size through FitSize; the scroll area must not stretch it, or the
    // scroll bars would no longer follow the zoomed card.
    FScrollBox->setWidgetResizable(false);
    // Made without a parent because setWidget below hands the view to the scroll area, which then
    // owns it.
    FView = new TQV_CardViewControl;
    FView->setGeometry(0, 0, 400, 400);
    FScrollBox->setWidget(FView);
    grid->addWidget(FCorner, 0, 0);
    grid->addWidget(FHorzRuler, 0, 1);
    grid->addWidget(FVertRuler, 1, 0);
    grid->addWidget(FScrollBox, 1, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);

    // Builds one paint function per ruler. Scroll position, unit and zoom are read at each paint,
    // so a change of any of them needs no more than an update of the ruler.
    auto rulerPaint = [this](TCardRuler* r) {
        return [this, r](QPaintEvent*) {
            QPainter p(r);
            p.fillRect(r->rect(), r->palette().color(QPalette::Window));
            if (!GetGraphicsFactory())
                return;
            // The shared drawing objects are made on first need, after the test above has shown
            // that there is a graphics factory.
            if (!GridPen)
                InitDrawingObjects();
            IQVCanvasPtr cvs = CreateCanvasOnPainter(p);
            if (r->Orientation() == Qt::Horizontal)
                DrawHorizontalRuler(FRulerUnit, cvs, r->width(), FScrollBox->horizontalScrollBar()->value(),
                                    ZoomFactor());
            else
                DrawVerticalRuler(FRulerUnit, cvs, r->height(), FScrollBox->verticalScrollBar()->value(),
                                  ZoomFactor());
        };
    };
    FHorzRuler->OnPaint = rulerPaint(FHorzRuler);
    FVertRuler->OnPaint = rulerPaint(FVertRuler);
    for (TCardRuler* r : {FHorzRuler, FVertRuler})
        r->OnMouse = [this, r](QMouseEvent* e, QEvent::Type t) { RulerMouse(r, t, e->position().toPoint()); };
    // The ruler's scale starts at the scroll position, so it has to be drawn again whenever the
    // card is scrolled.
    connect(FScrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, FHorzRuler, [this] { FHorzRuler->update(); });
    connect(FScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, FVertRuler, [this] { FVertRuler->update(); });

    // ---- the view's hooks ----
    FView->OnRemoveRequested = [this] { Execute("REMOVECARDOBJECT"); };
    FView->OnDragOverHook = [this](const QPoint& p) { ViewDragOver(p); };
    FView->OnChanged = [this] { UpdateStatus(); };
    // The host is asked for at the moment of the call and not captured, so a host set after this
    // window was built is used as well.
    FView->SelectImage = [](const std::string& folder, std::string& file) {
        return CardDesignerHost().SelectImagePath(folder, file);
    };
    FView->ImageImportDir = [] { return CardDesignerHost().SystemField("CARDIMG_IMPORTDIR"); };
    FView->ShowMessage = [](const std::string& m) { CardDesignerHost().ShowError(m); };
    FView->PrintDialog = [](QPrinter& p) { return CardDesignerHost().PrintDialog(p); };

    // ---- commands ----
    auto one = [this] { return OneObject() != nullptr; };
    auto oneText = [this] { return OneTextObject() != nullptr; };
    auto anySel = [this] { return FView->SelectionCount() > 0; };
    const std::pair<const char*, TCardEditMode> tools[] = {{"TOOL_SELECT", TCardEditMode::remSelect},
                                                           {"TOOL_TEXTOBJECT", TCardEditMode::remText},
                                                           {"TOOL_FIELDOBJECT", TCardEditMode::remTextRect},
                                                           {"TOOL_IMAGEOBJECT", TCardEditMode::remImage},
                                                           {"TOOL_BARCODEOBJECT", TCardEditMode::remBarcode}};
    // A QActionGroup is exclusive by default, so checking one tool unchecks the others.
    auto* toolGroup = new QActionGroup(this);
    for (const auto& [name, mode] : tools) {
        // A plain copy for the lambdas: a structured binding cannot be captured before C++20, and
        // the actions outlive the local table it refers to.
        const TCardEditMode m = mode;
        QAction* a = AddAction(name, [this, m] { FView->SetCurrentEditMode(m); },
                               [this, m](QAction* a) { a->setChecked(FView->CurrentEditMode() == m); }, true);
        toolGroup->addAction(a);
    }
    AddAction("TEXT_PROPERTIES",
              [this] {
                  TQV_CardTextObject* t = OneTextObject();
                  if (!t)
                      return;
                  // The editor is a shared dialog, so it has to be given the text object before
                  // each run. The card is fitted and repainted only when the user accepts.
                  TFormCardTextInput& ed = TFormCardTextInput::Instance();
                  ed.SetETextObj(t);
                  if (ed.exec() == QDialog::Accepted) {
                      FView->FitSize();
                      Repaint();
                  }
              },
              [one, oneText](QAction* a) {
                  // Hidden unless exactly one object is selected, and greyed when that object is
                  // not a text.
                  a->setVisible(one());
                  a->setEnabled(oneText());
              });
    AddAction("REMOVECARDOBJECT", [this] { RemoveObjects(); }, [anySel](QAction* a) { a->setEnabled(anySel()); });
    // A next sibling means that there is still something to move in front of. At the end of the
    // list, or for an object without a parent, both front commands are greyed; hasPrev does the
    // same for the back.
    auto hasNext = [this] {
        TQV_CardObject* o = OneObject();
        return o && o->FParent && o->FParent->GetNextChild(o);
    };
    auto hasPrev = [this] {
        TQV_CardObject* o = OneObject();
        return o && o->FParent && o->FParent->GetPreviousChild(o);
    };
    AddAction("ONE_TO_FRONT", [this] { Stack(&TQV_CardObject::BringOneFront, true); },
              [hasNext](QAction* a) { a->setEnabled(hasNext()); });
    AddAction("ONE_TO_BACK", [this] { Stack(&TQV_CardObject::SendOneBack, true); },
              [hasPrev](QAction* a) { a->setEnabled(hasPrev()); });
    AddAction("TO_FRONT", [this] { Stack(&TQV_CardObject::BringToFront, false); },
              [hasNext](QAction* a) { a->setEnabled(hasNext()); });
    AddAction("TO_BACK", [this] { Stack(&TQV_CardObject::SendToBack, false); },
              [hasPrev](QAction* a) { a->setEnabled(hasPrev()); });
    AddAction("GROUP_OBJECTS",
              [this] {
                  TQV_CardObject* g = FView->Group(FView->SelectedObjects());
                  // The old selection is dropped first, so that afterwards the new group is the
                  // one selected object. When no group was made, nothing stays selected.
                  FView->ClearSelection();
                  if (g)
                      FView->SelectObject(g, true);
                  SetEModified(true);
                  Repaint();
              },
              [this](QAction* a) { a->setEnabled(FView->SelectionCount() > 1); });
    AddAction("UNGROUP_OBJECTS",
              [this] {
                  TQV_CardObject* g = OneObject();
                  if (!g || g->FObjType != qvCardObjGroup)
                      return;
                  // The group is about to be freed, so the three places in which the view may
                  // remember it, the selection, the edit object and the context menu object, are
                  // emptied first.
                  FView->ClearSelection();
                  FView->ClearEditObject();
                  FView->SetContextMenuObject(nullptr);
                  // Read before Ungroup runs, because the parent is needed afterwards to take the
                  // group out.
                  TQV_CardObject* parent = g->FParent;
                  g->Ungroup();
                  if (parent)
                      parent->RemoveChild(g); // freed here
                  SetEModified(true);
                  Repaint();
              },
              [this](QAction* a) {
                  TQV_CardObject* o = OneObject();
                  a->setEnabled(o && o->FObjType == qvCardObjGroup);
              });
    AddAction("ROTATE_180",
              [this] {
                  const TQV_CardObjectList sel = FView->SelectedObjects();
                  // The index is unsigned, so the test and the decrement share one expression:
                  // with two objects the body sees 1, then 0, and an empty selection skips it.
                  for (size_t i = sel.size(); i-- > 0;)
                      sel[i]->SetAngle(sel[i]->GetAngle() + 180);
                  SetEModified(true);
                  Repaint();
              },
              [anySel](QAction* a) { a->setEnabled(anySel()); });
    AddAction("DUPLICATE_SELECTION", [this] { FView->DuplicateSelection(); },
              [this](QAction* a) { a->setEnabled(FView->CanDuplicate()); });
    AddAction("COPY_SELECTION", [this] { FView->CopySelectionToClipboard(); });
    AddAction("INSERT_FROM_CLIPBOARD", [this] { FView->PasteFromClipboard(); },
              [](QAction* a) { a->setEnabled(TQV_CardViewControl::CanPaste()); });
    AddAction("SAVE_SELECTION", [this] { SaveSelection(); }, [anySel](QAction* a) { a->setEnabled(anySel()); });
    // Qt flips a checkable action before it sends triggered, so isChecked already holds the state
    // the user wants.
    AddAction("SHOW_GRID", [this] { FView->SetShowGrid(Action("SHOW_GRID")->isChecked()); },
              [this](QAction* a) { a->setChecked(FView->ShowGrid()); }, true);
    // Rulers and corner box are switched together, by what is visible now and not by the check
    // mark. The refresh uses isVisibleTo, which answers for the window as if it were shown, so the
    // mark is also right while the window is hidden.
    AddAction("SHOW_RULER",
              [this] {
                  const bool show = !FVertRuler->isVisible();
                  FVertRuler->setVisible(show);
                  FHorzRuler->setVisible(show);
                  FCorner->setVisible(show);
              },
              [this](QAction* a) { a->setChecked(FVertRuler->isVisibleTo(this)); }, true);
    const std::pair<const char*, uint8_t> styles[] = {
        {"CARD_FONT_BOLD", cfsBold}, {"CARD_FONT_ITALIC", cfsItalic}, {"CARD_FONT_UNDERLINE", cfsUnderline}};
    for (const auto& [name, bit] : styles) {
        const uint8_t b = bit;
        AddAction(name,
                  [this, b] {
                      TQV_CardTextObject* t = OneTextObject();
                      if (!t)
                          return;
                      // The exclusive-or flips just this style's bit and leaves the other styles
                      // of the text as they are.
                      t->SetEFontStyle(uint8_t(t->FFontStyle ^ b));
                      // The new style is also kept in the view's current settings, which are meant
                      // for the objects made next.
                      FView->CurrentFontStyles = t->FFontStyle;
                      t->UpdateObject();
                      SetEModified(true);
                      Repaint();
                  },
                  [this, b](QAction* a) {
                      TQV_CardTextObject* t = OneTextObject();
                      const QString fam = FFontNameCombo->currentText();
                      // The family must be found in the font box, which is why UpdateActions fills
                      // the font row before it runs these functions. Bold and italic further need
                      // the font database to list styles for the family; underline does not.
                      bool offered = t && FFontNameCombo->currentIndex() >= 0;
                      if (offered && b != cfsUnderline)
                          offered = !QFontDatabase::styles(fam).isEmpty();
                      a->setEnabled(offered);
                      // offered is true only with a text object, so the test in front also guards
                      // t against null.
                      a->setChecked(offered && (t->FFontStyle & b));
                  },
                  true);
    }
    const std::pair<const char*, TAlignment> aligns[] = {{"CARD_TEXTALIGN_LEFT", taLeftJustify},
                                                         {"CARD_TEXTALIGN_CENTER", taCenter},
                                                         {"CARD_TEXTALIGN_RIGHT", taRightJustify}};
    auto* alignGroup = new QActionGroup(this);
    for (const auto& [name, al] : aligns) {
        const TAlignment v = al;
        QAction* a = AddAction(name,
                               [this, v] {
                                   TQV_CardTextObject* t = OneTextObject();
                                   if (!t)
                                       return;
                                   t->SetEAlignment(v);
                                   FView->CurrentAlignment = v;
                                   SetEModified(true);
                                   Repaint();
                               },
                               [this, v](QAction* a) {
                                   TQV_CardTextObject* t = OneTextObject();
                                   a->setEnabled(t != nullptr);
                                   // Without a selected text the buttons are greyed but keep their
                                   // check marks; the group is exclusive, so checking one is
                                   // enough to move the mark.
                                   if (t)
                                       a->setChecked(t->Falignment == v);
                               },
                               true);
        alignGroup->addAction(a);
    }
    // There is nothing to run: the colour box does the work through ColorPicked. The action's
    // refresh carries its enabled state over to that box.
    AddAction("SEL_FONTCOLOR", {}, [this](QAction* a) {
        TQV_CardTextObject* t = OneTextObject();
        a->setEnabled(t && FView->ObjTree());
        FFontColor->setEnabled(a->isEnabled());
    });
    // Actions without a command or a refresh. The LABEL_ ones must exist by the time the rows are
    // built, because their texts become the labels there.
    for (const char* name :
         {"LABEL_FONT", "LABEL_DESIGN", "LABEL_FORMAT", "LABEL_ZOOM", "SELECT_NEXT", "CARDFORMAT_NEW"})
        AddAction(name, {});
    Action("SELECT_NEXT")->setShortcut(QKeySequence(Qt::Key_Tab));
    // Limits the shortcut to the focus of the action's own widget, so that Tab is not taken from
    // the whole window.
    Action("SELECT_NEXT")->setShortcutContext(Qt::WidgetShortcut);
    AddAction("SEL_ROTATE", {}, [one](QAction* a) { a->setEnabled(one()); });
    for (const char* name : {"SEL_LINECOLOR", "SEL_FILLCOLOR", "SEL_LINEWIDTH", "GRAPH_PROPERTIES",
                             "SAVE_AS_FAVORITE", "ZoomFactorUpdate"})
        AddAction(name, {}, [](QAction* a) { a->setEnabled(false); });
    AddAction("CARDLAYOUT_SAVE", [this] { SaveLayout(); }, [this](QAction* a) { a->setEnabled(FModified); });
    AddAction("CARDLAYOUT_NEW", [this] { NewLayout(); });
    // The selected layout must exist and be user-defined; DeleteLayout tests the same again before
    // it acts.
    AddAction("CARDLAYOUT_DELETE", [this] { DeleteLayout(); },
              [this](QAction* a) { a->setEnabled(FSelCardLayout && FSelCardLayout->IsUserDef()); });
    AddAction("CARDFORMAT_EDIT", [this] { EditFormat(); });
    AddAction("PRINT_CARD", [this] { FView->Print(); }, [this](QAction* a) { a->setEnabled(FView->ObjTree()); });
    AddAction("STATUSBARUPDATE", {}, [this](QAction*) { UpdateStatus(); });
    {
        static TNamedImageList list;
        // Has to come after the last AddAction, so that it reaches all the actions, and before the
        // rows are built, which copy the action texts into labels.
        TranslateDesignerActions(list, FActions);
    }

    // ---- tool bars, boxes and the font row ----
    auto makeBar = [this](const std::string& id, Qt::Orientation o) {
        auto* bar = new TQVToolbar(this);
        bar->setObjectName(U(id));
        bar->setOrientation(o);
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Without a menu definition the bar stays empty, but it is still registered under its id,
        // so Toolbar finds it.
        if (const TQV_MenuItem* def = TableDesignerMainForm().MenuDefinition(id))
            def->ConfigureToolbar(&FActions, bar);
        FToolbars[id] = bar;
        return bar;
    };
    // Makes a label from an action's text. The action must already be registered, because the
    // result of the lookup is used untested.
    auto label = [this](const char* action) {
        auto* l = new QLabel(Action(action)->text(), this);
        l->setObjectName(U(action));
        l->setContentsMargins(6, 0, 4, 0);
        return l;
    };
    TQVToolbar* row1 = new TQVToolbar(this);
    row1->setObjectName(QStringLiteral("CardDesignerRow1"));
    FLayoutCombo = new QComboBox(this);
    FLayoutCombo->setObjectName(QStringLiteral("CardLayoutCombo"));
    FLayoutCombo->setMinimumWidth(180);
    FFormatCombo = new QComboBox(this);
    FFormatCombo->setObjectName(QStringLiteral("CardFormatCombo"));
    FFormatCombo->setMinimumWidth(180);
    FZoomCombo = new QComboBox(this);
    FZoomCombo->setObjectName(QStringLiteral("ZoomCombo"));
    FZoomCombo->setEditable(true);
    // A zoom typed by hand is applied but not added to the list, which keeps the configured steps.
    FZoomCombo->setInsertPolicy(QComboBox::NoInsert);
    row1->addWidget(label("LABEL_DESIGN"));
    row1->addWidget(FLayoutCombo);
    row1->addWidget(makeBar("CARD_DESIGNERTOOLBAR_DESIGN", Qt::Horizontal));
    row1->addWidget(label("LABEL_FORMAT"));
    row1->addWidget(FFormatCombo);
    row1->addWidget(makeBar("CARD_DESIGNERTOOLBAR_FORMAT", Qt::Horizontal));
    row1->addWidget(label("LABEL_ZOOM"));
    row1->addWidget(FZoomCombo);
    row1->addWidget(makeBar("CARD_DESIGNERTOOLBAR_TOP", Qt::Horizontal));
    addToolBar(Qt::TopToolBarArea, row1);
    addToolBarBreak(Qt::TopToolBarArea);
    TQVToolbar* row2 = new TQVToolbar(this);
    row2->setObjectName(QStringLiteral("CardDesignerRow2"));
    FFontNameCombo = new QComboBox(this);
    FFontNameCombo->setObjectName(QStringLiteral("FontNameCombo"));
    FFontNameCombo->setMinimumWidth(170);
    FFontSizeCombo = new QComboBox(this);
    FFontSizeCombo->setObjectName(QStringLiteral("FontSizeCombo"));
    FFontSizeCombo->setEditable(true);
    for (int s : {6, 8, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 48, 60, 72, 96})
        FFontSizeCombo->addItem(QString::number(s));
    FFontColor = new TColorPickCombo(this);
    FFontColor->setObjectName(QStringLiteral("FontColor"));
    FFontColor->setMinimumWidth(60);
    row2->addWidget(label("LABEL_FONT"));
    row2->addWidget(FFontNameCombo);
    row2->addWidget(FFontSizeCombo);
    row2->addWidget(FFontColor);
    row2->addWidget(makeBar("CARD_DESIGNERTOOLBAR_TEXT", Qt::Horizontal));
    addToolBar(Qt::TopToolBarArea, row2);
    TQVToolbar* left = makeBar("CARD_DESIGNERTOOLBAR", Qt::Vertical);
    addToolBar(Qt::LeftToolBarArea, left);

    FContextMenu = new QMenu(this);
    ConfigurePopupMenu(TableDesignerMainForm().MenuDefinition("CARD_DESIGNERCONTEXTMENU"), &FActions, FContextMenu);
    FView->SetPopupMenu(FContextMenu);

    // ---- status bar ----
    auto* sb = new QStatusBar(this);
    sb->setObjectName(QStringLiteral("StatusBar1"));
    auto* p1 = new TStatusPanel(1, sb);
    // UpdateStatus finds the panel by this name, so the two must change together.
    p1->setObjectName(QStringLiteral("StatusPanel1"));
    auto* p2 = new TStatusPanel(2, sb);
    p2->setObjectName(QStringLiteral("StatusPanel2"));
    sb->addWidget(new QWidget(sb), 1);
    sb->addPermanentWidget(p1);
    sb->addPermanentWidget(p2);
    setStatusBar(sb);

    // ---- boxes ----
    connect(FLayoutCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // The signal activated comes from a choice of the user and not from setCurrentIndex, so
        // refilling the box loads nothing. This slot does not pass through AddAction's handler and
        // therefore shows its own errors.
        try {
            SetCardLayout(static_cast<TQV_CardLayout*>(FLayoutCombo->itemData(i).value<void*>()));
        } catch (const std::exception& e) {
            CardDesignerHost().ShowError(e.what());
        }
    });
    connect(FFormatCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { CardFormatComboSelect(); });
    connect(FZoomCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplyZoomText(); });
    connect(FZoomCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // The text is applied first, since that may rewrite it; what is then selected is the final
        // text, ready to be typed over.
        ApplyZoomText();
        FZoomCombo->lineEdit()->selectAll();
    });
    // Also sent when the box loses the focus, so a typed zoom takes effect without the Return key.
    connect(FZoomCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { ApplyZoomText(); });
    // Only digits, "%" and backspace reach the zoom box.
    class TZoomKeys : public QObject {
    public:
        using QObject::QObject;
        // Returning true swallows the key. Keys without text, such as the arrows, pass; an "a" is
        // neither "%" nor a digit and is dropped. Text that gets in another way, by pasting for
        // example, is not filtered here and is left to CardZoomFromText.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress)
                return false;
            auto* k = static_cast<QKeyEvent*>(e);
            const QString t = k->text();
            if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
                t.isEmpty())
                return false;
            return !(t == QLatin1String("%") || (t.size() == 1 && t[0].isDigit()));
        }
    };
    // The box is the filter's parent and frees it.
    FZoomCombo->lineEdit()->installEventFilter(new TZoomKeys(FZoomCombo));
    connect(FFontNameCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { FontPicked(); });
    connect(FFontSizeCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { SizePicked(); });
    FFontColor->OnChanged = [this] { ColorPicked(); };

    // ---- start ----
    FView->SetZoomFactor(100);
    // While this is set ApplyZoomText returns at once, so the filling of the box cannot change the
    // zoom.
    FFilling = true;
    for (const auto& [text, value] :
         FillCardZoomList(CardDesignerHost().ProgramConfig("Card Settings", "ZoomFactors", kDefaultCardZoomFactors)))
        FZoomCombo->addItem(U(text), value);
    // The configured list may lack 100. The box then shows the matching text without a list entry,
    // so that it still agrees with the zoom set above.
    const int i100 = FZoomCombo->findData(100);
    if (i100 >= 0)
        FZoomCombo->setCurrentIndex(i100);
    else
        FZoomCombo->setEditText(U(CardZoomText(100)));
    FFilling = false;
    FillFontList();
    if (TQV_CardLayouts* layouts = CardDesignerHost().Layouts())
        SetCardLayout(layouts->GetDefault());
    else
        LoadIntoEditCopy(nullptr);

    // Only set up here: ViewDragOver starts this timer when a drag reaches the edge. The idle
    // timer below runs for the life of the window and catches changes from outside, such as a new
    // clipboard content.
    FScrollTimer.setInterval(50);
    connect(&FScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTick(); });
    FIdle.setInterval(250);
    connect(&FIdle, &QTimer::timeout, this, [this] { UpdateActions(); });
    FIdle.start();
    SetCardDesigner(this);
    UpdateActions();
}

TFormCardDesigner::~TFormCardDesigner()
{
    // Clears the registration only if it still points to this window, so another designer
    // registered since is left alone.
    if (GetCardDesigner() == this)
        SetCardDesigner(nullptr);
    // The members, and with them the edit copy and its canvas, are destroyed before the base class
    // deletes the child widgets. The view must let go of the canvas here, or it would hold a
    // pointer to freed memory in between.
    FView->SetObjTree(nullptr);
}

void TFormCardDesigner::UpdateActions()
{
    // The style buttons ask the font box what its family offers, so the box shows the
    // selected text's family first; else they would be right only after the next refresh.
    UpdateFontRow();
    for (QAction* a : FActions) {
        auto it = FUpdates.find(a->objectName().toStdString());
        if (it == FUpdates.end())
            continue;
        // One refresh function that throws costs only its own action, which is greyed; the rest
        // are still refreshed.
        try {
            it->second(a);
        } catch (...) {
            a->setEnabled(false);
        }
    }
}

void TFormCardDesigner::FillFontList()
{
    FFontNameCombo->clear();
    for (const QString& f : QFontDatabase::families())
        FFontNameCombo->addItem(f);
    // A family that is not installed gives -1, which leaves the box blank instead of showing a
    // wrong font.
    const int i = FFontNameCombo->findText(U(FView->CurrentFontName));
    FFontNameCombo->setCurrentIndex(i);
    FFontSizeCombo->setCurrentText(QString::number(FView->CurrentFontSize));
}

// ---- layouts ---------------------------------------------------------------------------

void TFormCardDesigner::LoadIntoEditCopy(TQV_CardLayout* layout)
{
    // Makes layout the selected one and gives the view a fresh copy of it, so edits do not touch
    // the stored layout before SaveLayout. Null is passed on when there is no layout to show.
    FSelCardLayout = layout;
    // Selection and edit object point into the old canvas, so they are emptied before the copy
    // below replaces it.
    FView->ClearSelection();
    FView->ClearEditObject();
    // The copy replaces the canvas the view shows.
    FView->SetObjTree(nullptr);
    FEditCardLayout->SetCardLayout(layout);
    // Set again after the copy, so that the edit copy counts as user-defined whatever the source
    // was.
    FEditCardLayout->FUserDef = true;
    TQV_CardCanvas* c = FEditCardLayout->CardCanvas();
    FView->SetObjTree(c);
    // The root rectangle takes the card size of the layout before FitSize works out the size of
    // the view.
    if (c) {
        c->FRect.Width = FEditCardLayout->CardWidth();
        c->FRect.Height = FEditCardLayout->CardHeight();
    }
    FView->SetHelpLines(FEditCardLayout->FHelpLines.get());
    FView->FitSize();
    Repaint();
    UpdateFormatCombo();
    // Comes last, so that a change reported while loading does not mark the fresh copy as edited.
    FModified = false;
}

void TFormCardDesigner::SetCardLayout(TQV_CardLayout* layout)
{
    // Choosing the layout already shown keeps its unsaved edits and asks nothing.
    if (layout == FSelCardLayout)
        return;
    if (FSelCardLayout && FModified) {
        const int r = CardDesignerHost().AskYesNoCancel("CARDLAYOUT_APPLY_CHANGES", FSelCardLayout->DisplayName());
        // By now the user's choice stands in the box. Cancel puts the old name back and loads
        // nothing, Yes saves before the new layout is loaded, and No lets the load overwrite the
        // edits.
        if (r == mrCancel) {
            const int i = FLayoutCombo->findText(U(FSelCardLayout->Name()));
            FLayoutCombo->setCurrentIndex(i);
            return;
        }
        if (r == mrYes)
            SaveLayout();
    }
    LoadIntoEditCopy(layout);
}

void TFormCardDesigner::UpdateLayoutCombo()
{
    // The entries hold bare layout pointers, so the box has to be filled again after a layout was
    // added or freed; otherwise a later choice would use a stale pointer.
    FFilling = true;
    FLayoutCombo->clear();
    if (TQV_CardLayouts* layouts = CardDesignerHost().Layouts()) {
        std::vector<TQV_CardLayout*> list = layouts->LayoutList();
        // Sorts without regard to case; the stable sort keeps names that differ in case alone in
        // the order of the list.
        std::stable_sort(list.begin(), list.end(), [](TQV_CardLayout* a, TQV_CardLayout* b) {
            return QString::compare(U(a->Name()), U(b->Name()), Qt::CaseInsensitive) < 0;
        });
        for (TQV_CardLayout* l : list)
            FLayoutCombo->addItem(U(l->Name()), QVariant::fromValue(static_cast<void*>(l)));
    }
    // The entry is found by its pointer, not by its name. With no layout selected, or one that is
    // not in the list, the index is -1 and the box is blank.
    FLayoutCombo->setCurrentIndex(
        FSelCardLayout ? FLayoutCombo->findData(QVariant::fromValue(static_cast<void*>(FSelCardLayout))) : -1);
    FFilling = false;
}

void TFormCardDesigner::UpdateFormatCombo()
{
    FFilling = true;
    FFormatCombo->clear();
    if (TQV_CardFormats* formats = CardDesignerHost().Formats()) {
        std::vector<TQV_CardFormat*> list = formats->FormatList();
        std::stable_sort(list.begin(), list.end(), [](TQV_CardFormat* a, TQV_CardFormat* b) {
            return QString::compare(U(a->Name()), U(b->Name()), Qt::CaseInsensitive) < 0;
        });
        for (TQV_CardFormat* f : list)
            FFormatCombo->addItem(U(f->Name()), QVariant::fromValue(static_cast<void*>(f)));
    }
    // The format comes from the edit copy and not from the stored layout, so a format chosen but
    // not yet saved stays selected.
    TQV_CardFormat* cur = FEditCardLayout->CardFormat();
    FFormatCombo->setCurrentIndex(cur ? FFormatCombo->findData(QVariant::fromValue(static_cast<void*>(cur))) : -1);
    FFilling = false;
}

void TFormCardDesigner::CardFormatComboSelect()
{
    const int i = FFormatCombo->currentIndex();
    auto* f = i >= 0 ? static_cast<TQV_CardFormat*>(FFormatCombo->itemData(i).value<void*>()) : nullptr;
    // Picking the format already in use is no change and does not mark the design as modified; the
    // size and the fit below are renewed all the same.
    if (f && f != FEditCardLayout->CardFormat()) {
        FEditCardLayout->SetCardFormat(f);
        FEditCardLayout->FCardFormatName = f->Name();
        SetEModified(true);
    }
    if (TQV_CardCanvas* c = FView->ObjTree()) {
        c->FRect.Width = FEditCardLayout->CardWidth();
        c->FRect.Height = FEditCardLayout->CardHeight();
    }
    FView->FitSize();
    Repaint();
}

// Proposes a free name and asks until the answer is free too. False means that the user cancelled.
// The answers come back in name and second, and second enters with the caller's preset.
bool TFormCardDesigner::AskLayoutName(const std::string& form, std::string& name, std::string& second)
{
    TQV_CardLayouts* layouts = CardDesignerHost().Layouts();
    std::string proposal = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_CARDLAYOUT", "New Card-Layout");
    const std::string mask = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_CARDLAYOUT_MASK", "New Card-Layout");
    // Tries the plain name, then the mask with 1, 2 and so on. With the built-in texts and "New
    // Card-Layout" taken, the mask has no place for the number, gives the same name at n = 1 and
    // the loop ends with the taken name as proposal.
    for (int n = 1; layouts && layouts->FindItemByName(proposal); ++n) {
        const std::string next = Format(mask, n);
        // A mask without a number gives the same name each time: the prompt decides.
        if (next == proposal)
            break;
        proposal = next;
    }
    // Lives on the stack and is lent to the prompt by address, so it must stay in scope for the
    // whole loop below.
    TQVValidateAction validate(this);
    validate.setObjectName(QStringLiteral("NEWCARDNAME_VALIDATE"));
    // Keeps the action disabled while the dialog has no data yet or the name consists of blanks.
    validate.OnUpdate = [](TQVValidateAction* a) {
        a->setEnabled(a->Tag && !trimmedName(a->Tag->GetField("QUERYRESULT1")).empty());
    };
    validate.OnExecute = [layouts](TQVValidateAction* a) {
        if (!a->Tag)
            return;
        const std::string n = trimmedName(a->Tag->GetField("QUERYRESULT1"));
        // A taken name disables the action and tells the user, before the prompt returns its
        // answer.
        if (layouts && layouts->FindItemByName(n)) {
            a->setEnabled(false);
            CardDesignerHost().Info("CARDLAYOUTNAME_ALREADY_EXISTS", n);
        }
    };
    name = proposal;
    // The name is checked once more after the prompt, so a host that makes no use of the validator
    // still cannot return a name already taken.
    do {
        if (!CardDesignerHost().QueryName(form, name, second, &validate))
            return false;
    } while (layouts && layouts->FindItemByName(name));
    return true;
}

// Overwrites the selected layout when it is user-defined. Otherwise, with a layout that is not the
// user's or with none, it asks for a name and stores a new one. False means that nothing was
// stored, which closeEvent uses to stay open.
bool TFormCardDesigner::SaveLayout()
{
    IQVCardDesignerHost& host = CardDesignerHost();
    TQV_CardLayouts* layouts = host.Layouts();
    if (FSelCardLayout && FSelCardLayout->IsUserDef()) {
        FSelCardLayout->SetCardLayout(FEditCardLayout.get());
        FSelCardLayout->FUserDef = true;
        if (IQVRESTModule* rest = GetRESTModule())
            rest->MarkModified(FSelCardLayout);
    } else {
        std::string name, second;
        // Without a name nothing is written and the design stays modified.
        if (!layouts || !AskLayoutName("SAVE_CARDLAYOUT", name, second))
            return false;
        // Add without an argument returns a new layout that belongs to the caller; the Add with an
        // argument below hands it to the list, and l stays valid as long as the list keeps it.
        std::unique_ptr<TQV_CardLayout> fresh = layouts->Add();
        fresh->FName = name;
        fresh->SetCardLayout(FEditCardLayout.get());
        // Set after the copy, so that the new layout has an identity of its own whatever was
        // copied from the source.
        fresh->FGUID = TGUID::NewGUID();
        fresh->FUserDef = true;
        TQV_CardLayout* l = layouts->Add(std::move(fresh));
        if (IQVRESTModule* rest = GetRESTModule())
            rest->CreateRESTObject(l, false);
        // The new layout becomes the selected one first, because UpdateLayoutCombo selects the
        // entry of the selected layout.
        LoadIntoEditCopy(l);
        host.UpdateAvailableCardLayouts();
        UpdateLayoutCombo();
    }
    host.SaveUserCardFile();
    host.SaveCardConfigDatabase();
    FModified = false;
    return true;
}

// Stores a new layout under a name the user gives and loads it. The second answer of the prompt,
// preset to "1", decides whether it starts as a copy of the current design; any other value starts
// it without a card format.
void TFormCardDesigner::NewLayout()
{
    IQVCardDesignerHost& host = CardDesignerHost();
    TQV_CardLayouts* layouts = host.Layouts();
    if (!layouts)
        return;
    std::string name, copy = "1";
    if (!AskLayoutName("NEW_CARDLAYOUT", name, copy))
        return;
    std::unique_ptr<TQV_CardLayout> fresh = layouts->Add();
    fresh->FName = name;
    if (copy == "1")
        fresh->SetCardLayout(FEditCardLayout.get());
    else
        fresh->SetCardFormat(nullptr);
    fresh->FGUID = TGUID::NewGUID();
    fresh->FUserDef = true;
    TQV_CardLayout* l = layouts->Add(std::move(fresh));
    if (IQVRESTModule* rest = GetRESTModule())
        rest->CreateRESTObject(l, false);
    LoadIntoEditCopy(l);
    host.UpdateAvailableCardLayouts();
    UpdateLayoutCombo();
    // Written at once: no card file is written when the program ends.
    host.SaveUserCardFile();
    host.SaveCardConfigDatabase();
}

void TFormCardDesigner::DeleteLayout()
{
    IQVCardDesignerHost& host = CardDesignerHost();
    TQV_CardLayouts* layouts = host.Layouts();
    if (!layouts || !FSelCardLayout || !FSelCardLayout->IsUserDef())
        return;
    if (host.AskYesNo("CONFIRM_CARDLAYOUT_DELETE", FSelCardLayout->DisplayName()) != mrYes)
        return;
    // The order matters here: the selected pointer is cleared, the REST module is told while the
    // object still exists, and then Remove hands it back to be freed. The view is not affected,
    // since it shows the edit copy.
    TQV_CardLayout* gone = FSelCardLayout;
    FSelCardLayout = nullptr;
    if (IQVRESTModule* rest = GetRESTModule())
        rest->DeleteRESTObject(gone);
    layouts->Remove(gone).reset();
    host.UpdateAvailableCardLayouts();
    LoadIntoEditCopy(layouts->GetDefault());
    // The box still holds the pointer just freed, so it is filled again as soon as the default
    // layout is loaded.
    UpdateLayoutCombo();
    host.SaveUserCardFile();
}

void TFormCardDesigner::EditFormat()
{
    IQVCardDesignerHost& host = CardDesignerHost();
    // The dialog works on a copy of the format's values, so cancelling leaves the format as it
    // was. Without a format it starts with an empty data set.
    auto data = std::make_unique<TGenericDataSet>();
    if (TQV_CardFormat* f = FEditCardLayout->CardFormat(); f && f->FFormatDataset)
        data->Assign(f->FFormatDataset.get());
    if (host.EditCardFormat(data, this)) {
        TQV_CardFormats* formats = host.Formats();
        // The format is looked up by the name the dialog leaves, which need not be the one it
        // started with. An unknown name leaves the edit copy without a format.
        TQV_CardFormat* f = formats ? formats->FindItemByName(data->GetField("CARD_FORMAT_NAME")) : nullptr;
        FEditCardLayout->SetCardFormat(f);
        if (f) {
            FEditCardLayout->FCardFormatName = f->Name();
            if (!f->FFormatDataset)
                f->FFormatDataset = std::make_unique<TGenericDataSet>();
            f->FFormatDataset->Assign(data.get());
            if (TQV_CardCanvas* c = FView->ObjTree()) {
                c->FRect.Width = FEditCardLayout->CardWidth();
                c->FRect.Height = FEditCardLayout->CardHeight();
            }
            FView->FitSize();
            Repaint();
        }
    }
    // Runs after a cancel as well, so the box shows the current list and format in either case.
    UpdateFormatCombo();
}

void TFormCardDesigner::closeEvent(QCloseEvent* e)
{
    // Without a selected layout the window closes unasked. Cancel keeps it open.
    if (FModified && FSelCardLayout) {
        const int r = CardDesignerHost().AskYesNoCancel("CARDLAYOUT_APPLY_CHANGES", FSelCardLayout->DisplayName());
        if (r == mrCancel) {
            e->ignore();
            return;
        }
        // Yes is not enough by itself: when the save asks for a name and gets none, the window
        // stays open with the edits intact.
        if (r == mrYes && !SaveLayout()) {
            e->ignore();
            return;
        }
    }
    e->accept();
    // Closing hides the window and the same object may be shown again. With the selection cleared,
    // SetCardLayout no longer takes the same layout for the one already loaded and reads it
    // afresh.
    FSelCardLayout = nullptr;
    FView->ClearSelection();
    FView->ClearEditObject();
    FEditCardLayout->FUserDef = true;
    FView->SetObjTree(FEditCardLayout->CardCanvas());
    FView->SetHelpLines(FEditCardLayout->FHelpLines.get());
    FView->FitSize();
    Repaint();
    UpdateFormatCombo();
    FModified = false;
}

void TFormCardDesigner::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Formats and layouts may have changed while the window was hidden, so both boxes are filled
    // again at each showing.
    FView->SetPopupMenu(FContextMenu);
    UpdateFormatCombo();
    UpdateLayoutCombo();
}

// ---- objects ---------------------------------------------------------------------------

void TFormCardDesigner::RemoveObjects()
{
    // The view's pointers are dropped before the objects leave the tree; sel is a copy of the
    // list, so clearing the selection does not empty it.
    FView->ClearEditObject();
    TQV_CardObjectList sel = FView->SelectedObjects();
    FView->ClearSelection();
    FView->SetContextMenuObject(nullptr);
    // Holds the removed objects until the function ends. The pointers in sel therefore stay valid
    // in the loop even where one selected object contains another.
    std::vector<TQV_CardObjectPtr> gone;
    for (size_t i = sel.size(); i-- > 0;)
        if (TQV_CardObject* p = sel[i]->FParent)
            gone.push_back(p->RemoveChild(sel[i]));
    if (TQV_CardCanvas* c = FView->ObjTree())
        c->TreeChange();
    SetEModified(true);
    Repaint();
}

// Shared by the four stacking commands, which pass the method to call. The one-step moves report
// the change at the canvas, the moves to the very front or back at the object itself; without a
// canvas the object reports in both cases.
void TFormCardDesigner::Stack(void (TQV_CardObject::*op)(), bool treeOfCanvas)
{
    TQV_CardObject* o = OneObject();
    if (!o)
        return;
    (o->*op)();
    if (treeOfCanvas && FView->ObjTree())
        FView->ObjTree()->TreeChange();
    else
        o->TreeChange();
    SetEModified(true);
    // The drawing order of a card is part of the event's state.
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(true);
    Repaint();
}

// Writes copies of the selected objects as one group whose top left corner is at (0, 0). An empty
// selection writes nothing. A failed write throws, and the handler in AddAction shows the message.
void TFormCardDesigner::WriteSelectionFile(const std::string& fileName)
{
    const TQV_CardObjectList sel = FView->SelectedObjects();
    if (sel.empty())
        return;
    // Starts from the first object and then takes in the bounding rectangles, which can reach
    // further left or up than the plain rectangle, as with a turned object.
    float minX = sel[0]->FRect.X, minY = sel[0]->FRect.Y;
    for (const TQV_CardObject* o : sel) {
        const TQVRectF b = o->CalcBoundingRect();
        minX = std::min(minX, b.X);
        minY = std::min(minY, b.Y);
    }
    TQV_CardObjectGroup group(nullptr, TQVRectF{});
    float maxX = 0, maxY = 0;
    for (const TQV_CardObject* o : sel) {
        // The group on the stack takes the copies as its children, so the objects on the card are
        // neither moved nor given a new parent.
        TQV_CardObject* c = group.AddChild(o->CreateCopy(&group));
        // With unturned objects at X 10 and 30, minX is 10. The second copy lands at 20, and with
        // a width of 5 it ends at 25, which becomes the width of the group.
        c->MoveRelative(-minX, -minY);
        maxX = std::max(maxX, c->FRect.X + c->FRect.Width);
        maxY = std::max(maxY, c->FRect.Y + c->FRect.Height);
    }
    group.FRect = {0, 0, maxX, maxY};
    // The whole XML is built in memory first, so the file is replaced in one step with complete
    // content.
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    group.WriteXML(out);
    // The previous file stays whole when this one cannot be written (a full disk).
    if (!ReplaceFileContents(fileName, out.str()))
        throw std::runtime_error("Cannot write \"" + fileName + "\": " + std::strerror(errno));
}

void TFormCardDesigner::SaveSelection()
{
    IQVCardDesignerHost& host = CardDesignerHost();
    const std::string filter = GetUILText("FILE_FILTERS", "OBJECT_FILES", "Quorvel Objects (*.qvo)") + "|*.qvo";
    std::string folder = host.SystemField("QVO_DATADIR");
    if (folder.empty())
        folder = GetTablePath("");
    std::string file;
    if (!host.SaveObjectFileName(filter, folder, file))
        return;
    // The folder is remembered before the file is written, so it is kept even if the write fails.
    host.SetSystemField("QVO_DATADIR", std::filesystem::path(file).parent_path().string());
    WriteSelectionFile(file);
}

// ---- font row --------------------------------------------------------------------------

void TFormCardDesigner::UpdateFontRow()
{
    // Runs with each refresh, four times a second while idle, so it must not disturb a choice in
    // progress. Without a single selected text the name and size boxes are greyed and keep their
    // content.
    TQV_CardTextObject* t = OneTextObject();
    FFontNameCombo->setEnabled(t != nullptr);
    FFontSizeCombo->setEnabled(t != nullptr);
    if (!t)
        return;
    // An open list is left alone, or the entry under the user's pointer would jump back.
    if (!FFontNameCombo->view()->isVisible())
        FFontNameCombo->setCurrentIndex(FFontNameCombo->findText(U(t->FFontName)));
    // The size can also be typed, so the box is left alone while its edit line has the focus too.
    if (!FFontSizeCombo->view()->isVisible() && !FFontSizeCombo->lineEdit()->hasFocus())
        FFontSizeCombo->setCurrentText(QString::number(t->FFontSize));
    FFontColor->SetActiveGPColor(t->FFontColor);
}

void TFormCardDesigner::FontPicked()
{
    const int i = FFontNameCombo->currentIndex();
    if (TQV_CardTextObject* t = OneTextObject(); t && i >= 0) {
        t->SetEFontName(FFontNameCombo->currentText().toStdString());
        Repaint();
    }
    // Kept with or without a selected text, so the choice also serves as the setting for new
    // texts. No entry gives an empty name.
    FView->CurrentFontName = i >= 0 ? FFontNameCombo->currentText().toStdString() : std::string();
}

void TFormCardDesigner::SizePicked()
{
    const int i = FFontSizeCombo->currentIndex();
    // A missing or unreadable entry counts as 10. That value goes into the current setting, while
    // a selected text changes only when an entry was chosen.
    const int32_t size = i >= 0 ? TextToIntDef(FFontSizeCombo->itemText(i).toStdString(), 10) : 10;
    if (TQV_CardTextObject* t = OneTextObject(); t && i >= 0) {
        t->SetEFontSize(size);
        Repaint();
    }
    FView->CurrentFontSize = size;
}

void TFormCardDesigner::ColorPicked()
{
    TQV_CardTextObject* t = OneTextObject();
    if (!t)
        return;
    t->SetEFontColor(FFontColor->ActiveGPColor());
    FView->CurrentFontColor = t->FFontColor;
    t->UpdateObject();
    SetEModified(true);
    Repaint();
}

// ---- zoom, rulers, auto-scroll, status -------------------------------------------------

void TFormCardDesigner::SetZoomFactor(int32_t zoom)
{
    FView->SetZoomFactor(zoom);
    FHorzRuler->update();
    FVertRuler->update();
}

void TFormCardDesigner::ApplyZoomText()
{
    if (FFilling)
        return;
    // The current zoom is passed in as the value to fall back on. The box is then rewritten from
    // the result, so it shows the zoom really in use and not the raw input.
    const int32_t z = CardZoomFromText(FZoomCombo->currentText().toStdString(), ZoomFactor());
    SetZoomFactor(z);
    // Stops the box from answering the change of its own text or index with new signals.
    const QSignalBlocker b(FZoomCombo);
    const int i = FZoomCombo->findData(z);
    if (i >= 0)
        FZoomCombo->setCurrentIndex(i);
    else
        FZoomCombo->setEditText(U(CardZoomText(z)));
}

void TFormCardDesigner::ToggleRulerUnit()
{
    // Ruler and grid change their unit together; the grid divisor goes with it, 5 for inches and
    // 10 for centimetres.
    if (FRulerUnit == TQVUnit::qvUnitCentimeter) {
        FRulerUnit = TQVUnit::qvUnitInch;
        FView->SetGridUnit(TQVUnit::qvUnitInch);
        FView->SetGridMod(5);
    } else {
        FRulerUnit = TQVUnit::qvUnitCentimeter;
        FView->SetGridUnit(TQVUnit::qvUnitCentimeter);
        FView->SetGridMod(10);
    }
    FCorner->update();
    FHorzRuler->update();
    FVertRuler->update();
}

// Dragging out of a ruler places a help line. Press starts it, each move shows a preview position
// in the view, and release turns that into a line. The horizontal ruler makes a horizontal line,
// so its position is the card's Y; the vertical ruler uses X.
void TFormCardDesigner::RulerMouse(TCardRuler* ruler, QEvent::Type type, const QPoint& pos)
{
    const bool horz = ruler == FHorzRuler;
    auto trackTo = [&](const QPoint& p) {
        // During the drag the ruler still receives the mouse, so its position goes through screen
        // coordinates into the view. Scrolling is covered by this, because the view itself moves
        // inside the scroll area.
        const QPoint v = FView->mapFromGlobal(ruler->mapToGlobal(p));
        // A negative position stands for no line: it hides the preview while the pointer is
        // outside the view, and a release then adds nothing.
        float value = -1;
        if (FView->rect().contains(v)) {
            const TQVPointF cp = FView->GetPoint(v);
            value = horz ? cp.Y : cp.X;
            FView->setCursor(RoomCursor(horz ? 23 : 22));
        }
        if (horz)
            FView->SetHorzHelpLinePos(value);
        else
            FView->SetVertHelpLinePos(value);
        return value;
    };
    switch (type) {
    case QEvent::MouseButtonPress:
        (horz ? FTrackingHorzHelpLine : FTrackingVertHelpLine) = true;
        break;
    case QEvent::MouseMove:
        if (horz ? FTrackingHorzHelpLine : FTrackingVertHelpLine) {
            trackTo(pos);
            SetEModified(true);
        }
        break;
    case QEvent::MouseButtonRelease:
        if (horz && FTrackingHorzHelpLine) {
            if (FView->HorzHelpLinePos() >= 0)
                FView->SetHorzHelpLine(FView->HorzHelpLinePos());
            FView->SetHorzHelpLinePos(-1);
        } else if (!horz && FTrackingVertHelpLine) {
            const float v = trackTo(pos);
            if (v >= 0)
                FView->SetVertHelpLine(v);
            FView->SetVertHelpLinePos(-1);
        }
        // Both flags are cleared whichever ruler was used, so no drag can stay active after the
        // button is up.
        FTrackingHorzHelpLine = FTrackingVertHelpLine = false;
        FView->unsetCursor();
        break;
    default: break;
    }
}

// Called for drags over the view; decides whether the scroll timer has to run.
void TFormCardDesigner::ViewDragOver(const QPoint& viewPos)
{
    QScrollBar* h = FScrollBox->horizontalScrollBar();
    QScrollBar* v = FScrollBox->verticalScrollBar();
    TCardAutoScroll::TBars bars{h->isVisible(), v->isVisible(), h->value(), h->maximum(), v->value(), v->maximum()};
    // The point comes in coordinates of the view, which moves when scrolled. Taking off the scroll
    // value gives the place in the visible box: x = 950 with the bar at 400 is 550.
    const bool run =
        FAutoScroll.DragOver(viewPos.x() - h->value(), viewPos.y() - v->value(), FScrollBox->width(),
                             FScrollBox->height(), bars);
    // Starting a QTimer that already runs begins its interval again. Drag events arriving faster
    // than every 50 ms would keep it from firing, hence the test.
    if (run && !FScrollTimer.isActive())
        FScrollTimer.start();
    else if (!run)
        FScrollTimer.stop();
}

void TFormCardDesigner::ScrollTimerTick()
{
    // A DragInProgress hook, if set, replaces the test of the left button.
    const bool dragging = DragInProgress ? DragInProgress() : (QApplication::mouseButtons() & Qt::LeftButton);
    // The pointer is asked for directly, because no drag events arrive while it rests at the edge
    // and the scrolling must go on.
    const QPoint c = FScrollBox->mapFromGlobal(QCursor::pos());
    const bool inBand = FAutoScroll.InBand(c.x(), c.y(), FScrollBox->width(), FScrollBox->height());
    switch (FAutoScroll.Tick(dragging, inBand)) {
    case TCardAutoScroll::tkStopped:
    case TCardAutoScroll::tkLeft: FScrollTimer.stop(); break;
    case TCardAutoScroll::tkScroll: {
        QScrollBar* h = FScrollBox->horizontalScrollBar();
        QScrollBar* v = FScrollBox->verticalScrollBar();
        // Moves one bar by a single step, so at 50 ms per tick there are at most about 20 steps a
        // second. QScrollBar limits the value to its range, so the ends need no test here.
        switch (FAutoScroll.Kind()) {
        case ebRight: h->setValue(h->value() + h->singleStep()); break;
        case ebLeft: h->setValue(h->value() - h->singleStep()); break;
        case ebBottom: v->setValue(v->value() + v->singleStep()); break;
        case ebTop: v->setValue(v->value() - v->singleStep()); break;
        default: break;
        }
        break;
    }
    default: break;
    }
}

void TFormCardDesigner::UpdateStatus()
{
    // The first panel gets the position of the selection's box, the second its size; with nothing
    // selected both are emptied.
    const TQVRect r = FView->SelectionRect();
    if (FView->SelectionCount() == 0) {
        FStatus[0].clear();
        FStatus[1].clear();
    } else {
        const std::string& sep = UserFormatSettings().DecimalSeparator;
        FStatus[0] = CardStatusText(r.X, r.Y, sep);
        FStatus[1] = CardStatusText(r.Width, r.Height, sep);
    }
    // The view gets its change hook before the panels are built, so a missing panel is simply
    // skipped.
    if (auto* p = findChild<TStatusPanel*>(QStringLiteral("StatusPanel1")))
        p->SetText(FStatus[0]);
    if (auto* p = findChild<TStatusPanel*>(QStringLiteral("StatusPanel2")))
        p->SetText(FStatus[1]);
}

void TFormCardDesigner::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    FView->FitSize();
}

void TFormCardDesigner::UpdateFormUIL()
{
    setWindowTitle(U(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    static TNamedImageList list;
    TranslateDesignerActions(list, FActions);
    FView->update();
}

void TFormCardDesigner::UpdateFormColors()
{
    const QColor c = TableDesignerMainForm().FormColor();
    QPalette pal = palette();
    // Only the window colour changes. The rulers and the corner box fill themselves with that
    // palette entry, which child widgets take over from the window.
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
}

// ---- the format dialog's preview -----------------------------------------------------

TRenderProc TFormCardDesigner::GetRenderProc(const std::string& id)
{
    // An unknown id gives an empty function, which the caller has to test before calling.
    if (!sameNoCase(id, "CARD_FORMAT_PREVIEW"))
        return {};
    // Reads the dialog's values at each call, so the preview follows the typing. The function
    // captures this window and must not be called after the window is gone.
    return [this](IQVCanvas& canvas, const TQVRect& area) {
        if (const TGenericDataSet* values = CardFormatDialogValues())
            CardFormatRenderProc(*values, canvas, area);
    };
}

// Draws the sheet with all its card frames, scaled to fit the area and centred in it. All lengths
// are converted to millimetres first.
void TFormCardDesigner::CardFormatRenderProc(const TGenericDataSet& d, IQVCanvas& cvs, const TQVRect& area)
{
    if (!GetGraphicsFactory())
        return;
    const float pw = LengthTextToMM(d.GetField("PAGE_WIDTH")), ph = LengthTextToMM(d.GetField("PAGE_HEIGHT"));
    const float cw = LengthTextToMM(d.GetField("CARD_WIDTH")), ch = LengthTextToMM(d.GetField("CARD_HEIGHT"));
    const float ml = LengthTextToMM(d.GetField("CARD_MARGIN_LEFT")), mt = LengthTextToMM(d.GetField("CARD_MARGIN_TOP"));
    const float cs = LengthTextToMM(d.GetField("CARD_COLSEP")), rs = LengthTextToMM(d.GetField("CARD_ROWSEP"));
    // A count typed into the dialog is drawn only as far as the sheet holds it.
    const int32_t cols = CardGridCount(TextToInt(d.GetField("CARD_COLCOUNT")), pw, ml, cw, cs);
    const int32_t rows = CardGridCount(TextToInt(d.GetField("CARD_ROWCOUNT")), ph, mt, ch, rs);
    // A canvas that reports no resolution is taken as 96 dpi, which also keeps the divisions below
    // off zero.
    const float dpiX = cvs.GetDpiX() > 0 ? cvs.GetDpiX() : 96, dpiY = cvs.GetDpiY() > 0 ? cvs.GetDpiY() : 96;
    // The area less 10 pixels, in millimetres: a right edge of 394 at 96 dpi gives 384 / 96 * 25.4
    // = 101.6.
    const float aw = float(area.Right() - 10) / dpiX * 25.4f, ah = float(area.Bottom() - 10) / dpiY * 25.4f;
    // The smaller ratio makes the whole sheet fit: 210 by 297 in 101.6 by 101.6 gives about 0.342,
    // from the height. A sheet without a size would divide by zero and is drawn at scale 1.
    const float s = pw > 0 && ph > 0 ? std::min(aw / pw, ah / ph) : 1.0f;
    const uint32_t st = cvs.Save();
    cvs.SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    cvs.ScaleTransform(s, s);
    // The shift is applied inside the scale, so the free space is divided by s first. In the same
    // example the width becomes 297, and (297 - 210) / 2 = 43.5 mm centres the sheet, while the
    // height leaves 0.
    cvs.TranslateTransform((aw / s - pw) / 2, (ah / s - ph) / 2);
    IQVGraphicsFactoryPtr gf = GetGraphicsFactory();
    // The grey sheet lies 5 mm to the right and below; drawn first, it is covered by the white one
    // except for a shadow at two edges.
    cvs.FillRectangle(gf->CreateSolidBrush(0xFF808080), 5.0f, 5.0f, pw, ph);
    cvs.FillRectangle(gf->CreateSolidBrush(0xFFFFFFFF), 0.0f, 0.0f, pw, ph);
    cvs.DrawRectangle(gf->CreatePen(0xFF000000, 1), 0.0f, 0.0f, pw, ph);
    IQVPenPtr cardPen = gf->CreatePen(0x80000000, 1);
    // Each frame is offset by the margin plus the cards and gaps before it: with a width of 85, a
    // gap of 10 and a margin of 15, column 2 starts at 170 + 15 + 20 = 205.
    for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < rows; ++r)
            cvs.DrawRectangle(cardPen, c * cw + ml + c * cs, r * ch + mt + r * rs, cw, ch);
    cvs.Restore(st);
}

// ---- registration --------------------------------------------------------------------

namespace {

// Looks a layout up by name at each call and keeps no pointer to it, so layouts may be added or
// removed between calls.
class TCardLayoutSource : public IQVCardLayoutSource {
public:
    // For an unknown name the result is false and w and h stay untouched.
    bool FindCardLayout(const std::string& name, double& w, double& h) override
    {
        TQV_CardLayouts* layouts = CardDesignerHost().Layouts();
        TQV_CardLayout* l = layouts ? layouts->FindItemByName(name) : nullptr;
        if (!l)
            return false;
        w = l->CardWidth();
        h = l->CardHeight();
        return true;
    }
    void DrawCardLayout(const std::string& name, IQVCanvas& canvas) override
    {
        TQV_CardLayouts* layouts = CardDesignerHost().Layouts();
        TQV_CardLayout* l = layouts ? layouts->FindItemByName(name) : nullptr;
        if (!l || !l->CardCanvas())
            return;
        // The canvas draws through a shared pointer; this one does not own.
        IQVCanvasPtr shared(&canvas, [](IQVCanvas*) {});
        // The root rectangle is set to the layout's card size before drawing, as LoadIntoEditCopy
        // does for the edit copy.
        l->CardCanvas()->FRect.Width = l->CardWidth();
        l->CardCanvas()->FRect.Height = l->CardHeight();
        // The caller's world already gives millimetres; the card sets its page unit to
        // millimetres as well, which would scale it once more: the world takes that back.
        const uint32_t st = canvas.Save();
        // Measures how many device pixels one world unit covers. The difference of two transformed
        // points cancels any shift, and hypot gives the right length under a rotation too.
        auto unitLength = [&canvas] {
            TQVPointF p[2] = {{0, 0}, {1, 0}};
            canvas.TransformPoints(TQVCoordinateSpace::qvCsDevice, TQVCoordinateSpace::qvCsWorld, p);
            return std::hypot(p[1].X - p[0].X, p[1].Y - p[0].Y);
        };
        const float before = unitLength();
        canvas.SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
        const float after = unitLength();
        if (before > 0 && after > 0) {
            IQVMatrixPtr m = GetGraphicsFactory()->CreateMatrix();
            // If a unit covered 3.78 pixels before and 14.29 after the change of page unit, the
            // factor 3.78 / 14.29, about 0.265, brings it back to 3.78.
            m->Scale(before / after, before / after);
            m->Multiply(canvas.GetTransform()); // the caller's world first, then the scale
            canvas.SetTransform(m);
        }
        l->CardCanvas()->DrawGPObject(shared, 0, 0, false);
        // Gives the caller back its own page unit and world transform.
        canvas.Restore(st);
    }
    void EditCardLayout(const std::string& name) override
    {
        TQV_CardLayouts* layouts = CardDesignerHost().Layouts();
        TQV_CardLayout* l = layouts ? layouts->FindItemByName(name) : nullptr;
        if (!l)
            return;
        TFormCardDesigner& d = TFormCardDesigner::Instance();
        // May first ask about unsaved edits of another layout. If the user cancels there, the
        // window still opens, with the earlier layout in it.
        d.SetCardLayout(l);
        // Shown over the modal settings dialog, it still takes input.
        d.setWindowModality(Qt::ApplicationModal);
        // Shown only after the modality is set, because Qt applies a changed modality when a
        // window is next shown.
        d.show();
        d.raise();
        d.activateWindow();
    }
};

} // namespace

void RegisterCardDesigner()
{
    // Static, because the program keeps the bare pointer set on the next line.
    static TCardLayoutSource source;
    CardLayoutSource() = &source;
    // With create false this only reports an existing window, or null, so asking does not build
    // one.
    CardDesignerWindowMaker() = [](bool create) -> QWidget* {
        return create ? &TFormCardDesigner::Instance() : TFormCardDesigner::Existing();
    };
}

} // namespace qv
