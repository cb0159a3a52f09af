// The frame's element handling, tabs, refreshes, handlers and the folder field,
// on small templates given as text.

#include "forms/ui/dynframe.h"

#include "core/uil.h"
#include "fakemainform.h"
#include "ui/controls/panels.h"
#include "ui/gdiplus.h"
#include "core/widgets/msgdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A field kind nobody makes yet, standing in for the list and grid kinds: it
// records what the frame asks of it.
struct Calls {
    std::vector<std::string> log;
};
// One log serves all recording fields, so calls to different fields appear in the order they were
// made. It lives for the whole process, and SetUp empties it before each test.
Calls& Log()
{
    static Calls c;
    return c;
}

class TRecordingField : public TFormField {
public:
    // A column is given the grid that made it; a field made by the registered factory has none.
    TRecordingField(const TFieldCreateParams& p, TFormField* grid = nullptr)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FGrid(grid)
    {
    }
    // The position is ignored because the tests of this field look at calls and values, not at its
    // place.
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint) override
    {
        FControl = new QLineEdit(parent);
        FControl->setObjectName(QString::fromStdString(fid));
        return {fwidth, 20};
    }
    QWidget* Control() const override { return FControl; }
    // The value comes from FValue and not from the line edit, so it works for a column whose
    // control was never made.
    std::string GetData() const override { return FValue; }
    void SetData(const std::string& v) override
    {
        FValue = v;
        Log().log.push_back("set " + fid + "=" + v);
    }
    void UpdateOptions() override { Log().log.push_back("options " + fid); }
    // Only the first property is logged, which is enough for tests that pass one.
    void SetFieldProperties(const std::vector<std::string>& p) override
    {
        Log().log.push_back("props " + fid + " " + (p.empty() ? "" : p[0]));
    }
    // Returning true tells the frame that the value changed; the frame then counts as modified.
    bool RefreshFromDependents() override
    {
        Log().log.push_back("refresh " + fid);
        return true;
    }
    // A field that is not a grid answers null, and so takes no columns. A grid owns its columns,
    // and the pointer returned is valid as long as the grid is.
    TFormField* AddGridColumn(const std::string& id, const std::vector<std::string>& attribs) override
    {
        if (FType != fftGrid)
            return nullptr;
        // The column gets the same frame as its grid, and the grid itself as its owner, which
        // GridOwner returns.
        FColumns.push_back(std::make_unique<TRecordingField>(
            TFieldCreateParams{static_cast<TdynamicFrame*>(&FHost), id, fftText, 0, 0, "", attribs}, this));
        return FColumns.back().get();
    }
    TFormField* GridOwner() const override { return FGrid; }

    // Becomes null by itself when the parent widget deletes the control.
    QPointer<QLineEdit> FControl;
    std::string FValue;
    TFormField* FGrid;
    std::vector<std::unique_ptr<TRecordingField>> FColumns;
};

class FrameBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_framebuild_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
        // Grids and relation grids are made as recording fields here, so the tests see what the
        // frame asks of them.
        for (TFormFieldType t : {fftRelationGrid, fftGrid})
            RegisterFormFieldKind(t, [](const TFieldCreateParams& p) { return std::make_unique<TRecordingField>(p); });
    }
    // Gives the test an empty log and a new frame. The data set is left alone, so a test that
    // calls this again keeps its values.
    void SetUp() override
    {
        Log().log.clear();
        frame = std::make_unique<TdynamicFrame>();
    }
    // Wraps the body in a form with margins of 8 pixels, which the position checks count on, and
    // binds the data after the build. The name T.xml is what error messages quote.
    void Build(const std::string& body)
    {
        frame->LoadFormText("<form left-margin=\"8\" top-margin=\"8\" right-margin=\"8\" bottom-margin=\"8\">" + body +
                                "</form>",
                            "T.xml");
        frame->BuildForm();
        frame->FitSize();
        frame->SetDataSet(&data);
    }
    static fs::path BuildDir()
    {
        const char* dir = std::getenv("QV_BINARY_DIR");
        return dir ? fs::path(dir) : fs::current_path();
    }
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> texts;
        for (QLabel* l : frame->findChildren<QLabel*>())
            texts.push_back(l->text().toStdString());
        return texts;
    }

    // The frame is declared last and so destroyed first, while the main form and the data set
    // still exist.
    test::TFakeMainForm mf;
    TGenericDataSet data;
    std::unique_ptr<TdynamicFrame> frame;
};

// Two pages with one field each, A on the first and B on the second, so that a tab index and a
// page id can be checked against each other.
const char* kTwoPages = R"(<page id="ONE" description="One"><FIELD id="A" description="A" label-width="40" width="100"/></page>
<page id="TWO" description="Two"><FIELD id="B" description="B" label-width="40" width="100"/></page>)";

// Refreshes reach page fields ignoring case, properties only with the exact id;
// comma-id fields follow only the ids they list.
TEST_F(FrameBuild, RefreshesOptionsPropertiesAndCommaIds)
{
    data.SetField("NAME", "n1");
    Build(R"(<FIELD id="X,Y" description="xy" width="50"/>
<page id="P" description="P">
  <FIELD id="NAME" type="RELATIONGRID" description="n" width="50"/>
  <FIELD id="FIRST,LAST" type="RELATIONGRID" description="c" width="50"/>
</page>)");
    // Binding the data has already logged its own calls; only those made from here on matter.
    Log().log.clear();
    // Changing the local data does not touch the field by itself; updatefield carries the value
    // over, as the log shows next.
    frame->localdata()->SetField("NAME", "n2");
    frame->updatefield("name", true);
    EXPECT_EQ(Log().log, std::vector<std::string>{"set NAME=n2"});
    // Showing a value that the local data already holds is not an edit.
    EXPECT_FALSE(frame->IsModified());

    Log().log.clear();
    frame->UpdateFieldOptions("name");
    frame->SetFormFieldProperties("name", {"max=5"});
    frame->SetFormFieldProperties("NAME", {"max=6"});
    // Three calls leave two lines: the options found NAME in spite of the case, while the
    // properties sent to "name" went nowhere.
    EXPECT_EQ(Log().log, (std::vector<std::string>{"options NAME", "props NAME max=6"}));

    Log().log.clear();
    frame->updatefield("OTHER", true);
    EXPECT_TRUE(Log().log.empty());
    EXPECT_FALSE(frame->IsModified());
    // FIRST,LAST lists this id, so it is asked to refresh. Its answer of true marks the form as
    // modified, unlike the plain refresh of NAME above.
    frame->updatefield("LAST", true);
    EXPECT_EQ(Log().log, std::vector<std::string>{"refresh FIRST,LAST"});
    EXPECT_TRUE(frame->IsModified());

    // A form-level comma-id field is emptied by one of its ids.
    frame->SetDataSet(&data);
    auto* xy = frame->findChild<QLineEdit*>("X,Y");
    ASSERT_NE(xy, nullptr);
    xy->setText("both");
    // Typing into the field may have marked the form, so the mark is cleared and what follows can
    // come only from the refresh.
    frame->SetModified(false);
    frame->updatefield("y", true);
    EXPECT_EQ(xy->text(), "");
    EXPECT_TRUE(frame->IsModified());
}

TEST_F(FrameBuild, ColumnsBelongToTheCurrentGrid)
{
    data.SetField("C1", "one");
    data.SetField("C2", "two");
    Build(R"(<FIELD id="T" description="t" width="50"/><COLUMN id="LOST"/>
<FIELD id="G" type="GRID" description="g" width="50"/><COLUMN id="C1"/><COLUMN id="C2"/>)");
    // The column stands before any grid, after a plain text field, so it belongs to nothing and
    // the frame does not know it.
    EXPECT_EQ(frame->GetField("LOST"), nullptr);
    auto* grid = dynamic_cast<TRecordingField*>(frame->GetField("G"));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->FColumns.size(), 2u);  // the second column went to the grid, not into the first
    // The frame finds a column by its id as if it were a field of its own, though the grid owns
    // it.
    EXPECT_EQ(frame->GetField("C2"), grid->FColumns[1].get());
    EXPECT_EQ(grid->FColumns[1]->GetData(), "two");  // binding fills columns
}

TEST_F(FrameBuild, TabsShowEnableAndRefuseInactivePages)
{
    Build(kTwoPages);
    TFlatPageControl* pc = frame->PageControl();
    frame->resize(400, 200);
    frame->show();
    frame->ShowTab("two", false);
    EXPECT_FALSE(pc->isTabVisible(1));
    frame->ShowTab("two", true);
    // An id that no page has is ignored: the second tab stays visible.
    frame->ShowTab("NONE", false);
    EXPECT_TRUE(pc->isTabVisible(1));

    frame->EnableTab("TWO", false);
    EXPECT_FALSE(pc->isTabEnabled(1));
    // The click lands in the middle of the disabled tab and must not switch to it.
    QTest::mouseClick(pc->tabBar(), Qt::LeftButton, {}, pc->tabBar()->tabRect(1).center());
    EXPECT_EQ(pc->currentIndex(), 0);
    QApplication::processEvents();
    // The active tab takes the page colour, the other one a lighter shade.
    const QImage img = pc->tabBar()->grab().toImage();
    const QRect r0 = pc->tabBar()->tabRect(0), r1 = pc->tabBar()->tabRect(1);
    // Both samples lie 4 pixels in from the left and 3 above the bottom edge of the tab, to hit
    // its background and not the caption.
    const QColor active = img.pixelColor(r0.left() + 4, r0.bottom() - 3);
    const QColor other = img.pixelColor(r1.left() + 4, r1.bottom() - 3);
    EXPECT_GT(other.lightness(), active.lightness());
    frame->grab().save(QString::fromStdString((BuildDir() / "forms_tabs_inactive.png").string()));

    frame->EnableTab("TWO", true);
    QTest::mouseClick(pc->tabBar(), Qt::LeftButton, {}, pc->tabBar()->tabRect(1).center());
    EXPECT_EQ(pc->currentIndex(), 1);
}

TEST_F(FrameBuild, TabStyleAndRows)
{
    struct Case {
        const char* attrs;
        bool scrollButtons;
    } cases[] = {{"", true}, {" multiline-tabs=\"true\"", false}};
    // The same frame is loaded twice, so the second build must replace the tabs and settings of
    // the first. Tabs in several rows need no scroll buttons, a single row does.
    for (const Case& c : cases) {
        frame->LoadFormText(std::string("<form tab-style=\"flat-buttons\"") + c.attrs + ">" + kTwoPages + "</form>", "T.xml");
        frame->BuildForm();
        EXPECT_EQ(frame->PageControl()->usesScrollButtons(), c.scrollButtons) << c.attrs;
        EXPECT_TRUE(frame->PageControl()->tabBar()->styleSheet().contains("border: none")) << c.attrs;
    }
}

TEST_F(FrameBuild, WheelOverThePageScrollsItsBox)
{
    std::string tall = "<page id=\"P\" description=\"P\">";
    // Forty rows are far taller than the window of 200 pixels, so the page has something to
    // scroll.
    for (int i = 0; i < 40; ++i)
        tall += "<FIELD id=\"F" + std::to_string(i) + "\" description=\"F\" label-width=\"40\" width=\"100\"/><br/>";
    Build(tall + "</page>");
    frame->resize(300, 200);
    frame->show();
    QApplication::processEvents();
    // The tab holds a scroll area, and the fields sit on the panel inside it. The event goes to
    // that panel, as it would under the mouse.
    auto* box = qobject_cast<QScrollArea*>(frame->PageControl()->widget(0));
    ASSERT_NE(box, nullptr);
    QWidget* panel = box->widget();
    // One notch of a wheel is 120 units; the negative sign turns it towards the user, so the page
    // moves down.
    QWheelEvent down(QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel, &down);
    // The distance is worked out from the system's own setting: with 3 lines to a notch and a step
    // of 20 it would be 60 pixels.
    EXPECT_EQ(box->verticalScrollBar()->value(), QApplication::wheelScrollLines() * box->verticalScrollBar()->singleStep());
}

TEST_F(FrameBuild, ImagesAndLabels)
{
    // Images come from the images folder of a scratch installation.
    const fs::path inst = BuildDir() / "forms_images_install";
    fs::create_directories(inst / "images");
    // The width of 30 is what the next field has to be shifted by.
    QImage red(30, 12, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((inst / "images" / "logo.png").string())));
    const char* before = std::getenv("QV_DATA_DIR");
    // A copy is needed, because setenv may invalidate the pointer from getenv.
    const std::string saved = before ? before : "";
    setenv("QV_DATA_DIR", inst.string().c_str(), 1);

    Build(R"(<LABEL desc="First"/><LABEL desc="Second"/><IMAGE name="logo.png"/><FIELD id="A" description="A" width="50"/>)");
    auto* a = frame->findChild<QLineEdit*>("A");
    ASSERT_NE(a, nullptr);
    // The left margin of 8 plus the image; the two labels take no room in the row, though they
    // come first in the template.
    EXPECT_EQ(a->x(), 8 + 30);  // after the image
    QLabel* first = nullptr;
    QLabel* second = nullptr;
    for (QLabel* l : frame->findChildren<QLabel*>()) {
        if (l->text() == "First")
            first = l;
        if (l->text() == "Second")
            second = l;
    }
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->pos(), QPoint(0, 0));
    // Labels line up from the panel's corner, each starting where the one before ends, outside the
    // margins.
    EXPECT_EQ(second->pos(), QPoint(first->width(), 0));
    frame->BuildForm();  // labels go with the rebuild
    const std::vector<std::string> labels = Labels();
    // A rebuild that kept the old labels would leave two with this text.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "First"), 1);

    // A missing image is an empty item; a path is refused with the file and line.
    Build(R"(<IMAGE name="none.png"/><FIELD id="A" description="A" width="50"/>)");
    // With no image the field starts right at the margin.
    EXPECT_EQ(frame->findChild<QLineEdit*>("A")->x(), 8);
    for (const char* bad : {R"(<IMAGE name="../logo.png"/>)", R"(<page id="P" bkgimage="/etc/x.png"/>)",
                            R"(<IMAGE name="sub/logo.png"/>)"}) {
        frame->LoadFormText(std::string("<form>\n<FIELD id=\"Z\" description=\"z\"/>") + bad + "</form>", "T.xml");
        try {
            frame->BuildForm();
            // Reached only if the build did not throw, so a path that is accepted shows up as a
            // failure.
            ADD_FAILURE() << bad;
        } catch (const EFormError& e) {
            EXPECT_NE(std::string(e.what()).find("T.xml: line 2"), std::string::npos) << e.what();
        }
        // Z stands before the bad element and was read first, yet it must be gone after the error.
        EXPECT_EQ(frame->GetField("Z"), nullptr) << bad;  // nothing half-built
    }
    if (before)
        setenv("QV_DATA_DIR", saved.c_str(), 1);
    else
        unsetenv("QV_DATA_DIR");
}

// A handler that frees the frame or rebuilds it does so after it has returned.
TEST_F(FrameBuild, FreeAskedForByAButtonWaits)
{
    Build(R"(<FIELD id="CLOSE_IT" type="BUTTON" description="Close" width="80"/>)");
    QAction close;
    close.setObjectName("CLOSE_IT");
    // The frame is to delete itself through Release, so the smart pointer has to give it up or it
    // would be deleted twice.
    TdynamicFrame* raw = frame.release();
    // Turns null once the frame is destroyed, which shows the moment without touching freed
    // memory.
    QPointer<TdynamicFrame> guard = raw;
    QObject::connect(&close, &QAction::triggered, [raw] { raw->Release(); });
    // The action has the same name as the button's id, and the rebuild that follows joins the two.
    raw->SetCustomActions({&close});
    raw->BuildForm();
    auto* button = raw->findChild<QPushButton*>("CLOSE_IT");
    ASSERT_NE(button, nullptr);
    button->click();
    // The click has returned and the frame is still there: its button was running the handler, so
    // deleting it at once would have pulled the button from under its own call.
    EXPECT_FALSE(guard.isNull());
    // Deferred deletions wait for an event loop, which the test does not run, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(FrameBuild, InvalidAddressWarnsWhenLeftForAnotherControl)
{
    Build(R"(<FIELD id="MAIL" description="Mail" width="150" validate="email-address"/><FIELD id="OTHER" description="Other" width="50"/>)");
    std::vector<std::string> warned;
    // Takes the place of the message box, which would stop the test, and keeps the message id with
    // its argument.
    frame->Warn = [&](const std::string& id, const std::string& arg) { warned.push_back(id + ":" + arg); };
    frame->show();
    frame->activateWindow();
    // Focus moves between controls only in an active window; without it the field would never be
    // left.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    auto* mail = frame->findChild<QLineEdit*>("MAIL");
    auto* other = frame->findChild<QLineEdit*>("OTHER");
    mail->setFocus();
    mail->setText("nobody");
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(warned, std::vector<std::string>{"INVALID_EMAILADDRESS:nobody"});
    // The mark of a wrong address is a style sheet on the edit, so an empty one means no mark.
    EXPECT_FALSE(mail->styleSheet().isEmpty());

    // Return in the field is no leaving; a valid address clears the mark.
    warned.clear();
    mail->setFocus();
    mail->setText("a@b.org");
    QTest::keyClick(mail, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(warned.empty());
    EXPECT_TRUE(mail->styleSheet().isEmpty());
}

// The drawing procedure writes into this object through its pointer, so the object must outlive
// every procedure it hands out. Other ids get an empty procedure.
struct FakeRenderer : IQVFormRenderProvider {
    TRenderProc GetRenderProc(const std::string& id) override
    {
        if (id != "AREA")
            return {};
        return [this](IQVCanvas&, const TQVRect& r) { drawn = r.Width; };
    }
    int drawn = 0;
};

TEST_F(FrameBuild, RenderProcsComeFromTheHost)
{
    // Without a host the result is empty, and so it is for an id the host does not know; a caller
    // has to test it before calling.
    EXPECT_FALSE(frame->GetRenderProc("AREA"));
    FakeRenderer host;
    frame->SetOnGetRenderProc(&host);
    EXPECT_FALSE(frame->GetRenderProc("OTHER"));
    TRenderProc proc = frame->GetRenderProc("AREA");
    ASSERT_TRUE(proc);
    QImage img(50, 20, QImage::Format_ARGB32);
    QPainter painter(&img);
    proc(*CreateCanvasOnPainter(painter), TQVRect::Create(0, 0, 42, 10));
    // The width of the rectangle passed in arrives at the host, which proves that its own
    // procedure was called.
    EXPECT_EQ(host.drawn, 42);
}

TEST_F(FrameBuild, DisablingApplyAndRevert)
{
    data.SetField("A", "old");
    Build(kTwoPages);
    int applied = 0, reverted = 0;
    frame->OnApplyData = [&] { ++applied; };
    frame->OnRevertData = [&] { ++reverted; };
    auto* a = frame->findChild<QLineEdit*>("A");
    // Nothing has been edited yet, so there is nothing to apply.
    EXPECT_FALSE(frame->FindAction("APPLYBUTTON_D")->isEnabled());
    a->setText("new");
    // The two literals join into "applybutton_d", which finds the action in spite of the case.
    frame->FindAction("apply" "button_d")->trigger();
    EXPECT_EQ(data.GetField("A"), "new");
    // Applying through this action also locks the form, so a further edit needs SetFormEnabled
    // first.
    EXPECT_FALSE(frame->GetFormEnabled());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(frame->FindAction("CANCELBUTTON_D")->isEnabled());  // only while the form takes input

    frame->SetFormEnabled(true);
    a->setText("again");
    frame->FindAction("CANCELBUTTON_D")->trigger();
    // Reverting goes back to the last applied value, "new", and not to "old", which the first
    // apply replaced.
    EXPECT_EQ(a->text(), "new");
    EXPECT_FALSE(frame->GetFormEnabled());
    EXPECT_EQ(reverted, 1);
}

TEST_F(FrameBuild, AnchoredFieldsFollowThePage)
{
    Build(R"(<page id="P" description="P" min-width="300" min-height="120">
<FIELD id="FIXED" description="f" label-width="40" width="100"/><br/>
<FIELD id="WIDE" description="w" label-width="40" width="100" anchors="left,top,right"/><br/>
<FIELD id="RIGHT" description="r" label-width="40" width="60" anchors="top,right"/></page>)");
    frame->ApplyAnchors();
    EXPECT_EQ(frame->minimumSize(), QSize(300, 120));  // the largest page minimum
    frame->resize(400, 250);
    frame->show();
    QApplication::processEvents();
    auto* fixed = frame->findChild<QLineEdit*>("FIXED");
    auto* wide = frame->findChild<QLineEdit*>("WIDE");
    auto* right = frame->findChild<QLineEdit*>("RIGHT");
    // The starting places are taken after the first resize has settled, so the differences below
    // come from the second one alone.
    const QRect w0 = wide->geometry(), r0 = right->geometry(), f0 = fixed->geometry();
    // The frame grows by 100 pixels. WIDE is held on both sides and takes them as width; RIGHT is
    // held on the right and moves by them; FIXED has no anchors given and stays.
    frame->resize(500, 250);
    QApplication::processEvents();
    EXPECT_EQ(fixed->geometry(), f0);
    EXPECT_EQ(wide->width(), w0.width() + 100);
    EXPECT_EQ(wide->x(), w0.x());
    EXPECT_EQ(right->x(), r0.x() + 100);
    EXPECT_EQ(right->width(), r0.width());
}

// The folder field: a missing folder is created on request when the field is left.
TEST_F(FrameBuild, FolderFieldCreatesOnRequest)
{
    const fs::path base = BuildDir() / "forms_folder_field";
    // Folders left by an earlier run would already exist, and the field would then have nothing to
    // ask.
    fs::remove_all(base);
    fs::create_directories(base);
    // No folder can be made below a plain file, which gives the failing case further down.
    std::ofstream(base / "plain_file") << "x";
    Build(R"(<FIELD id="DIR" type="FILEPATH" description="Folder" label-width="60" width="200"/><FIELD id="OTHER" description="o" width="40"/>)");
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    auto* edit = frame->findChild<QLineEdit*>("DIR");
    auto* other = frame->findChild<QLineEdit*>("OTHER");
    ASSERT_TRUE(edit && other);
    auto* browse = frame->findChild<QPushButton*>("DIR_BROWSE");
    ASSERT_NE(browse, nullptr);
    // QRect counts its right edge as the last pixel inside, so one more is the first free one: the
    // button touches the edit.
    EXPECT_EQ(browse->geometry(), QRect(edit->geometry().right() + 1, edit->y(), 22, edit->height()));

    std::vector<std::string> asked, warned;
    // The callback reads this variable by reference, so a new value changes the reply to the next
    // question.
    int answer = mrOk;
    frame->AskOkCancel = [&](const std::string& id, const std::string& arg) {
        asked.push_back(id + ":" + arg);
        return answer;
    };
    frame->Warn = [&](const std::string& id, const std::string&) { warned.push_back(id); };
    // Does what a user does: enters the field, changes the text and goes to another control. The
    // check runs on leaving.
    auto leave = [&](const std::string& text) {
        edit->setFocus();
        edit->setText(QString::fromStdString(text));
        other->setFocus();
        QApplication::processEvents();
    };

    const std::string made = (base / "a" / "b").string();
    leave(made);
    // Both levels are missing, yet there is one question, for the whole path, and one consent
    // creates them both.
    EXPECT_EQ(asked, std::vector<std::string>{"CONFIRM_DIR_CREATE:" + made});
    EXPECT_TRUE(fs::is_directory(made));

    answer = mrCancel;
    leave((base / "c").string());
    EXPECT_EQ(edit->text().toStdString(), made);  // the old value and the focus come back
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(fs::exists(base / "c"));

    answer = mrOk;
    leave((base / "plain_file" / "sub").string());
    // The user agreed but the folder could not be made, so a warning follows and the last good
    // folder returns.
    EXPECT_EQ(warned, std::vector<std::string>{"DIR_CREATE_ERROR"});
    EXPECT_EQ(edit->text().toStdString(), made);

    // The dialog is replaced by a function that gets the field's current folder as its start and
    // returns one below it.
    frame->BrowseFolder = [&](const std::string&, const std::string& start) { return start + "/picked"; };
    asked.clear();
    browse->click();
    EXPECT_EQ(frame->localdata()->GetField("DIR"), made + "/picked");
    other->setFocus();
    QApplication::processEvents();
    // The picked folder does not exist on disk, so a check on leaving would have asked about it.
    EXPECT_TRUE(asked.empty());  // a browsed folder is not checked again
}

// Numbers no one means, in a template read from outside: the form is laid out within
// the layout's limits instead of wrapping round.
TEST_F(FrameBuild, HugeNumbersInATemplateGiveALimitedLayout)
{
    // Two spaces of 2000000000 make 4000000000, past the largest 32-bit int, 2147483647; a plain
    // sum would wrap to a negative position. The second member names the field whose place is
    // measured.
    struct Case {
        const char* body;
        const char* field;
    } cases[] = {
        {R"(<HORZ_SPACE amount="2000000000"/><HORZ_SPACE amount="2000000000"/><FIELD id="A" description="A" width="50"/>)", "A"},
        {R"(<VERT_SPACE amount="2000000000"/><VERT_SPACE amount="2000000000"/><FIELD id="A" description="A" width="50"/>)", "A"},
        {R"(<FIELD id="A" description="A" width="2147483647" label-width="2147483647"/><FIELD id="B" description="B" width="2147483647"/>)", "B"},
        {R"(<FIELD id="M" type="BLOCK" description="M" width="100" linecount="2000000000"/>)", "M"},
        {R"(<HORZ_SPACE amount="-2147483648"/><HORZ_SPACE amount="-2147483648"/><FIELD id="A" description="A" width="50"/>)", "A"},
        // A unit text's width beside a spin button or an amount.
        {R"(<FIELD id="N" type="NUMERIC" description="N" width="80" unit="kg" unit-width="2147483647" spin-edit="true"/>)", "N"},
        {R"(<FIELD id="N" type="NUMERIC" description="N" width="80" unit="kg" unit-width="-2147483648"/>)", "N"},
        {R"(<FIELD id="M" type="MONEY" description="M" width="80" unit-width="2147483647"/>)", "M"},
        // Font sizes: a label's own, a form's running font.
        {R"(<FIELD id="L" type="LABEL" description="L" width="80" fontsize="2147483647"/>)", "L"},
        {R"(<FONT fontsize="2147483647"/>Text<FIELD id="A" description="A" width="50"/>)", "A"},
    };
    const int limit = 100000;  // pixels either way
    for (const Case& c : cases) {
        // gtest calls this once per test, so it is called again here to give each template a new
        // frame.
        SetUp();
        Build(c.body);
        QWidget* w = frame->findChild<QWidget*>(c.field);
        ASSERT_NE(w, nullptr) << c.body;
        const QRect g = w->geometry();
        // The sign is dropped because the negative spaces push the field to the left, which has to
        // be limited just the same.
        EXPECT_LE(std::abs(g.x()), limit) << c.body;
        EXPECT_LE(std::abs(g.y()), limit) << c.body;
        EXPECT_LE(g.height(), limit) << c.body;
        // A sum that wrapped round would show up as a negative size.
        EXPECT_GE(frame->MaxSize().width(), 0) << c.body;
        // The frame: the largest page and the frame's own few pixels around it.
        EXPECT_LE(frame->MaxSize().width(), limit + 100) << c.body;
        EXPECT_GE(frame->MaxSize().height(), 0) << c.body;
        EXPECT_LE(frame->MaxSize().height(), limit + 100) << c.body;
    }
}

}  // namespace
}  // namespace qv
