/*
 * Builds a live room pane for GoogleTest cases and lets them drive it by action name. Each test
 * gets new instances of the room world, the recording main form, the recording dialogs and the
 * pane; requests the pane makes of the form or dialogs land in lists and counters there, and
 * answers come from fields the test sets beforehand. Commands go through real widgets: action
 * states are refreshed, then a tool bar button is clicked or a context menu entry triggered. Menu
 * commands that act on an object need a ContextClick first, and objects are added through the
 * helpers so that the view is refitted.
 */
#pragma once
// A room pane as the main window makes it: the real TTableView with its bars and
// menus from the shipped "menus.xml", over a room of the event, with a main window
// and print/label dialogs that record what the pane asks and answer from fields.

#include "roomview/roomcommands.h"
#include "roomview/tableview.h"
#include "viewfixture.h"

#include "core/uil.h"
#include "model/decor.h"
#include "model/helplines.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/pictures.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/menus.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"

#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::testing {

// Holds plain pointers to the registered views and owns none of them. The answer fields are read
// at the moment of each call, so a test can change them between two commands.
class TPaneMainForm : public TRecordingMainForm {
public:
    void AddTableView(IQVTableView* v) override { Views.push_back(v); }
    void RemoveTableView(IQVTableView* v) override { std::erase(Views, v); }
    TViewmode CurrentRoomViewMode() override { return Mode; }
    QAction* ZoomAction() override { return Zoom; }
    double GetSeatScaleFactor() override { return SeatScale; }
    void UpdateRoomLists() override { ++RoomListUpdates; }
    bool IsPrinting() override { return Printing; }
    void SetPrinting(bool on) override
    {
        // Both the current state and the history are kept: after a run that sets and clears the
        // flag, Printing is false again but PrintingCalls still reads true, false.
        Printing = on;
        PrintingCalls.push_back(on);
    }
    bool SaveFileDialog(const std::string& filter, const std::string& ext, const std::string& dir,
                        std::string& fileName) override
    {
        // One joined entry per request: filter "F", extension "pdf" and folder "D" give "F;pdf;D".
        // An empty SaveAnswer plays Cancel, though fileName is overwritten with the empty text
        // even then.
        SaveDialogs.push_back(filter + ";" + ext + ";" + dir);
        fileName = SaveAnswer;
        return !SaveAnswer.empty();
    }
    bool ShowDynamicPrompt(const std::string& formId, TGenericDataSet& data) override
    {
        Prompts.push_back(formId);
        // Without a handler the prompt counts as cancelled, so a test that expects a command to go
        // through must set OnPrompt first.
        return OnPrompt ? OnPrompt(formId, data) : false;
    }
    void SetSystemField(const std::string& name, const std::string& value) override { SystemFields[name] = value; }
    void ShowException(const std::string& text) override { Exceptions.push_back(text); }

    std::vector<IQVTableView*> Views;
    TViewmode Mode = vmRoomDesigner;
    QAction* Zoom = nullptr;
    double SeatScale = 1.0;
    int RoomListUpdates = 0;
    bool Printing = false;
    std::vector<bool> PrintingCalls;
    std::vector<std::string> SaveDialogs;
    std::string SaveAnswer;
    std::vector<std::string> Prompts;
    // Fills the data set as the user would and answers OK (true) or Cancel.
    std::function<bool(const std::string&, TGenericDataSet&)> OnPrompt;
    // Keeps just the last value written under a name; earlier writes are lost.
    std::map<std::string, std::string> SystemFields;
    std::vector<std::string> Exceptions;
};

class TRecordingPaneDialogs : public IQVRoomPaneDialogs {
public:
    // Registers itself for the pane's dialog requests. The destructor sets the registration to
    // null instead of restoring an earlier one, so two of these must not overlap in lifetime.
    TRecordingPaneDialogs() { SetRoomPaneDialogs(this); }
    ~TRecordingPaneDialogs() override { SetRoomPaneDialogs(nullptr); }
    void PrintRoom(TQV_ViewControl&) override
    {
        // The flag is sampled during the call, which shows whether printing was already switched
        // on when the dialog was asked. The entry is added before the throw, so a failing print is
        // recorded too.
        Calls.push_back(std::string("print:") + (RoomViewMainForm().IsPrinting() ? "flag" : "noflag"));
        if (Throw)
            throw std::runtime_error("printer gone");
    }
    void SavePDF(TQV_ViewControl&) override
    {
        Calls.push_back(std::string("pdf:") + (RoomViewMainForm().IsPrinting() ? "flag" : "noflag"));
    }
    bool EditLabel(TQV_LabelObject&) override
    {
        Calls.push_back("label");
        return LabelOk;
    }
    std::vector<std::string> Calls;
    bool Throw = false;
    bool LabelOk = true;
};

// The pane in the room designer at zoom 100 with the event's room bound.
class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTableElements();
        RegisterShapeElements();
        RegisterPictureElements();
        RegisterGroupElements();
        RegisterLabelElements();
        RegisterDecorElements();
        // The drawing objects are shared beyond one test, so they are created just when GridPen is
        // still unset.
        if (!GridPen)
            InitDrawingObjects();
        W.room->FRect = TQVRect::Create(0, 0, 0, 0);
        W.room->SetObjectName("Hall A");
        SetUILanguage("en");
        Pane = std::make_unique<TTableView>();
        Pane->resize(1000, 700);
        W.room->SetView(Pane.get());
        Pane->show();
        QTest::qWait(1);
        // Borrowed from the pane: it must not be used once TearDown has reset Pane.
        View = Pane->FQVView;
    }
    void TearDown() override
    {
        // The pane goes first, while the room, main form and dialogs it works with are still
        // alive, and the colour picker is freed after it.
        Pane.reset();
        FreeColorPickerForm();
    }

    TQV_Table* AddRoundTable(int32_t n, int32_t x, int32_t y)
    {
        std::unique_ptr<TQV_Table> t = TableFactory().CreateRoundTable(n, 180, "rctable2", false);
        t->MoveAbsolute(x, y);
        // The room takes ownership here and t is empty afterwards, so the rest works through the
        // raw pointer, which is valid as long as the room keeps the table.
        auto* raw = static_cast<TQV_Table*>(W.room->AddChild(std::move(t)));
        std::vector<TQV_Seat*> seats(raw->FSeats.begin(), raw->FSeats.end());
        // The seats are registered with the seating as well as being part of the table. Centre
        // points and view size are recalculated last, once the table is in place.
        W.seating->AddSeatList(seats);
        W.room->CalcCenterPoints();
        View->FitSize();
        return raw;
    }
    TQV_ShapeObject* AddRect(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        TQV_Object* o = W.room->AddChild(
            TQV_ShapeObject::CreateShapeNew(shdtRect, x, y, w, h, 0xFF000000, 0xFFC0E0FF, 1.0f));
        View->FitSize();
        return static_cast<TQV_ShapeObject*>(o);
    }

    // The button a tool bar built for the action, else the context menu entry.
    QToolButton* Button(const std::string& name) const
    {
        // Several buttons may carry the same name, so the first one with an action whose parent is
        // shown within the pane wins. Testing the parent rather than the button skips hidden bars.
        for (auto* b : Pane->findChildren<QToolButton*>(QString::fromStdString(name)))
            // A button beyond the bar's end sits in its extension menu, still at hand.
            if (b->defaultAction() && b->parentWidget()->isVisibleTo(Pane.get()))
                return b;
        return nullptr;
    }
    QVMenuItem* MenuEntry(QMenu* menu, const std::string& name) const
    {
        for (QAction* a : menu->actions())
            if (auto* item = dynamic_cast<QVMenuItem*>(a))
                if (item->Action() && item->Action()->objectName().toStdString() == name)
                    return item;
        return nullptr;
    }
    // Runs the command as the user would: its tool bar button, else the entry of
    // the current context menu. Answers false when it was disabled or not offered.
    bool Run(const std::string& name)
    {
        // Brings the enabled states up to date before they are read. A disabled tool bar button
        // ends the run with false; the context menu is tried just when no button was found.
        Pane->UpdateActions();
        if (QToolButton* b = Button(name)) {
            if (!b->isEnabled())
                return false;
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
        QMenu* menu = Pane->CurrentPopup();
        Pane->PreparePopup(menu);
        QVMenuItem* item = MenuEntry(menu, name);
        // Records a test failure but does not stop, hence the null check below. A command that is
        // offered but disabled or hidden returns false without failing the test.
        EXPECT_NE(item, nullptr) << name << " is in no tool bar or context menu";
        if (!item || !item->isEnabled() || !item->isVisible())
            return false;
        item->trigger();
        return true;
    }
    bool Enabled(const std::string& name)
    {
        Pane->UpdateActions();
        QAction* a = Pane->FindAction(name);
        // An unknown name counts as disabled, whereas Checked needs a name that FindAction knows
        // because it uses the result directly.
        return a && a->isEnabled();
    }
    bool Checked(const std::string& name)
    {
        Pane->UpdateActions();
        return Pane->FindAction(name)->isChecked();
    }
    // A context click on an object: it becomes the context menu's object.
    void ContextClick(TQV_Object* obj)
    {
        const TQVRect r = View->ViewToScreen(obj->GetObjectWorldRect());
        // Aims at the middle of the object's screen rectangle: X 100 with Width 50 gives 125. An
        // object lying on top at that point would be hit instead.
        const QPoint p(r.X + r.Width / 2, r.Y + r.Height / 2);
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, View->mapToGlobal(p));
        QApplication::sendEvent(View, &e);
        QApplication::processEvents();
        // Closes whichever menu the click opened so that it does not stay over the pane during the
        // next steps.
        for (QMenu* m : {Pane->GuestMode_PopupMenu, Pane->DesignMode_PopupMenu})
            m->hide();
    }
    std::string Screenshot(const std::string& name)
    {
        // Falls back to the current directory when the variable is unset. The path is returned
        // whether or not saving succeeded.
        const char* dir = std::getenv("QV_BINARY_DIR");
        const std::string file = std::string(dir ? dir : ".") + "/" + name;
        Pane->grab().save(QString::fromStdString(file));
        return file;
    }
    // A running total that includes calls made during set-up, so compare the values before and
    // after a command.
    int ModifiedCount() const { return int(W.host.FModifiedCalls.size()); }

    // Members are destroyed in reverse order, so Pane has to stay below the world, form and
    // dialogs it uses.
    SeaterWorld W;
    TPaneMainForm Main;
    TRecordingPaneDialogs Dialogs;
    std::unique_ptr<TTableView> Pane;
    TQV_ViewControl* View = nullptr;
};

} // namespace qv::testing
