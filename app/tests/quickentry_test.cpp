/*
 * Tests the quick-entry window, a grid with one row per guest, one column per field and a blank
 * last row that makes new guests, together with the column definitions behind it. Tests that need
 * the window first prepare settings, definition files and guests, then build it with Make(). They
 * edit either through real key events or by calling StringGrid1SetEditText(column, row, text)
 * directly, which skips the cell editor. The results are read from the guests' datasets, from the
 * grid's cells and from what the Host recorded. Grid column 0 holds the guest's key, so field
 * columns count from 1, while rows count from 0.
 */
#include "guesteditorfixture.h"

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/guesttreehost.h"

#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/uil.h"
#include "ui/controls/stringgrid.h"

#include <QLocale>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

namespace qv::testing {
namespace {

// QE stays null until Make() has run, and Col, Cell and TypeIntoCell go through it, so a test has
// to call Make() first. GoogleTest builds a new fixture object for each test, so Beeps starts at 0
// every time.
class QuickEntryTest : public TGuestWindowsTest {
protected:
    // Guests, settings and definition files have to be in place before this call if the window is
    // to start with them. The window is also made the active one, because
    // QApplication::focusWidget(), which TypeIntoCell relies on, reports the focus of the active
    // window.
    TQuickEntryForm* Make()
    {
        QE = CreateQuickEntry(&Docks);
        QE->OnBeep = [this] { ++Beeps; };
        QE->resize(900, 300);
        QE->show();
        QApplication::setActiveWindow(QE);
        return QE;
    }
    // Turns a position in the visible column list into a grid column by adding 1 for the key
    // column: the first listed field is column 1. A hidden or unknown field gives -1, so tests
    // that depend on a column check for a positive result or put the field in the settings first.
    int Col(const std::string& field) const
    {
        const auto& l = QE->GuestColumnList();
        const auto it = std::find(l.begin(), l.end(), field);
        return it == l.end() ? -1 : int(it - l.begin()) + 1;
    }
    QString Cell(int row, const std::string& field) const { return QE->Grid()->Cells(Col(field), row); }
    // Types text into a cell as the user does and ends the edit with Enter.
    void TypeIntoCell(int row, int col, const QString& text)
    {
        // The text must not be empty, since its first character is read unconditionally. That
        // character goes to the grid itself, which opens the editor with it; only the rest goes to
        // the editor. "Smith" is sent as "S" to the grid and "mith" to the editor.
        TQVStringGrid* g = QE->Grid();
        g->setFocus();
        g->setCurrentIndex(g->Model()->index(row, col));
        QTest::keyClick(g, text.at(0).toLatin1());
        QApplication::processEvents();
        QWidget* editor = QApplication::focusWidget();
        // The focus may still be on the grid although the editor exists, so the line edit is then
        // looked up among the viewport's children.
        if (!editor || editor == g)
            editor = g->viewport()->findChild<QLineEdit*>();
        // A failed ASSERT in a helper leaves only the helper. The calling test runs on and fails
        // again at its own checks.
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (const auto& c : QE->GridColDefs().Items())
            ids.push_back(c->fid);
        return ids;
    }

    TMyDockManager Docks;
    TQuickEntryForm* QE = nullptr;
    // Counts warning sounds through the OnBeep hook set in Make(). It is never reset within a
    // test, so expected values add up from edit to edit.
    int Beeps = 0;
};

// The text mixes upper and lower case in its tags and breaks off badly: the BROKEN column is never
// closed, so the closing root tag does not match. The five columns are AGE, MENUE, CITY, menue and
// BROKEN; the option outside a column and the unknown tag leave no trace.
TEST_F(QuickEntryTest, ParsesColumnDefinitions)
{
    TQVGridColumns cols;
    cols.LoadFromText(R"(<?xml version="1.0"?>
<gridcolumns>
  <option choice="LOST"/>
  <COLUMN id="AGE" type="numeric" width="40" min-value="1" max-value="99" max-digits="2" spin-edit="true" event="DEFAULTING"/>
  <COLUMN id="MENUE" type="COMBO" width="x">
    <OPTION choice="A" display="First"/>
    <option choice="MALE"/>
    <options choice-set="GENDERS"/>
    <unknown/>
  </COLUMN>
  <COLUMN id="CITY" min-value="5"/>
  <COLUMN id="menue" type="CHECK"/>
  <COLUMN id="BROKEN"><option choice="B"/>
</gridcolumns>)");
    ASSERT_EQ(cols.Items().size(), 5u);  // parsed as far as the text is well-formed
    const TQVGridColumn& age = *cols.Items()[0];
    EXPECT_EQ(age.ftype, fftNumeric);
    EXPECT_EQ(age.fwidth, 40);
    EXPECT_EQ(age.fMinValue, 1);
    EXPECT_EQ(age.fMaxValue, 99);
    EXPECT_EQ(age.fMaxDigits, 2);
    EXPECT_TRUE(age.fSpinEdit);
    EXPECT_EQ(age.fEvent, "DEFAULTING");
    const TQVGridColumn& menu = *cols.Items()[1];
    // A width that is not a number becomes 0, not the 100 that a column without a definition gets.
    EXPECT_EQ(menu.fwidth, 0);
    // An option without a display text takes the one belonging to its choice, so MALE becomes
    // "MALE|male". The GENDERS set then adds its three entries after the single options, and the
    // repeated MALE is kept.
    EXPECT_EQ(menu.fOptions, (std::vector<std::string>{"A|First", "MALE|male", "MALE|male", "FEMALE|female",
                                                        "NONBINARY|non-binary"}));
    const TQVGridColumn& city = *cols.Items()[2];
    EXPECT_EQ(city.ftype, fftText);
    EXPECT_EQ(city.fMinValue, 0);   // numeric attributes only for numeric columns
    EXPECT_EQ(city.fMaxDigits, 1);  // the default
    // The later of two columns of one field counts; ids ignore case.
    EXPECT_EQ(cols.FindColumnByName("MENUE")->ftype, fftCheck);
    // Looking up a column that exists adds nothing; the next test shows that looking up a missing
    // one does.
    EXPECT_EQ(cols.Items().size(), 5u);
}

// FindColumnByName never comes back empty-handed here: an id without a definition gets a new
// column with the type of the field and a width of 100. A name that is no declared field becomes a
// text column.
TEST_F(QuickEntryTest, ColumnsWithoutDefinitionTakeTheFieldsType)
{
    TQVGridColumns cols;
    const std::pair<const char*, TFormFieldType> cases[] = {
        {"INVITED", fftCheck},   {"FEE", fftNumeric},      {"AGE", fftNumeric}, {"BTHDAT", fftDate},
        {"EVENTROLE", fftRoleCombo}, {"STREET", fftText}, {"NOT_DECLARED", fftText},
    };
    for (const auto& [id, type] : cases) {
        SCOPED_TRACE(id);
        TQVGridColumn* c = cols.FindColumnByName(id);
        EXPECT_EQ(c->ftype, type);
        EXPECT_EQ(c->fwidth, 100);
        EXPECT_EQ(cols.FindColumnByName(id), c);  // found, not added again
    }
}

// An unknown template name gives an empty list, not null. Columns then come into being one by one
// through FindColumnByName.
TEST_F(QuickEntryTest, MissingDefinitionGivesTextColumns)
{
    EXPECT_TRUE(TQVGridColumns::CreateFromTemplate("NO_SUCH_GRID")->Items().empty());
    EXPECT_FALSE(TQVGridColumns::CreateFromTemplate("GUESTGRID")->Items().empty());
}

// The definition file exists and is well formed, so an empty result can only mean that its place
// outside the forms folder was refused.
TEST_F(QuickEntryTest, DefinitionNamedOutsideTheFormsFoldersIsNotRead)
{
    WriteAll(Path("shipped/OUTSIDE.xml"), R"(<GRIDCOLUMNS><COLUMN id="X"/></GRIDCOLUMNS>)");
    std::string texts = ReadAll(Path("shipped/qvlang_en.ini"));
    const size_t at = texts.find("[INPUT_FORMS]\n");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of "[INPUT_FORMS]" plus its line break, so the new entry becomes the first
    // line of that section.
    texts.insert(at + 14, "GUESTGRID=../OUTSIDE.xml\n");
    WriteAll(Path("shipped/qvlang_en.ini"), texts);
    SetUILanguage("EN");
    EXPECT_TRUE(TQVGridColumns::CreateFromTemplate("GUESTGRID")->Items().empty());
}

// An entry reads field:visible:width. The setting names CITY before SURNAME, yet SURNAME comes out
// first, and FIRSTNAME, GROUPID and EVENTROLE, which it does not name, are put in after SURNAME as
// hidden columns of width 100.
TEST_F(QuickEntryTest, UserFieldListWinsAndChosenFieldsComeFirst)
{
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields", "CITY:1:80,SURNAME:1:120");
    Make();
    EXPECT_EQ(QE->GuestColumnList(), (std::vector<std::string>{"SURNAME", "CITY"}));
    EXPECT_EQ(QE->ColumnFields().toString(),
              "SURNAME:1:120,FIRSTNAME:0:100,GROUPID:0:100,EVENTROLE:0:100,CITY:1:80");
    // Hidden fields take no grid column, so CITY is column 2 although it is fifth in the full
    // field list.
    EXPECT_EQ(QE->Grid()->columnWidth(2), 80);
    EXPECT_TRUE(QE->GetColumnVisible("CITY"));
    EXPECT_FALSE(QE->GetColumnVisible("GROUPID"));
    EXPECT_FALSE(QE->GetColumnVisible("NOT_LISTED"));
}

// Follows a keystroke in the blank row to a complete guest: the dataset gets the text, the
// defaulting script fills other fields, cell 0 gets the key, and a new blank row is added below.
TEST_F(QuickEntryTest, TypingIntoTheLastRowMakesAGuest)
{
    Make();
    ASSERT_EQ(QE->Grid()->RowCount(), 1);  // no guests: the new-guest row only
    Host.TreeVisible = true;
    TypeIntoCell(0, Col("SURNAME"), "Smith");
    TGuestList& list = Form->Event()->GetGuestList();
    ASSERT_EQ(list.GetCount(), 1);
    TQV_Guest* g = list.GetGuest(0);
    EXPECT_EQ(g->GetDataset()->GetField("SURNAME"), "Smith");
    EXPECT_EQ(g->GetDataset()->GetField("LANGUAGE"), "en");  // the defaulting script ran
    EXPECT_TRUE(g->GetInvited());
    EXPECT_EQ(QE->Grid()->Cells(0, 0).toStdString(), g->EKey());
    EXPECT_EQ(QE->Grid()->RowCount(), 2);
    EXPECT_TRUE(QE->Grid()->Cells(Col("SURNAME"), 1).isEmpty());
    EXPECT_EQ(Host.Refills, 0);  // the trees add the guest's node instead
    EXPECT_TRUE(Form->GetEModified());

    // Enter moved to the new row: typing there makes the second guest.
    TypeIntoCell(1, Col("FIRSTNAME"), "Jo");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(QE->Grid()->RowCount(), 3);

    // An emptied cell of the new-guest row makes nothing.
    QE->StringGrid1SetEditText(Col("SURNAME"), 2, "");
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(QuickEntryTest, ATypedGuestJoinsBothTreesWithoutARefill)
{
    // GROUPID has to be visible, or Col("GROUPID") would be -1 and the group edits further down
    // would have no column.
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields", "SURNAME:1:100,GROUPID:1:100");
    AddGuest("Zed", "Zimmer")->SetGroupByGroupID("Family");
    AddGuest("Ann", "Archer");
    TNoGuestTreeMainForm treeMain;
    CreateGuestTreeWindows(&Docks, &treeMain);
    // Frees the tree windows when the scope ends, also when an ASSERT leaves the test early. It is
    // declared after treeMain, so it is destroyed first and treeMain is still alive while the
    // windows go.
    struct Free {
        ~Free() { FreeGuestTreeWindows(); }
    } freeTrees;
    GuestTreeWindow()->show();
    Make();
    const std::vector<TGuestTreeviewFrame*> trees = GuestTreeFrames();
    ASSERT_EQ(trees.size(), 2u);
    // A refill would reset the model, while adding a single node does not. Counting resets on both
    // trees therefore tells the two apart.
    int resets = 0;
    for (TGuestTreeviewFrame* f : trees)
        QObject::connect(f->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    TypeIntoCell(2, Col("SURNAME"), "Miller");
    TGuestList& list = Form->Event()->GetGuestList();
    ASSERT_EQ(list.GetCount(), 3);
    TQV_Guest* made = list.GetGuest(2);
    EXPECT_EQ(resets, 0);
    for (TGuestTreeviewFrame* f : trees) {
        // At the root, in name order among "Ann Archer" and "Zed Zimmer".
        const TGuestTreeNode* n = f->Model()->FindNode(made->GetGUID());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->Parent, nullptr);
        EXPECT_EQ(f->Model()->CellText(n, 0).toStdString(), made->GetGuestName());
        // Only guest nodes at the root are compared with their sorted copy; group nodes are left
        // out because they do not take part in the guests' name order.
        std::vector<std::string> names;
        for (const auto& r : f->Model()->RootNodes())
            if (!r->IsGroup)
                names.push_back(f->Model()->CellText(r.get(), 0).toStdString());
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names, sorted);
    }

    // A group typed into the new row makes a member of that group, under its node.
    ASSERT_GT(Col("GROUPID"), 0);
    // Row 3 is the blank row after three guests. The group's id is typed, and the new guest must
    // end up as a member of the existing group, which then counts two with Zed, not in a second
    // group of the same name.
    QE->StringGrid1SetEditText(Col("GROUPID"), 3, "Family");
    ASSERT_EQ(list.GetCount(), 4);
    TQV_Guest* member = list.GetGuest(3);
    TQV_GuestGroup* family = Form->Event()->GetGuestGroupList().GetGroupByGroupID("Family");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(member->GetGroup(), family);
    EXPECT_EQ(family->GetGuestCount(), 2);
    EXPECT_EQ(resets, 0);
    for (TGuestTreeviewFrame* f : trees) {
        const TGuestTreeNode* n = f->Model()->FindNode(member->GetGUID());
        ASSERT_NE(n, nullptr);
        ASSERT_NE(n->Parent, nullptr);
        EXPECT_EQ(n->Parent->GetNodeGroup(), family);
    }

    // Emptied, the group cell takes the guest out of his group.
    QE->StringGrid1SetEditText(Col("GROUPID"), 3, "");
    EXPECT_EQ(member->GetGroup(), nullptr);
    EXPECT_EQ(family->GetGuestCount(), 1);
}

// On the row of an existing guest an emptied cell clears the field, whereas in the blank row it
// does nothing. The guest count is checked to show that neither edit made a guest.
TEST_F(QuickEntryTest, EditingAGuestsCellWritesItsField)
{
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    Make();
    // Clears the flag after all the preparation, so that finding it set later can only come from
    // the typed edit.
    Form->SetEModified(false);
    TypeIntoCell(0, Col("CITY"), "Leeds");
    EXPECT_EQ(ann->GetDataset()->GetField("CITY"), "Leeds");
    EXPECT_TRUE(Form->GetEModified());
    // Only the edited guest's node is reported to the host, once.
    EXPECT_EQ(Host.Nodes, std::vector<std::string>{ann->EKey()});

    QE->StringGrid1SetEditText(Col("CITY"), 0, "");
    EXPECT_EQ(ann->GetDataset()->GetField("CITY"), "");
    EXPECT_EQ(Form->Event()->GetGuestList().GetCount(), 1);
}

TEST_F(QuickEntryTest, ChoiceCellsStoreValuesAndRefuseOtherTexts)
{
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    ann->GetDataset()->SetField("GENDER", "MALE");
    Make();
    const int col = Col("GENDER");
    ASSERT_EQ(QE->ColumnDef(col)->ftype, fftCombo);
    struct Case {
        const char* typed;
        const char* stored;
        int beeps;
    };
    // The cases build on one another: a refused text leaves the value of the case before it and
    // adds one beep. "female" stores FEMALE, then "Female" and "nobody" are refused and raise the
    // count to 1 and 2, and "non-binary" is accepted with the count still at 2.
    const Case cases[] = {
        {"female", "FEMALE", 0},
        {"Female", "FEMALE", 1},  // display texts compare exactly
        {"nobody", "FEMALE", 2},
        {"non-binary", "NONBINARY", 2},
        {"", "", 2},  // only an emptied cell clears the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QE->StringGrid1SetEditText(col, 0, c.typed);
        EXPECT_EQ(ann->GetDataset()->GetField("GENDER"), c.stored);
        // The cell holds the stored value, not the display text that was typed, so a refused text
        // must also vanish from the cell.
        EXPECT_EQ(QE->Grid()->Cells(col, 0).toStdString(), c.stored);
        EXPECT_EQ(Beeps, c.beeps);
    }
    // The editor shows and offers display texts.
    ann->GetDataset()->SetField("GENDER", "female");
    // The field was set behind the grid's back, so the grid has to be refilled before the editor
    // can start from the new value.
    QE->FillGuestGrid();
    QE->Grid()->setCurrentIndex(QE->Grid()->Model()->index(0, col));
    QE->Grid()->edit(QE->Grid()->currentIndex());
    QComboBox* combo = QE->ComboEditor()->InplaceControl();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "female");
    // Three entries are the three genders alone; the list offers no blank choice, so clearing goes
    // through an emptied cell.
    EXPECT_EQ(combo->count(), 3);
}

TEST_F(QuickEntryTest, RoleColumnPicksRolesById)
{
    // A role is given as its id, name and picture number.
    Context->Roles = {{"1500", "speakers", 1}, {"7", "Band", 0}, {"12", "VIP", 2}};
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    ann->GetDataset()->SetField("EVENTROLE", "7");
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields", "SURNAME:1:100,EVENTROLE:1:140");
    Make();
    const int col = Col("EVENTROLE");
    ASSERT_EQ(QE->ColumnDef(col)->ftype, fftRoleCombo);
    TQVStringGrid* g = QE->Grid();
    g->setCurrentIndex(g->Model()->index(0, col));
    g->edit(g->currentIndex());
    QComboBox* combo = QE->RoleEditor()->InplaceControl();
    ASSERT_NE(combo, nullptr);
    // Roles are ordered by name without regard to case, after the entry for no role. By plain
    // character codes "VIP" would come before "speakers", and by id "VIP" (12) would also come
    // before "speakers" (1500).
    EXPECT_EQ(QE->RoleEditor()->Items(), (QStringList{"<no role>", "Band", "speakers", "VIP"}));
    EXPECT_EQ(combo->currentText(), "Band");
    // Entry 2 is "speakers". What must be stored is its id 1500, neither the position in the list
    // nor the name.
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(ann->GetDataset()->GetField("EVENTROLE"), "1500");

    for (const char* cell : {"0", "99"}) {  // no role, or a role that does not exist
        ann->GetDataset()->SetField("EVENTROLE", cell);
        QE->FillGuestGrid();
        g->setCurrentIndex(g->Model()->index(0, col));
        g->edit(g->currentIndex());
        ASSERT_NE(QE->RoleEditor()->InplaceControl(), nullptr);
        // With no valid role nothing is selected at all, not even "<no role>". Picking entry 0
        // afterwards is then a real change of selection.
        EXPECT_EQ(QE->RoleEditor()->InplaceControl()->currentIndex(), -1) << cell;
        QE->RoleEditor()->InplaceControl()->setCurrentIndex(0);
        QTest::keyClick(QE->RoleEditor()->InplaceControl(), Qt::Key_Return);
        // Reading the field as a number with 0 as fallback accepts both an empty field and "0" as
        // no role.
        EXPECT_EQ(TextToIntDef(ann->GetDataset()->GetField("EVENTROLE"), 0), 0) << cell;  // "<no role>"
    }
}

// A text is completed only when a single candidate remains, compared without regard to case. The
// typed letters stay as they are and only the rest is taken over: "mi" and "l" against "Miller"
// give "miller", while "Millard" beside it makes "Mil" ambiguous.
TEST_F(QuickEntryTest, CompletesFromTheColumnsOtherRows)
{
    Make();
    struct Case {
        std::vector<std::string> others;
        std::string before;
        char32_t typed;
        bool completes;
        std::string text;
    };
    const Case cases[] = {
        {{"Miller", "Millard"}, "Mi", U'l', false, ""},
        {{"Miller", "Baker"}, "mi", U'l', true, "miller"},
        {{"Miller"}, "", U'm', true, "miller"},
        {{"Miller"}, "", U' ', false, ""},
        {{"Müller"}, "m", U'Ü', true, "mÜller"},
        {{"Baker"}, "", U'x', false, ""},
        {{"Straße"}, "Stra", U's', false, ""},  // "ß" upper-cases to "SS"; no "Strase"
        {{"Großbeeren"}, "Gro", U's', false, ""},
        {{"Straße"}, "stra", U'ß', true, "straße"},
        {{"STRASSE", "Straße"}, "Stra", U'ß', true, "Straße"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Replaces the suggestions directly, so a case needs no guests. As a set it holds each
        // text once.
        const_cast<std::set<std::string>&>(QE->Suggestions()) = {c.others.begin(), c.others.end()};
        std::string text;
        int tail = 0;
        EXPECT_EQ(QE->CompleteTyped(c.before, c.typed, text, tail), c.completes);
        if (c.completes) {
            EXPECT_EQ(text, c.text);
            // tail is where the added part begins, counted in UTF-8 bytes and not in characters.
            // "mi" with "l" gives 3; "m" with "Ü" also gives 3, since "Ü" takes two bytes.
            EXPECT_EQ(tail, int(c.before.size()) + int(std::string(QString::fromUcs4(&c.typed, 1).toStdString()).size()));
        }
    }
}

TEST_F(QuickEntryTest, TypingCompletesAndTypingOnOverwrites)
{
    AddGuest("Ann", "Archer");
    AddGuest("Bob", "Archer");  // the same text twice counts once
    AddGuest("Cy", "Baker");
    Make();
    // If the two guests called Archer counted as two candidates, "ar" would stay ambiguous and be
    // stored as typed.
    TypeIntoCell(3, Col("SURNAME"), "ar");
    EXPECT_EQ(Form->Event()->GetGuestList().GetGuest(3)->GetDataset()->GetField("SURNAME"), "archer");
    // "Ba" is completed to "Baker". The "x" must then replace the proposed "ker", because typing
    // on has to win over the proposal.
    TypeIntoCell(4, Col("SURNAME"), "Bax");
    EXPECT_EQ(Form->Event()->GetGuestList().GetGuest(4)->GetDataset()->GetField("SURNAME"), "Bax");
}

// Repeated sorting by one column goes ascending, descending, then back to the guest list's order.
// Values compare as numbers, so 5 comes before 30, which text order would reverse. Text that is no
// number ranks below the numbers, and empty cells stay at the end in both directions.
TEST_F(QuickEntryTest, NumericColumnCyclesItsSortOrder)
{
    const char* ages[] = {"30", "abc", "", "5", "30"};
    std::vector<TQV_Guest*> guests;
    for (const char* a : ages) {
        guests.push_back(AddGuest("G", a));
        guests.back()->GetDataset()->SetField("AGE", a);
    }
    Make();
    const int col = Col("AGE");
    TQVStringGrid* g = QE->Grid();
    auto order = [&] {
        std::vector<std::string> out;
        // Reads the five guests' rows only and leaves out the blank row.
        for (int r = 0; r < 5; ++r)
            out.push_back(g->Cells(col, r).toStdString());
        return out;
    };
    g->SortByColumn(col);
    EXPECT_EQ(order(), (std::vector<std::string>{"abc", "5", "30", "30", ""}));
    EXPECT_EQ(g->Cells(0, 2).toStdString(), guests[0]->EKey());  // equal numbers keep their order
    g->SortByColumn(col);
    EXPECT_EQ(order(), (std::vector<std::string>{"30", "30", "5", "abc", ""}));
    // Descending order is not the ascending one read backwards: of the two guests aged 30 the
    // earlier one in the list comes first both times.
    EXPECT_EQ(g->Cells(0, 0).toStdString(), guests[0]->EKey());
    g->SortByColumn(col);
    EXPECT_EQ(order(), (std::vector<std::string>{"30", "abc", "", "5", "30"}));  // the list's order again
}

TEST_F(QuickEntryTest, NumberCellsStoreWhatIsTyped)
{
    // AGE as shipped (0-150, no spin); SEATS with a spin but no upper limit; FEE without a
    // definition of its own.
    std::string grid = ReadAll(Path("shipped/forms/GUESTGRID_EN.xml"));
    const size_t at = grid.find("</GRIDCOLUMNS>");
    ASSERT_NE(at, std::string::npos);
    // The extra column goes in just before the closing tag, and the file is written back before
    // Make(), so the window is built with it.
    grid.insert(at, R"(<COLUMN id="SEATS" type="NUMERIC" width="50" max-digits="4" spin-edit="true"/>)");
    WriteAll(Path("shipped/forms/GUESTGRID_EN.xml"), grid);
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields", "AGE:1:50,SEATS:1:50,FEE:1:80");
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    Make();
    const struct {
        const char* field;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"AGE", "5", "5"}, {"AGE", "120", "120"}, {"SEATS", "5", "5"}, {"SEATS", "120", "120"},
        {"FEE", "5", "5"}, {"FEE", "120", "120"},
    };
    // Each field gets a one-digit and then a three-digit number through the real editor. 120 is
    // sent as "1" to the grid and "20" to the editor, so no digit may be lost at the handover, and
    // the old 5 has to be replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        TypeIntoCell(0, Col(c.field), c.typed);
        EXPECT_EQ(ann->GetDataset()->GetField(c.field), c.stored);
    }
}

TEST_F(QuickEntryTest, NewGuestRowStaysLastWhateverTheSort)
{
    for (const char* name : {"Baker", "Young", "Adams"})
        AddGuest("G", name)->GetDataset()->SetField("SURNAME", name);
    Make();
    TQVStringGrid* g = QE->Grid();
    const int col = Col("SURNAME");
    g->SortByColumn(col);  // ascending
    g->SortByColumn(col);  // descending
    // Three guests and the blank row. An empty text could sort anywhere, so the blank row must be
    // held out of the sorting.
    ASSERT_EQ(g->RowCount(), 4);
    EXPECT_EQ(Cell(0, "SURNAME"), "Young");
    EXPECT_TRUE(g->Cells(0, 3).isEmpty()) << "the new-guest row is last";
    // Three guests typed one after the other are all added.
    TGuestList& list = Form->Event()->GetGuestList();
    for (const char* name : {"Clark", "Davis", "Evans"})
        TypeIntoCell(g->RowCount() - 1, col, name);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_TRUE(g->Cells(0, g->RowCount() - 1).isEmpty());
}

// A pasted text is split at line ends into guests and at tabs into neighbouring columns, starting
// at the cell that receives it. Both kinds of line end, with and without a final one, must give
// the same three guests.
TEST_F(QuickEntryTest, PastedRowsBecomeGuestsAndCells)
{
    Make();
    TGuestList& list = Form->Event()->GetGuestList();
    const int col = Col("SURNAME");
    ASSERT_GT(col, 0);
    ASSERT_LT(size_t(col), QE->GuestColumnList().size());
    // Col counts from 1 and the list from 0, so the list entry at index col is already the column
    // to the right of SURNAME. The check above keeps the index inside the list.
    const std::string next = QE->GuestColumnList()[size_t(col)];  // the column after it
    const std::string cases[] = {"Smith\tAnn\nJones\tBob\nLee\tCy\n", "Smith\tAnn\r\nJones\tBob\r\nLee\tCy"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const int32_t before = list.GetCount();
        QE->StringGrid1SetEditText(col, QE->Grid()->RowCount() - 1, text);
        ASSERT_EQ(list.GetCount(), before + 3);
        const char* const want[][2] = {{"Smith", "Ann"}, {"Jones", "Bob"}, {"Lee", "Cy"}};
        for (int32_t i = 0; i < 3; ++i) {
            const TGenericDataSet& d = *list.GetGuest(before + i)->GetDataset();
            EXPECT_EQ(d.GetField("SURNAME"), want[i][0]);
            EXPECT_EQ(d.GetField(next), want[i][1]);
            // Looks through all fields of the guest, so that a leftover separator is found even if
            // it landed in a field outside the two columns.
            for (const std::string& field : d.GetFieldList())
                EXPECT_EQ(d.GetField(field).find_first_of("\t\r\n"), std::string::npos) << field;
        }
        EXPECT_TRUE(QE->Grid()->Cells(0, QE->Grid()->RowCount() - 1).isEmpty());
    }
}

TEST_F(QuickEntryTest, BlankPastedLinesLoseNoRowAfterThem)
{
    Make();
    TGuestList& list = Form->Event()->GetGuestList();
    const int col = Col("SURNAME");
    const std::string next = QE->GuestColumnList()[size_t(col)];
    // Blank lines stand in the middle, at the start, in a row and at the end, and one holds only a
    // tab. None of them makes a guest or shifts the rows after it, so every case gives two guests.
    const std::string cases[] = {"Smith\tAnn\n\nLee\tCy\n", "Smith\tAnn\r\n\r\nLee\tCy\r\n",
                                 "\nSmith\tAnn\nLee\tCy", "Smith\tAnn\n\t\n\n\nLee\tCy\n\n"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const int32_t before = list.GetCount();
        QE->StringGrid1SetEditText(col, QE->Grid()->RowCount() - 1, text);
        ASSERT_EQ(list.GetCount(), before + 2);
        EXPECT_EQ(list.GetGuest(before)->GetDataset()->GetField("SURNAME"), "Smith");
        EXPECT_EQ(list.GetGuest(before + 1)->GetDataset()->GetField("SURNAME"), "Lee");
        EXPECT_EQ(list.GetGuest(before + 1)->GetDataset()->GetField(next), "Cy");
        EXPECT_EQ(QE->Grid()->RowCount(), list.GetCount() + 1);
        EXPECT_TRUE(QE->Grid()->Cells(0, QE->Grid()->RowCount() - 1).isEmpty());
    }
    // Through the cell editor: the pasted text is the edit's text.
    const int32_t before = list.GetCount();
    TQVStringGrid* g = QE->Grid();
    g->setFocus();
    g->setCurrentIndex(g->Model()->index(g->RowCount() - 1, col));
    // The editor is opened explicitly because the paste shortcut needs a line edit to receive it.
    // Enter then hands the whole text, line breaks included, to the same splitting as above.
    g->edit(g->currentIndex());
    auto* editor = g->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QApplication::clipboard()->setText(QString::fromUtf8("Ng\tBo\n\nOh\tDi"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(list.GetCount(), before + 2);
    EXPECT_EQ(list.GetGuest(before + 1)->GetDataset()->GetField("SURNAME"), "Oh");
}

TEST_F(QuickEntryTest, LayoutChangesAreSaved)
{
    Make();
    // Reads the stored setting each time instead of the window's own list, to prove that a change
    // was written at once.
    auto saved = [&] { return Form->UserSettings().ReadString("GuestGrid Config", "ColumnFields", ""); };
    QE->ColumnSized(Col("CITY"), 150);
    EXPECT_NE(saved().find("CITY:1:150"), std::string::npos);

    QE->ColumnMoved(Col("CITY"), Col("SURNAME"));
    EXPECT_EQ(QE->GuestColumnList().front(), "CITY");
    EXPECT_LT(saved().find("CITY"), saved().find("SURNAME"));

    QAction* hide = QE->findChild<QAction*>("QE_COLUMN_TITLE");
    ASSERT_NE(hide, nullptr);
    hide->trigger();  // unchecks
    // A hidden column leaves the grid but keeps its entry and width in the setting, with 0 as its
    // visible mark.
    EXPECT_EQ(Col("TITLE"), -1);
    EXPECT_NE(saved().find("TITLE:0:100"), std::string::npos);

    // Stands in for the selection dialog: the list is changed in place, and returning true accepts
    // it. The answer replaces the whole field list, with no fields added to it.
    QE->AskFieldSelection = [](std::string& list) {
        list = "EMAIL:1:90";
        return true;
    };
    QE->Action("SELECTCOLUMNS")->trigger();
    EXPECT_EQ(QE->GuestColumnList(), std::vector<std::string>{"EMAIL"});
    EXPECT_EQ(saved(), "EMAIL:1:90");

    // A numeric column is not sized by the user.
    QE->ReplaceFieldList("AGE:1:100,CITY:1:100");
    TQVStringGrid::TGridState st = TQVStringGrid::TGridState::gsColSizing;
    int index = Col("AGE");
    // The handler gets the state by reference and may overrule it. For AGE it turns column sizing
    // back to normal; for CITY it leaves the state alone. The column is looked up after
    // ReplaceFieldList because that call changes the positions.
    QE->Grid()->OnCalcSizingState(QE->Grid(), 0, 0, st, index);
    EXPECT_EQ(st, TQVStringGrid::TGridState::gsNormal);
    st = TQVStringGrid::TGridState::gsColSizing;
    index = Col("CITY");
    QE->Grid()->OnCalcSizingState(QE->Grid(), 0, 0, st, index);
    EXPECT_EQ(st, TQVStringGrid::TGridState::gsColSizing);
}

TEST_F(QuickEntryTest, RowsFollowTheGuestAndTheTree)
{
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    TQV_Guest* bob = AddGuest("Bob", "Baker");
    Make();
    ann->GetDataset()->SetFieldInternal("CITY", "Leeds");
    QE->UpdateGuest(ann);
    EXPECT_EQ(Cell(0, "CITY"), "Leeds");

    Host.TreeVisible = true;
    QE->SelectRowByGuest(bob);
    EXPECT_EQ(QE->Grid()->currentIndex().row(), 1);
    // Selection runs both ways between grid and tree. If a selection asked for by the tree were
    // sent back, the two could keep answering each other; only a move made in the grid itself is
    // passed on.
    EXPECT_TRUE(Host.TreeSelections.empty());  // the tree asked: no selecting back
    QE->Grid()->setCurrentIndex(QE->Grid()->Model()->index(0, 1));
    EXPECT_EQ(Host.TreeSelections, std::vector<std::string>{ann->EKey()});

    // A guest that leaves the list is no longer read through its row (ASan).
    bob->Delete();
    // Once the guest is deleted, its former row has to answer null instead of the old pointer, and
    // updating the other guest must still work.
    EXPECT_EQ(QE->RowGuest(1), nullptr);
    QE->UpdateGuest(ann);
    EXPECT_EQ(QE->RowGuest(0), ann);
}

// Thousands of guests changing one after another (members of deleted groups) find their
// rows without a walk of the grid each, also after a sort moved the rows.
TEST_F(QuickEntryTest, ThousandsOfUpdatedGuestsFindTheirRowsWithoutAWalkEach)
{
    constexpr int kGuests = 2000;
    std::vector<TQV_Guest*> guests;
    for (int i = 0; i < kGuests; ++i)
        guests.push_back(AddGuest("G", std::to_string(i)));
    Make();
    // Taken after Make(), so the reads of the first fill do not count.
    const size_t before = QE->RowsRead();
    for (bool sorted : {false, true}) {
        if (sorted)
            QE->Grid()->SortByColumn(Col("SURNAME"));
        // Goes from the last guest to the first, so that a search from the top would have to cross
        // nearly the whole grid at the start of the unsorted pass.
        for (int i = kGuests - 1; i >= 0; --i) {
            guests[size_t(i)]->GetDataset()->SetFieldInternal("CITY", "C" + std::to_string(i) + (sorted ? "s" : ""));
            QE->UpdateGuest(guests[size_t(i)]);
        }
    }
    // Two passes make 4000 updates, so 16000 reads allow four per update, the sort included. A
    // walk per update would need about two million reads in the unsorted pass alone.
    EXPECT_LE(QE->RowsRead() - before, size_t(8 * kGuests));
    // Samples every 97th row, from 0 to 1940. The ending "s" shows that the value of the second
    // pass arrived, in the row the guest has after the sort.
    for (int r = 0; r < kGuests; r += 97) {
        TQV_Guest* g = QE->RowGuest(r);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(Cell(r, "CITY").toStdString(), g->GetDataset()->GetField("CITY"));
        EXPECT_TRUE(Cell(r, "CITY").endsWith("s"));
    }
    QE->SelectRowByGuest(guests[7]);
    EXPECT_EQ(QE->RowGuest(QE->Grid()->currentIndex().row()), guests[7]);
}

TEST_F(QuickEntryTest, ColumnActionsRunAfterAnEdit)
{
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    AddGuest("Bob", "Baker");
    Make();
    // SURNAME checks that the value is unique: a warning sound, nothing changed.
    QE->StringGrid1SetEditText(Col("SURNAME"), 0, "Baker");
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(ann->GetDataset()->GetField("SURNAME"), "Baker");
    QE->StringGrid1SetEditText(Col("SURNAME"), 0, "Cole");
    EXPECT_EQ(Beeps, 1);

    // An action this window has no handler for changes nothing, but the row is reread.
    QE->GridColDefs().FindColumnByName("CITY")->fEvent = "BUILD_NAME";
    ann->GetDataset()->SetFieldInternal("FIRSTNAME", "Anne");
    QE->StringGrid1SetEditText(Col("CITY"), 0, "Ely");
    EXPECT_EQ(Cell(0, "FIRSTNAME"), "Anne");
}

TEST_F(QuickEntryTest, ScreenshotWithAnOpenChoiceList)
{
    for (const char* n : {"Archer", "Baker", "Cole", "Dean"})
        AddGuest("Ann", n)->GetDataset()->SetField("GENDER", "FEMALE");
    Make();
    const int col = Col("GENDER");
    QE->Grid()->setCurrentIndex(QE->Grid()->Model()->index(2, col));
    QE->Grid()->edit(QE->Grid()->currentIndex());
    QComboBox* combo = QE->ComboEditor()->InplaceControl();
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    QApplication::processEvents();
    QWidget* popup = combo->view()->window();
    EXPECT_TRUE(popup->isVisible());
    // An open choice list is a window of its own, not part of QE, so it is handed to Shot
    // separately.
    Shot(QE, "quickentry_open_combo.png", popup);
    combo->hidePopup();
}

TEST_F(QuickEntryTest, FlatHeaderWithoutAVisualStyle)
{
    // The style applies to the whole application, so its name is kept and the style set again at
    // the end.
    const QString themed = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create("Windows"));
    Make();
    QHeaderView* h = QE->Grid()->horizontalHeader();
    const int col = Col("FIRSTNAME");
    // x and right are the first and last pixel columns of the section and bottom is the last pixel
    // row, all in the header viewport's coordinates, which are also those of the grabbed picture.
    const int x = h->sectionViewportPosition(col);
    const int right = x + h->sectionSize(col) - 1;
    const int bottom = h->height() - 1;
    QImage pic = h->viewport()->grab().toImage();
    const struct {
        QPoint at;
        QColor colour;
    } cases[] = {
        {{right - 8, 5}, QColor(235, 234, 219)},          // fill
        {{right - 1, bottom / 2}, QColor(199, 197, 178)},  // separator, dark line
        {{right, bottom / 2}, QColor(255, 255, 255)},      // separator, light line
        {{right, 1}, QColor(235, 234, 219)},               // the separator starts 3 pixels down
        {{x + 4, bottom - 2}, QColor(224, 222, 207)},      // the three rows stepping down
        {{x + 4, bottom - 1}, QColor(213, 210, 195)},
        {{x + 4, bottom}, QColor(203, 199, 184)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pic.pixelColor(c.at), c.colour) << c.at.x() << "," << c.at.y();
    // Ends ten pixels before the right edge and four rows above the bottom, so neither the
    // separator nor the shaded rows lie inside. The fill has a lightness of 227, far above the
    // limit of 100, so only the dark caption can count.
    const QRect text(x + 2, 2, h->sectionSize(col) - 12, bottom - 5);
    bool inked = false;
    for (int px = text.left(); px <= text.right(); ++px)
        for (int py = text.top(); py <= text.bottom(); ++py)
            inked = inked || pic.pixelColor(px, py).lightness() < 100;
    EXPECT_TRUE(inked) << "caption drawn";

    // The move goes straight to the header's viewport with no button down, so hovering does not
    // depend on the real pointer. The picture has to be grabbed again afterwards, as the first one
    // is a copy from before the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(right - 8, 5), h->viewport()->mapToGlobal(QPointF(right - 8, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &move);
    ASSERT_EQ(QE->Grid()->HeaderHoverColumn(), col);
    pic = h->viewport()->grab().toImage();
    EXPECT_EQ(pic.pixelColor(right - 8, 5), QColor(250, 248, 243));
    EXPECT_EQ(pic.pixelColor(x + 4, bottom), QColor(203, 199, 184));  // the shade stays
    Shot(QE, "quickentry_flat_header.png");
    QApplication::setStyle(QStyleFactory::create(themed));
}

TEST_F(QuickEntryTest, RoleCellShowsTheRolesPictureAndName)
{
    Context->Roles = {{"1500", "speakers", 1}};  // picture 1 is dark green
    AddGuest("Ann", "Archer")->GetDataset()->SetField("EVENTROLE", "1500");
    AddGuest("Bob", "Baker")->GetDataset()->SetField("EVENTROLE", "99");
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields", "SURNAME:1:100,EVENTROLE:1:140");
    Make();
    TQVStringGrid* g = QE->Grid();
    // Puts the current cell in the surname column, away from the role cells whose pixels are
    // measured.
    g->setCurrentIndex(g->Model()->index(0, 1));
    const QImage pic = g->viewport()->grab().toImage();
    auto greenIn = [&pic](const QRect& r) {
        int n = 0;
        for (int px = r.left(); px <= r.right(); ++px)
            for (int py = r.top(); py <= r.bottom(); ++py)
                n += pic.pixelColor(px, py) == QColor(Qt::darkGreen);
        return n;
    };
    const QRect role = g->visualRect(g->Model()->index(0, Col("EVENTROLE")));
    const QRect none = g->visualRect(g->Model()->index(1, Col("EVENTROLE")));
    EXPECT_GT(greenIn(role), 100);
    EXPECT_EQ(pic.pixelColor(role.left() + 4, role.top() + 3), QColor(Qt::darkGreen));
    EXPECT_EQ(greenIn(none), 0);  // a role that does not exist paints nothing
    int ink = 0;
    // Starts 24 pixels in, beyond the picture: dark green has a lightness of 64 and would
    // otherwise count as ink of the name.
    for (int px = role.left() + 24; px < role.right(); ++px)
        for (int py = role.top(); py <= role.bottom(); ++py)
            ink += pic.pixelColor(px, py).lightness() < 100;
    EXPECT_GT(ink, 5) << "the role's name beside its picture";
}

TEST_F(QuickEntryTest, ActivatingTheFloatingWindowStartsEditing)
{
    AddGuest("Ann", "Archer");
    Make();
    ASSERT_TRUE(QE->IsFloating());
    TQVStringGrid* g = QE->Grid();
    g->setCurrentIndex(g->Model()->index(0, Col("CITY")));
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Activation changes arrive through the event loop, so the test polls for up to two seconds
    // instead of checking at once. Seeing no edit here makes sure that the later one was started
    // by the activation.
    QTRY_VERIFY_WITH_TIMEOUT(!QE->isActiveWindow(), 2000);
    EXPECT_FALSE(g->IsEditing());
    QApplication::setActiveWindow(QE);
    QTRY_VERIFY_WITH_TIMEOUT(g->IsEditing(), 2000);
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY_WITH_TIMEOUT(!g->IsEditing(), 2000);  // leaving it ends the edit
}

// Numbers typed in the user's own digits and decimal mark are stored in the fixed form.
TEST_F(QuickEntryTest, TypedNumbersAreStoredInTheFixedForm)
{
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields", "SURNAME:1:100,AGE:1:60,FEE:1:60");
    TQV_Guest* ann = AddGuest("Ann", "Archer");
    Make();
    ASSERT_GT(Col("FEE"), 0);
    for (const char* name : {"de_DE", "ar_EG", "fa_IR", "bn_BD"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(name));
        // A default-built locale copies the current default, so it has to come after setDefault.
        // It writes the sample numbers as that user would type them: 12.5 is "12,5" in German, and
        // the other locales may use digits of their own.
        const QLocale l;
        QE->StringGrid1SetEditText(Col("AGE"), 0, l.toString(42).toStdString());
        QE->StringGrid1SetEditText(Col("FEE"), 0, l.toString(12.5).toStdString());
        EXPECT_EQ(ann->GetRawFieldValue("AGE"), "42") << l.toString(42).toStdString();
        EXPECT_EQ(ann->GetRawFieldValue("FEE"), "12.5") << l.toString(12.5).toStdString();
        // Emptying the cell also keeps the 42 of this round from passing for the result of the
        // next one.
        QE->StringGrid1SetEditText(Col("AGE"), 0, "");
        EXPECT_EQ(ann->GetRawFieldValue("AGE"), "") << "emptied";
    }
    // The default locale is shared by the whole process, so later tests would otherwise format and
    // read numbers in the last one of the loop.
    QLocale::setDefault(QLocale::c());
}

TEST_F(QuickEntryTest, StateCellsReachTheStatusBarCounts)
{
    Form->UserSettings().WriteString("GuestGrid Config", "ColumnFields",
                                     "SURNAME:1:100,INVITED:1:60,CONFIRMED:1:60,CANCELLED:1:60");
    AddGuest("Ann", "Archer");
    AddGuest("Bob", "Baker");
    Make();
    ASSERT_GT(Col("CANCELLED"), 0);
    // Both new guests start as invited and unconfirmed.
    EXPECT_EQ(ShownCounts(), (std::array<int, 6>{2, 2, 0, 2, 0, 0}));
    struct Step {
        int row;
        const char* field;
        const char* value;
        std::array<int, 6> shown;  // persons, invited, cancelled, unconfirmed, confirmed, seated
    } steps[] = {{0, "CONFIRMED", "1", {2, 2, 0, 1, 1, 0}},
                 {1, "CANCELLED", "1", {2, 2, 1, 0, 1, 0}},
                 {0, "INVITED", "0", {2, 1, 1, 0, 1, 0}},
                 {1, "CANCELLED", "0", {2, 1, 0, 0, 1, 0}}};
    // The steps add up. Their figures fit unconfirmed as invited less cancelled less confirmed,
    // never below zero: after the first step 2 - 0 - 1 gives 1, after the third 1 - 1 - 1 gives 0.
    // Withdrawing Ann's invitation leaves her confirmation counted.
    for (const Step& s : steps) {
        QE->StringGrid1SetEditText(Col(s.field), s.row, s.value);
        EXPECT_EQ(ShownCounts(), s.shown) << s.field << " " << s.value;
    }
}

} // namespace
} // namespace qv::testing
