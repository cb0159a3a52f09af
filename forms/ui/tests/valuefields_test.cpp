// Combos, amounts, sliders, colours, hidden values and the render area.

#include "forms/choicesets.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/valuefields.h"

#include "core/uil.h"
#include "fakemainform.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/numericedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

// SUM(COST_,) adds the fields whose id starts with COST_, here COST_A and COST_B, so a new field
// with that prefix would change every expected total. REFILL and NOTE share the LETTERS set. MAIL
// and MAIL_LC differ only in the case of the @API: prefix. PREVIEW asks for a height of 10 to meet
// the lower limit, and ODD names a colour that does not exist.
const char* kTemplate = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="KIND" type="COMBO" description="Kind" label-width="70" width="140"><OPTION choice="A" display="Alpha"/><OPTION choice="B" display="Beta"/></FIELD><br/>
<FIELD id="REFILL" type="COMBO" description="Refill" label-width="70" width="140"><OPTIONS choice-set="LETTERS"/></FIELD><br/>
<FIELD id="SALUTATION" type="COMBO" description="Salutation" label-width="70" width="140"><OPTIONS choice-set="$SALUTATION"/></FIELD><br/>
<FIELD id="MAIL" type="COMBO" description="Mail" label-width="70" width="140"><OPTIONS choice-set="@API:MAIL_TEMPLATES"/></FIELD><br/>
<FIELD id="MAIL_LC" type="COMBO" description="Mail lc" label-width="70" width="140"><OPTIONS choice-set="@api:MAIL_TEMPLATES"/></FIELD><br/>
<FIELD id="NOTE" type="EDITCOMBO" description="Note" label-width="70" width="140"><OPTIONS choice-set="LETTERS"/></FIELD><br/>
<FIELD id="COST_A" type="AMOUNT" description="Cost A" label-width="70" width="120"/><br/>
<FIELD id="COST_B" type="MONEY" description="Cost B" label-width="70" width="120"/><br/>
<FIELD id="TOTAL" type="AMOUNT" description="Total" label-width="70" width="120" formula="SUM(COST_,)"/><br/>
<FIELD id="LEVEL" type="TRACKBAR" description="Level" label-width="70" width="140"/><br/>
<FIELD id="TINT" type="COLOR" description="Colour" label-width="70" width="140"/><br/>
<FIELD id="SECRET" type="HIDDEN" description="h"/>
<FIELD id="NAME" description="Name" label-width="70" width="140" update-field="PREVIEW"/><br/>
<FIELD id="PREVIEW" type="RENDERAREA" description="p" label-width="70" width="140" height="10"/><br/>
<FIELD id="TALL" type="RENDERAREA" description="p" width="60" height="150" background-color="clSilver"/>
<FIELD id="ODD" type="RENDERAREA" description="p" width="60" background-color="no colour"/>
</form>)xml";

struct FakeLists : IQVTemplateLists {
    // Each entry is a key, "=", and the name to show. They are out of name order on purpose, so
    // the combo has to sort them, and the last has a name equal to its key.
    std::vector<std::string> MailTemplateOptions() override { return {"7.mail=Welcome", "3.mail=Invitation", "9.mail=9.mail"}; }
    std::vector<std::string> DocxTemplateOptions() override { return {}; }
};

struct Preview : IQVFormRenderProvider {
    TRenderProc GetRenderProc(const std::string& id) override
    {
        // TALL and ODD get an empty function, so they have nothing to draw but their background.
        if (id != "PREVIEW")
            return {};
        // The function keeps a pointer to this object, so the object must outlive the frame that
        // paints with it. Until SetUp has filled in area, a paint records nothing.
        return [this](IQVCanvas&, const TQVRect&) {
            if (area)
                drawn.push_back(area->GetFormDataset()->GetField("NAME"));
        };
    }
    TRenderArea* area = nullptr;
    // One entry for each run of the render function: the NAME value it saw at that moment.
    std::vector<std::string> drawn;
};

// Builds the form afresh for each test on top of a fake main form. The frame is declared last and
// so destroyed first, while the lists, the preview, the main form and the record it was given
// still exist.
class ValueFields : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static rather than locals.
        static int argc = 1;
        static char name[] = "forms_valuefields_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // The lists, the value sets and the render provider are in place before the form is loaded
        // and built. The render area is looked up last, because its widget comes from the build.
        SetTemplateLists(&lists);
        mf.Set("VALUESET").SetField("LETTERS", "A|Alpha,B|Beta,C|Gamma");
        mf.Set("VALUESET").SetField("SALUTATION", "MR,MS");
        mf.Set("VALUESET").SetField("@api:MAIL_TEMPLATES", "X,Y");
        frame.SetOnGetRenderProc(&preview);
        frame.LoadFormText(kTemplate, "VALUES");
        frame.BuildForm();
        frame.FitSize();
        preview.area = frame.findChild<TRenderArea*>("PREVIEW");
    }
    void TearDown() override
    {
        // The template lists are a global pointer to a fixture member, which is about to go. The
        // default locale is global too, and some tests switch it to German.
        SetTemplateLists(nullptr);
        QLocale::setDefault(QLocale::c());
    }
    template <class W>
    W* C(const char* id)
    {
        // Fields are found by object name, which is their id. An id with no widget, or a widget of
        // another type, gives null.
        return frame.findChild<W*>(id);
    }
    QStringList Items(const char* id)
    {
        // Collects the texts shown, not the values behind them.
        QStringList out;
        for (int i = 0; i < C<QComboBox>(id)->count(); ++i)
            out << C<QComboBox>(id)->itemText(i);
        return out;
    }
    // Reads the frame's working copy, which edits reach at once; the bound record follows when the
    // apply action runs.
    std::string Local(const char* id) { return frame.localdata()->GetField(id); }
    void Leave(QWidget* w)
    {
        // Focus is set on w first so that moving to NAME is a real focus loss, which is when an
        // amount is regrouped and written. This needs an active window, hence the show and
        // activate steps in the amount tests.
        w->setFocus();
        C<QLineEdit>("NAME")->setFocus();
        QApplication::processEvents();
    }

    FakeLists lists;
    Preview preview;
    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
};

TEST_F(ValueFields, CombosSelectByValueAndRefill)
{
    // Lower case on purpose: "b" still finds choice B, and the field then answers with the
    // option's own spelling.
    data.SetField("KIND", "b");
    data.SetField("REFILL", "B");
    frame.SetDataSet(&data);
    EXPECT_EQ(C<QComboBox>("KIND")->currentText(), "Beta");
    EXPECT_EQ(frame.GetField("KIND")->GetData(), "B");
    EXPECT_EQ(Items("SALUTATION"), (QStringList{"Mr.", "Ms."}));
    // The set holds bare keys, MR and MS, and the combo shows titles for them; choosing "Ms." must
    // store the key.
    C<QComboBox>("SALUTATION")->setCurrentIndex(1);
    EXPECT_EQ(Local("SALUTATION"), "MS");

    // Refills keep the entry shown as Beta, or drop it; neither runs the change.
    mf.Set("VALUESET").SetField("LETTERS", "D|Delta,B|Beta");
    frame.UpdateFieldOptions("REFILL");
    EXPECT_EQ(Items("REFILL"), (QStringList{"Delta", "Beta"}));
    EXPECT_EQ(C<QComboBox>("REFILL")->currentText(), "Beta");
    // With B gone from the list the combo shows no selection, but the stored B stays, so a refill
    // alone never loses data.
    mf.Set("VALUESET").SetField("LETTERS", "D|Delta");
    frame.UpdateFieldOptions("REFILL");
    EXPECT_EQ(C<QComboBox>("REFILL")->currentIndex(), -1);
    EXPECT_EQ(Local("REFILL"), "B");

    // The service's lists sorted by name; the prefix in lower case is a value-set key.
    EXPECT_EQ(Items("MAIL"), (QStringList{"9.mail", "Invitation", "Welcome"}));
    // Index 1 is Invitation, since "9.mail" sorts ahead of the letters; its key 3.mail is stored,
    // not its name.
    C<QComboBox>("MAIL")->setCurrentIndex(1);
    EXPECT_EQ(Local("MAIL"), "3.mail");
    EXPECT_EQ(Items("MAIL_LC"), (QStringList{"X", "Y"}));

    // The user's Delete key does empty the stored value, unlike the refill above.
    QTest::keyClick(C<QComboBox>("KIND"), Qt::Key_Delete);
    EXPECT_EQ(C<QComboBox>("KIND")->currentIndex(), -1);
    EXPECT_EQ(Local("KIND"), "");
}

TEST_F(ValueFields, EditComboTakesAnyTextAndRefills)
{
    frame.SetDataSet(&data);
    EXPECT_EQ(Items("NOTE"), (QStringList{"Alpha", "Beta", "Gamma"}));
    C<QComboBox>("NOTE")->setEditText("free text");
    EXPECT_EQ(Local("NOTE"), "free text");
    mf.Set("VALUESET").SetField("LETTERS", "");
    frame.UpdateFieldOptions("NOTE");
    EXPECT_EQ(Items("NOTE").size(), 3);  // no options: the items stay
}

// Two amounts typed as the user does, applied, then shown again from what was stored: the
// stored value reads back, and the sum stays inside the largest amount with a mark.
TEST_F(ValueFields, AmountsAtTheBoundsSurviveApplyAndTheirSumStaysInside)
{
    // Qt moves the keyboard focus only inside an active window, so without this the typed keys and
    // the leave step would prove nothing.
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    int beeps = 0;
    SetBeepHandler([&] { ++beeps; });
    // A key that would take an amount past the largest is refused with a beep: the
    // amount stays as it was before that key.
    struct Case {
        const char* a;        // typed, "." for the locale's decimal mark
        const char* b;
        const char* storedA;  // after Apply
        // The sum as stored in the working copy, held within plus or minus 900000000000000.00.
        const char* total;
        // Whether the true sum lay outside that range, shown by a tool tip and red text.
        bool marked;
        bool beeped;
    } cases[] = {
        {"900000000000000", "0", "900000000000000.00", "900000000000000.00", false, false},
        {"900000000000000.00", "12.5", "900000000000000.00", "900000000000000.00", true, false},
        {"900000000000000", "900000000000000", "900000000000000.00", "900000000000000.00", true, false},
        {"-900000000000000", "-900000000000000", "-900000000000000.00", "-900000000000000.00", true, true},
        {"899999999999999.99", "0.01", "899999999999999.99", "900000000000000.00", false, false},
        {"900000000000000.01", "0", "900000000000000.00", "900000000000000.00", false, true},
        {"920000000000000", "0", "92000000000000.00", "92000000000000.00", false, true},
        {"--5", "0", "1.00", "1.00", false, true},
    };
    // Some rows traced: 900000000000000 + 12.5 passes the bound, so the total is held there and
    // marked, while 899999999999999.99 + 0.01 lands exactly on it and is not. In 920000000000000
    // the last zero is refused, leaving 92000000000000. The negative row passes no bound while
    // typing; its beep comes from the minus sign alone.
    for (const char* name : {"en_US", "de_DE"}) {
        const QLocale locale(name);
        QLocale::setDefault(locale);
        const auto typed = [&](const char* text) { return QString(text).replace('.', locale.decimalPoint()); };
        for (const Case& c : cases) {
            const std::string what = std::string(name) + " " + c.a + " + " + c.b;
            // Every row starts from the same record. The 1.00 is what "--5" must leave in place.
            data.SetField("COST_A", "1.00");
            data.SetField("COST_B", "0.00");
            frame.SetDataSet(&data);
            // Cleared after binding, so that the count covers the typing and leaving below.
            beeps = 0;
            for (auto [id, text] : {std::pair{"COST_A", c.a}, std::pair{"COST_B", c.b}}) {
                auto* e = C<TAmountStaticEdit>(id);
                e->setFocus();
                // The typed text must replace the old amount, not be added to it.
                e->selectAll();
                QTest::keyClicks(e, typed(text));
                Leave(e);
            }
            EXPECT_EQ(beeps > 0, c.beeped) << what;  // a lone sign beeps too
            frame.ApplyDataAction()->trigger();
            EXPECT_EQ(data.GetField("COST_A"), c.storedA) << what;
            // Shown again from the stored record: what was taken reads back.
            frame.SetDataSet(&data);
            int64_t shown = 0;
            // The text is read under the row's locale and written back under the C locale, so a
            // German "12,50" can be compared with a stored "12.50".
            EXPECT_TRUE(ParseAmount(C<TAmountStaticEdit>("COST_A")->text(), shown, locale)) << what;
            EXPECT_EQ(FormatAmount(shown, false, QLocale::c()).toStdString(), c.storedA) << what;
            EXPECT_EQ(Local("TOTAL"), c.total) << what;
            auto* total = C<TAmountStaticEdit>("TOTAL");
            EXPECT_EQ(!total->toolTip().isEmpty(), c.marked) << what;
            EXPECT_EQ(total->palette().color(QPalette::Text) == QColor(Qt::red), c.marked) << what;
        }
    }
    // Another record bound after a sum beyond the largest amount: its own total is shown
    // without the mark.
    data.SetField("COST_A", "900000000000000");
    data.SetField("COST_B", "900000000000000");
    frame.SetDataSet(&data);
    Leave(C<TAmountStaticEdit>("COST_A"));
    // Runs the sum explicitly so the mark is certainly on. Without it the checks on the next
    // record would pass for no reason, which is why the following line asserts.
    frame.GetField("TOTAL")->UpdateFormula();
    ASSERT_TRUE(C<TAmountStaticEdit>("TOTAL")->palette().color(QPalette::Text) == QColor(Qt::red));
    TGenericDataSet other;
    other.SetField("COST_A", "2.00");
    other.SetField("COST_B", "3.00");
    other.SetField("TOTAL", "5.00");
    frame.SetDataSet(&other);
    // Amounts are whole numbers of ten-thousandths, so 5.00 is 50000.
    EXPECT_EQ(C<TAmountStaticEdit>("TOTAL")->Amount(), 50000);
    EXPECT_TRUE(C<TAmountStaticEdit>("TOTAL")->toolTip().isEmpty());
    EXPECT_FALSE(C<TAmountStaticEdit>("TOTAL")->palette().color(QPalette::Text) == QColor(Qt::red));
    // The frame outlives the local record, so it is bound to the fixture's record again before
    // that one goes.
    frame.SetDataSet(&data);
    // Stored texts no edit makes: a doubled sign counts as no number, like any other.
    for (const char* stored : {"--900000000000000", "--9e17", "-+5", "920000000000000"}) {
        // Each of these adds nothing to the sum, so typing 2 into COST_B must give 2.00. The last
        // is a plain number, but beyond the largest amount.
        data.SetField("COST_A", stored);
        frame.SetDataSet(&data);
        auto* b = C<TAmountStaticEdit>("COST_B");
        b->setFocus();
        b->selectAll();
        QTest::keyClicks(b, "2");
        Leave(b);
        EXPECT_EQ(Local("TOTAL"), "2.00") << stored;
    }
    // The handler refers to the local counter, so it must not stay registered after this test.
    SetBeepHandler(nullptr);
}

// An amount with more than two decimals is stored as the edit shows it, so it reads back
// unchanged and the total adds what the user sees.
TEST_F(ValueFields, AmountsAreStoredAsShown)
{
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    // Mostly halves at the third decimal, of both signs. 7.12501 has one decimal more than
    // ten-thousandths can hold.
    for (const char* typed : {"0.125", "0.135", "-0.125", "1.005", "2.0050", "7.12501"}) {
        data.SetField("COST_A", "0.00");
        data.SetField("COST_B", "0.00");
        frame.SetDataSet(&data);
        auto* e = C<TAmountStaticEdit>("COST_A");
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, typed);
        Leave(e);
        int64_t shown = 0;
        ASSERT_TRUE(ParseAmount(e->text(), shown)) << typed;
        frame.ApplyDataAction()->trigger();
        // The expected text is taken from the edit itself, so the test demands that screen, record
        // and total agree and leaves the direction of rounding open. COST_B is zero, so the total
        // must equal COST_A.
        EXPECT_EQ(data.GetField("COST_A"), FormatAmount(shown, false, QLocale::c()).toStdString()) << typed;
        EXPECT_EQ(Local("TOTAL"), data.GetField("COST_A")) << typed;
    }
}

TEST_F(ValueFields, AmountsGroupWhenNotFocusedAndSum)
{
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    struct Case {
        const char* stored;
        const char* unfocused;
        const char* focused;
        const char* written;
    } cases[] = {{"1234.5", "1,234.50", "1234.50", "1234.50"},
                 {"12,50", "12.50", "12.50", "12.50"},  // a comma without a point reads as the decimal mark
                 {"lots", "0.00", "0.00", "lots"}};     // leaving does not overwrite what it cannot read
    for (const Case& c : cases) {
        data.SetField("COST_A", c.stored);
        frame.SetDataSet(&data);
        auto* a = C<TAmountStaticEdit>("COST_A");
        EXPECT_EQ(a->text().toStdString(), c.unfocused) << c.stored;
        a->setFocus();
        EXPECT_EQ(a->text().toStdString(), c.focused) << c.stored;
        Leave(a);
        // Nothing was typed, yet leaving rewrites a readable amount in the normal form: 1234.5
        // becomes 1234.50.
        EXPECT_EQ(Local("COST_A"), c.written) << c.stored;
    }

    // Switched before the record is bound, so the amounts are shown and read the German way: 10.25
    // plus a typed "2,5" gives 12.75.
    QLocale::setDefault(QLocale("de_DE"));
    data.SetField("COST_A", "10.25");
    data.SetField("COST_B", "");
    frame.SetDataSet(&data);
    auto* b = C<TAmountStaticEdit>("COST_B");
    b->setFocus();
    b->selectAll();
    QTest::keyClicks(b, "2,5");
    Leave(b);
    EXPECT_EQ(Local("COST_B"), "2.50");
    EXPECT_EQ(Local("TOTAL"), "12.75");  // stored with a point under every locale
    EXPECT_EQ(C<TAmountStaticEdit>("TOTAL")->text(), "12,75");
}

TEST_F(ValueFields, SliderColourHidden)
{
    data.SetField("LEVEL", "junk");
    data.SetField("TINT", "#FF336699");
    data.SetField("SECRET", "kept as is");
    frame.SetDataSet(&data);
    auto* level = C<QSlider>("LEVEL");
    EXPECT_EQ(level->minimum(), 0);
    EXPECT_EQ(level->maximum(), 32767);
    // Text that is no number puts the slider at its minimum.
    EXPECT_EQ(level->value(), 0);
    level->setValue(42);
    EXPECT_EQ(Local("LEVEL"), "42");
    // The unreadable maximum is ignored and the old 32767 stays, while the other properties in the
    // same call still take effect.
    frame.SetFormFieldProperties("LEVEL", {"@min-value=10", "@max-value=x", "@visible=false", "@description=Volume"});
    EXPECT_EQ(level->minimum(), 10);
    EXPECT_EQ(level->maximum(), 32767);
    EXPECT_TRUE(level->isHidden());

    EXPECT_EQ(frame.GetField("TINT")->GetData(), "#FF336699");
    // A colour field has no empty state: an empty text reads back as a full colour value.
    data.SetField("TINT", "");
    frame.SetDataSet(&data);
    EXPECT_EQ(frame.GetField("TINT")->GetData(), "#FF000000");
    frame.ApplyDataAction()->trigger();
    // The hidden field has no editor, and its value must come through binding and applying
    // unchanged.
    EXPECT_EQ(frame.GetField("SECRET")->GetData(), "kept as is");
}

TEST_F(ValueFields, RenderAreaRepaintsWithTheEditedValues)
{
    frame.SetDataSet(&data);
    frame.show();
    QApplication::processEvents();
    // The template asks for 10, but a render area is at least 20 high; the 150 of TALL is kept.
    EXPECT_EQ(C<TRenderArea>("PREVIEW")->height(), 20);
    EXPECT_EQ(C<TRenderArea>("TALL")->height(), 150);
    EXPECT_EQ(C<TRenderArea>("TALL")->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    // An unknown colour name falls back to white.
    EXPECT_EQ(C<TRenderArea>("ODD")->palette().color(QPalette::Window), QColor(Qt::white));

    // The first paints are over by now, so what is counted from here comes from the edit.
    preview.drawn.clear();
    const int before = preview.area->PaintCount();
    C<QLineEdit>("NAME")->setText("Gala");
    // Qt delays a repaint until events are processed. NAME names PREVIEW as its update-field, so
    // one edit gives one paint, and that paint already sees "Gala" without an apply.
    QApplication::processEvents();
    EXPECT_EQ(preview.area->PaintCount(), before + 1);
    EXPECT_EQ(preview.drawn, std::vector<std::string>{"Gala"});
    const char* dir = std::getenv("QV_BINARY_DIR");
    // Grabbing paints the widgets again, so it has to come after the paint count is checked.
    EXPECT_TRUE(frame.grab().save(
        QString::fromStdString((std::filesystem::path(dir ? dir : ".") / "forms_value_fields.png").string())));
}

}  // namespace
}  // namespace qv
