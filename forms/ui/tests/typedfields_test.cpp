// Numbers, dates and times under several locales.

#include "forms/ui/dynframe.h"
#include "forms/ui/timeedit.h"

#include "core/uil.h"
#include "fakemainform.h"
#include "ui/controls/tests/support/localekeys.h"
#include "ui/controls/numericedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv {
namespace {

// Limits count in units of the last decimal: DELTA's min-value of -500 with decpos 2 is -5.00.
// WIDE asks for more decimals than a field keeps, and DELTA and COUNT are bounded on one side
// only, so that each test can run into a single limit.
const char* kTemplate = R"(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="PRICE" type="NUMERIC" description="Price" label-width="60" width="110" decpos="2" unit="EUR" unit-width="30"/><br/>
<FIELD id="COUNT" type="NUMERIC" description="Count" label-width="60" width="80" max-value="100"/><br/>
<FIELD id="DELTA" type="NUMERIC" description="Delta" label-width="60" width="80" decpos="2" min-value="-500"/><br/>
<FIELD id="SPIN" type="NUMERIC" description="Spin" label-width="60" width="80" spin-edit="true" min-value="0" max-value="10"/><br/>
<FIELD id="WIDE" type="NUMERIC" description="Wide" label-width="60" width="80" decpos="12"/><br/>
<FIELD id="DAY" type="DATE" description="Day" label-width="60" width="110"/><br/>
<FIELD id="AT" type="TIME" description="At" label-width="60" width="60"/><br/>
<FIELD id="RATE" type="NUMERIC" description="Rate" label-width="60" width="120" decpos="2" spin-edit="true"/>
</form>)";

// The parameter is a locale name. Each test gets a new frame built under that locale; a test fills
// data, calls Bind, and then compares the widget's text, the field's GetData and the frame's local
// copy, which can differ from one another.
class TypedFields : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // have to be static.
        static int argc = 1;
        static char name[] = "forms_typedfields_test";
        static char* argv[] = {name, nullptr};
        // A process can have only one application object, and the suites derived from this one run
        // this function too, so it is made once and kept.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // Set before the form is loaded, so that the fields are built and filled under the tested
        // locale.
        QLocale::setDefault(QLocale(GetParam()));
        frame.LoadFormText(kTemplate, "TYPED");
        frame.BuildForm();
        frame.FitSize();
    }
    // The default locale is global to the process and would otherwise leak into whatever test runs
    // next.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // Tests also call this again after changing data, to load the new values into the same widgets
    // as if another record were opened.
    void Bind() { frame.SetDataSet(&data); }
    template <class W>
    W* C(const char* id)
    {
        // Widgets carry the field id as their object name. The result is null when the id or the
        // widget type does not match.
        return frame.findChild<W*>(id);
    }
    // Reads the frame's working copy, not the data set that was bound.
    std::string Local(const char* id) { return frame.localdata()->GetField(id); }
    // A number as the user's format writes it, without grouping.
    static QString Dec(double v, int decimals = 2)
    {
        // Takes the default locale that SetUp chose: 12.5 becomes 12.50 under en_US and 12,50
        // under de_DE.
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l.toString(v, 'f', decimals);
    }

    // Members are destroyed from the last to the first, so the frame goes before the data set
    // whose address it was given and before the main form.
    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
};

TEST_P(TypedFields, NumbersShowTheUserFormatAndKeepTheirLimits)
{
    // A comma as the decimal mark and a unit attached: this stored spelling must read as 12.5
    // under each locale, including en_US, where a typed comma would group.
    data.SetField("PRICE", "12,5EUR");
    Bind();
    EXPECT_EQ(C<QLineEdit>("PRICE")->text(), Dec(12.5));
    EXPECT_EQ(Local("PRICE"), "12,5EUR");  // binding alone writes nothing back
    EXPECT_EQ(frame.GetField("PRICE")->GetData(), "12.50EUR");  // stored in the fixed form
    EXPECT_EQ(C<QLineEdit>("DELTA")->text(), Dec(0));  // empty shows 0

    QLineEdit* count = C<QLineEdit>("COUNT");
    count->selectAll();
    // The first two keys give 2 and 25, which are allowed; the third would give 250 and the field
    // falls back to its maximum while still in use.
    QTest::keyClicks(count, "250");
    EXPECT_EQ(count->text(), "100");  // at once
    EXPECT_EQ(Local("COUNT"), "100");

    QLineEdit* delta = C<QLineEdit>("DELTA");
    delta->selectAll();
    // -7 lies below the lower limit of -5.00, so the limit is shown in the user's format and
    // stored with a decimal point.
    QTest::keyClicks(delta, "-7");
    EXPECT_EQ(delta->text(), Dec(-5));
    EXPECT_EQ(Local("DELTA"), "-5.00");

    // 25 digits, pasted or stored, clamp without wrapping around.
    count->setText("1234567890123456789012345");
    EXPECT_EQ(Local("COUNT"), "100");
    // The upper limit is the largest 32-bit integer counted in units of the last decimal:
    // 2147483647 at nine decimals is 2.147483647.
    data.SetField("WIDE", "99999999999999999999");
    Bind();
    // At most nine decimals; the stored number reads back as the upper limit.
    EXPECT_EQ(frame.GetField("WIDE")->GetData(), "2.147483647");
}

// A number typed or pasted in the user's grouping is stored so that it reads back as
// the same number, in a field with decimals and one without.
// Earlier versions stored what the field showed, in the locale's own digits and marks:
// such a stored value opens as its number instead of 0, and is stored again in ASCII.
TEST_P(TypedFields, NumbersStoredInTheLocalesOwnDigitsOpenAsTheirNumber)
{
    // None of the locales this suite runs under uses these digits, so reading must not depend on
    // the current locale. The two cases with a minus have an invisible direction mark in front of
    // the sign, which must not stop the number from being read.
    const struct {
        const char* field;
        const char* stored;
        const char* expected;
    } cases[] = {
        {"DELTA", "\u0661\u0662\u066B\u0660\u0661", "12.01"},      // ar_EG
        {"COUNT", "\u06F4\u06F3", "43"},                            // fa_IR
        {"DELTA", "\u09E7.\u09EB\u09E7", "1.51"},                  // bn_BD
        {"DELTA", "\u061C-\u0664\u066B\u0665", "-4.50"},          // ar_EG minus
        {"DELTA", "\u200E\u2212\u06F1\u066B\u06F2", "-1.20"},   // fa_IR minus
        {"COUNT", "\u0661\u066C\u0660\u0660\u0660", "100"},      // grouped, past the maximum
        {"DELTA", "12.5", "12.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        data.SetField(c.field, c.stored);
        Bind();
        // Only the field's own output is compared. The grouped case reads as 1000 and is then cut
        // to COUNT's maximum of 100.
        EXPECT_EQ(frame.GetField(c.field)->GetData(), c.expected);
    }
}

TEST_P(TypedFields, GroupedNumbersReadBackAsTyped)
{
    // The same text can be another number elsewhere: 5.000 is five thousand under de_DE, so cases
    // with grouping name their locale. The three Finnish ones differ only in the kind of space
    // between the groups.
    struct Case {
        const char* locale;  // nullptr: every locale
        const char* field;
        QString typed;
        double number;
    } cases[] = {
        {"en_US", "PRICE", "1,234.50", 1234.5},
        {"en_US", "PRICE", "1,000", 1000},
        {"de_DE", "PRICE", "1.234,50", 1234.5},
        {"de_DE", "PRICE", "5.000", 5000},
        {"fi_FI", "PRICE", QString::fromUtf8("1\u00A0234,50"), 1234.5},
        {"fi_FI", "PRICE", QString::fromUtf8("1\u202F234,50"), 1234.5},
        {"fi_FI", "PRICE", "1 234,50", 1234.5},
        {nullptr, "PRICE", "1e3", 1000},
        {nullptr, "PRICE", "+7", 7},
        {nullptr, "PRICE", "-12", -12},
    };
    Bind();
    for (const Case& c : cases) {
        if (c.locale && GetParam() != std::string(c.locale))
            continue;
        SCOPED_TRACE(c.typed.toStdString());
        C<QLineEdit>(c.field)->setText(c.typed);
        const std::string stored = Local(c.field);
        // Feeding the stored text back makes the field show what it parsed from storage instead of
        // what was typed, so a spelling that reads back as another number is caught here.
        frame.GetField(c.field)->SetData(stored);
        EXPECT_EQ(C<QLineEdit>(c.field)->text(), Dec(c.number)) << stored;
    }
}

TEST_P(TypedFields, SpinSteps)
{
    Bind();
    auto* spin = C<TNumericStaticEdit>("SPIN");
    // The spin part is used through this pointer below, so the test has to stop here if there is
    // none.
    ASSERT_NE(spin->SpinEdit(), nullptr);
    for (int i = 0; i < 12; ++i)
        spin->SpinEdit()->Step(+1);
    // SPIN starts empty, which counts as 0, so twelve steps reach the maximum of 10 and the last
    // two change nothing.
    EXPECT_EQ(spin->text(), "10");
    EXPECT_EQ(Local("SPIN"), "10");
    // A single step down gives 9 at once, which shows that the surplus steps were not saved up.
    spin->SpinEdit()->Step(-1);
    EXPECT_EQ(Local("SPIN"), "9");
}

TEST_P(TypedFields, DatesReadIsoAndShowDayMonthYear)
{
    struct Case {
        const char* stored;
        const char* shown;
        const char* read;
    } cases[] = {
        {"2024-05-31", "31.05.2024", "2024-05-31"},
        {"2024-05-31T01:30:00+02:00", "30.05.2024", "2024-05-30"},  // the date of that moment in UTC
        {"2024-05-31T23:30:00Z", "31.05.2024", "2024-05-31"},
        {"", "Choose a date", ""},
        {"31.05.2024", "Choose a date", ""},
    };
    // In the case with an offset, 01:30 at +02:00 is 23:30 UTC on the day before, hence 30 May. A
    // text that is not an ISO date counts as no date, although the local copy still holds it.
    for (const Case& c : cases) {
        data.SetField("DAY", c.stored);
        Bind();
        EXPECT_EQ(C<QDateEdit>("DAY")->text().toStdString(), c.shown) << c.stored;
        EXPECT_EQ(frame.GetField("DAY")->GetData(), c.read) << c.stored;
        EXPECT_EQ(Local("DAY"), c.stored);  // kept until the user edits
    }
    auto* day = C<QDateEdit>("DAY");
    // The last case left an unreadable text in the local copy; the first real edit replaces it
    // with the ISO form, and Delete then stores an empty text.
    day->setDate(QDate(2025, 1, 2));
    EXPECT_EQ(Local("DAY"), "2025-01-02");
    QTest::keyClick(day, Qt::Key_Delete);
    EXPECT_EQ(Local("DAY"), "");
}

TEST_P(TypedFields, TimesRoundTrip)
{
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"1899-12-30T08:15:00.000Z", "08:15"},
        {"08:15", "08:15"},
        {"junk", "00:00"},  // never the previous record's time
    };
    // The order of the cases matters: the unreadable one comes after 08:15, so a time left over
    // from the record before would show up.
    for (const Case& c : cases) {
        data.SetField("AT", c.stored);
        Bind();
        EXPECT_EQ(C<TTimeEdit>("AT")->text().toStdString(), c.shown) << c.stored;
        EXPECT_EQ(Local("AT"), c.stored);
    }
    data.SetField("AT", "08:15");
    Bind();
    EXPECT_EQ(frame.GetField("AT")->GetData(), "1899-12-30T08:15:00.000Z");  // not midnight under any locale
    auto* at = C<TTimeEdit>("AT");
    at->setFocus();
    at->setCursorPosition(0);
    // Typing overwrites from the first position and passes over the colon, so four digits fill the
    // whole field.
    QTest::keyClicks(at, "1945");
    EXPECT_EQ(at->text(), "19:45");
    EXPECT_EQ(Local("AT"), "1899-12-30T19:45:00.000Z");
    // Escape goes back to the time that was bound, not just one key back.
    QTest::keyClick(at, Qt::Key_Escape);
    EXPECT_EQ(at->text(), "08:15");

    // One locale is enough for the picture; the others would overwrite the same file. Without
    // QV_BINARY_DIR it lands in the current directory.
    if (std::string(GetParam()) == "de_DE") {
        frame.show();
        const char* dir = std::getenv("QV_BINARY_DIR");
        EXPECT_TRUE(frame.grab().save(
            QString::fromStdString((std::filesystem::path(dir ? dir : ".") / "forms_typed_fields.png").string())));
    }
}

// Typing, pasting and stepping in the shown form, as the user does it.
const char* kEditTemplate = R"(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="EVERY" type="NUMERIC" description="Every" label-width="60" width="80" min-value="1" max-value="240" spin-edit="true"/><br/>
<FIELD id="RANGE" type="NUMERIC" description="Range" label-width="60" width="80" min-value="0" max-value="10" spin-edit="true"/><br/>
<FIELD id="FREE" type="NUMERIC" description="Free" label-width="60" width="120" spin-edit="true"/><br/>
<FIELD id="FEE" type="AMOUNT" description="Fee" label-width="60" width="120"/><br/>
<FIELD id="AT" type="TIME" description="At" label-width="60" width="60"/><br/>
<FIELD id="RATE" type="NUMERIC" description="Rate" label-width="60" width="120" decpos="2" spin-edit="true"/>
</form>)";

// The shipped position and size dialog, typed into as the user does and applied: what its
// fields hand back reads as the number the user meant in his own format.
TEST_P(TypedFields, ThePositionDialogsNumbersReadAsTyped)
{
    std::ifstream in(std::string(std::getenv("QV_DATA_DIR")) + "/forms/OBJ_PROP_EN.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as an empty text, so a wrong data directory ends the
    // test here instead of building an empty form.
    ASSERT_FALSE(text.empty());
    TdynamicFrame dialog;
    dialog.LoadFormText(text, "OBJ_PROP");
    dialog.BuildForm();
    dialog.FitSize();
    TGenericDataSet ds;
    // No expected result is 10, so a field that ignored the typing cannot pass by accident.
    for (const char* id : {"XPOS", "YPOS", "WIDTH", "HEIGHT"})
        ds.SetField(id, "10");
    dialog.SetDataSet(&ds);
    dialog.show();
    // The edit takes a point or a comma typed as the locale's decimal mark, so what is
    // read is what the box shows.
    const std::pair<const char*, int32_t> typed[] = {{"5.000", 5}, {"-3", -3}, {"12,5", 13}, {"1234.4", 1234}};
    const char* ids[] = {"XPOS", "YPOS", "WIDTH", "HEIGHT"};
    for (size_t i = 0; i < 4; ++i) {
        auto* e = dialog.findChild<QLineEdit*>(ids[i]);
        ASSERT_NE(e, nullptr) << ids[i];
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, typed[i].first);
        // Either mark typed comes out as the locale's own: 12,5 shows as 12.5 under en_US, and
        // 5.000 as 5,000 under de_DE, where it still means five.
        EXPECT_EQ(e->text(), QString(typed[i].first).replace(QRegularExpression("[.,]"), QLocale().decimalPoint()));
    }
    // HEIGHT was typed into last and still has the focus; moving away makes it finish its edit
    // before the data is applied.
    dialog.findChild<QLineEdit*>("XPOS")->setFocus();
    dialog.ApplyDataAction()->trigger();
    for (size_t i = 0; i < 4; ++i) {
        int32_t v = 0;
        // The applied texts are read back from the data set and rounded to whole numbers: 12.5
        // becomes 13 and 1234.4 becomes 1234.
        EXPECT_TRUE(ParseTypedInt(QString::fromStdString(ds.GetField(ids[i])), v)) << ds.GetField(ids[i]);
        EXPECT_EQ(v, typed[i].second) << GetParam() << " " << ids[i] << " " << ds.GetField(ids[i]);
    }
}

// Runs the same checks on a shown and active window, so that keys, focus changes and the clipboard
// work as for a user. SetUp stands in for the base one instead of calling it, because the form is
// built from another template, and it counts beeps as the sign of refused input.
class TypedFieldEditing : public TypedFields {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(GetParam()));
        // The handler is global and captures this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        SetBeepHandler([this] { ++Beeps; });
        frame.LoadFormText(kEditTemplate, "EDITING");
        frame.BuildForm();
        frame.FitSize();
        data.SetField("EVERY", "10");
        data.SetField("AT", "09:00");
        Bind();
        frame.SetFormEnabled(true);
        frame.show();
        frame.activateWindow();
        // Focus events reach the fields only in an active window, and storing on leaving a field
        // depends on them.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
    void TearDown() override
    {
        SetBeepHandler(nullptr);
        TypedFields::TearDown();
    }
    void Focus(QWidget* w)
    {
        w->setFocus();
        // Lets the field that lost the focus finish its work before the caller checks or types
        // anything.
        QApplication::processEvents();
    }
    // Selects the field's text and types over it.
    void TypeInto(QLineEdit* e, const char* text)
    {
        Focus(e);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    int Beeps = 0;
};

TEST_P(TypedFieldEditing, SpinFieldsShowStoreAndStepFromWhatIsTyped)
{
    enum Act { Leave, Up, ShiftUp, Down, ShiftDown, ArrowUp, UpThrice };
    // FREE sets no limits, so it ends at those of the 32-bit range without wrapping: a shift step
    // from 2147483642 stops at 2147483647, and downwards the end is -2147483647. The RANGE cases
    // show that a larger step, or one from a value outside, ends on the limit.
    struct Case {
        const char* field;
        const char* typed;
        Act act;
        const char* shown;
    } cases[] = {
        {"EVERY", "45", Leave, "45"},
        {"EVERY", "45", Up, "46"},
        {"EVERY", "45", ArrowUp, "46"},  // left first, then the arrow button
        {"EVERY", "240", Up, "240"},
        {"EVERY", "1", Down, "1"},
        {"RANGE", "10", UpThrice, "10"},
        {"RANGE", "8", ShiftUp, "10"},
        {"RANGE", "45", Up, "10"},  // out of range steps back into it
        {"FREE", "2147483642", ShiftUp, "2147483647"},
        {"FREE", "-2147483640", ShiftDown, "-2147483647"},
        {"FREE", "-5", Down, "-6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        auto* e = C<TNumericStaticEdit>(c.field);
        TypeInto(e, c.typed);
        switch (c.act) {
        case Leave: break;
        case Up: QTest::keyClick(e, Qt::Key_Up); break;
        case ShiftUp: QTest::keyClick(e, Qt::Key_Up, Qt::ShiftModifier); break;
        case Down: QTest::keyClick(e, Qt::Key_Down); break;
        case ShiftDown: QTest::keyClick(e, Qt::Key_Down, Qt::ShiftModifier); break;
        case UpThrice:
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(e, Qt::Key_Up);
            break;
        case ArrowUp:
            // Leaving first makes the field store 45, so the button must step from the stored
            // value and not from an edit still open. The first tool button found is the one that
            // steps up.
            Focus(C<QLineEdit>("FEE"));
            QTest::mouseClick(e->SpinEdit()->findChildren<QToolButton*>().at(0), Qt::LeftButton);
            break;
        }
        Focus(C<QLineEdit>("FEE"));  // leaving the field
        // These fields have no decimals and show no grouping, so the text shown and the text
        // stored must be identical.
        EXPECT_EQ(e->text().toStdString(), c.shown);
        EXPECT_EQ(frame.GetField(c.field)->GetData(), c.shown);
        EXPECT_EQ(Local(c.field), c.shown);
    }
}

// A pasted number in another spelling (grouped, with an exponent) is stored as the
// field shows it after leaving, never in a spelling that reads back as another number.
TEST_P(TypedFieldEditing, PastedSpinNumbersAreStoredAsShown)
{
    // The cases are built after SetUp, so the expected text from Dec already follows the tested
    // locale.
    struct Case {
        const char* locale;  // nullptr: every locale
        const char* field;
        QString pasted;
        bool up;  // then one step up
        QString shown;
    } cases[] = {
        {"en_US", "FREE", "1,000", false, "1000"},
        {"de_DE", "FREE", "1.000", false, "1000"},
        {nullptr, "FREE", "1e3", false, "1000"},
        {nullptr, "FREE", "+7", false, "7"},
        {nullptr, "RATE", "1234", true, Dec(1234.01)},  // a decimal step shows no grouping
    };
    // Stored in the fixed form: the same number as shown.
    auto stored = [](const QString& shown) {
        // Turns the text shown into the fixed form: 1234,01 under de_DE is read as a number and
        // written as 1234.01. Two decimals are written only if a decimal mark is shown, which
        // separates RATE from FREE.
        double v = 0;
        EXPECT_TRUE(ReadTypedNumber(shown, v)) << shown.toStdString();
        return QString::number(v, 'f', shown.contains(QLocale().decimalPoint()) ? 2 : 0).toStdString();
    };
    for (const Case& c : cases) {
        if (c.locale && GetParam() != std::string(c.locale))
            continue;
        SCOPED_TRACE(c.pasted.toStdString());
        auto* e = C<TNumericStaticEdit>(c.field);
        QApplication::clipboard()->setText(c.pasted);
        Focus(e);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        // The step starts from pasted text that has not been left yet: 1234 plus RATE's smallest
        // unit gives 1234.01.
        if (c.up)
            QTest::keyClick(e, Qt::Key_Up);
        Focus(C<QLineEdit>("FEE"));
        EXPECT_EQ(e->text(), c.shown);
        EXPECT_EQ(frame.GetField(c.field)->GetData(), stored(c.shown));
        EXPECT_EQ(Local(c.field), stored(c.shown));
    }
}

TEST_P(TypedFieldEditing, PastedAmountsTakeTheLocalesUsualGroupings)
{
    struct Case {
        const char* locale;
        QString pasted;
        // Amounts are whole numbers of ten-thousandths: 1234.50 is 12345000.
        int64_t amount;
    } cases[] = {
        {"en_US", "1,234.50", 12345000},
        {"de_DE", "1.234,50", 12345000},
        {"fr_FR", QString::fromUtf8("1\u00A0234,50"), 12345000},
        {"fr_FR", "1 234,50", 12345000},
        {"fr_FR", QString::fromUtf8("1\u202F234,50"), 12345000},
        {"de_CH", "1'234.50", 12345000},
        {"de_CH", QString::fromUtf8("1\u2019234.50"), 12345000},
        {"de_CH", "12'345'678.05", 123456780500},
    };
    auto* fee = C<TAmountStaticEdit>("FEE");
    for (const Case& c : cases) {
        if (GetParam() != std::string(c.locale))
            continue;
        SCOPED_TRACE(c.pasted.toStdString());
        // Starting from zero keeps the amount of the case before from passing for this one.
        fee->SetAmount(0);
        QApplication::clipboard()->setText(c.pasted);
        Focus(fee);
        fee->selectAll();
        QTest::keyClick(fee, Qt::Key_V, Qt::ControlModifier);
        // Checked before the field is left, so the paste itself must be accepted and converted;
        // regrouping for display comes only afterwards.
        EXPECT_EQ(Beeps, 0);
        EXPECT_EQ(fee->Amount(), c.amount);
        Focus(C<QLineEdit>("EVERY"));
        EXPECT_EQ(fee->text(), FormatAmount(c.amount, true));
    }
}

TEST_P(TypedFieldEditing, TheTimeFieldStoresWhatItShows)
{
    enum Act { MenuPaste, KeyPaste, KeyCut, MenuCut, Drop };
    // Refused text must leave 09:00 untouched and beep. Pasting is stricter than typing: 1830
    // without a colon is refused, although the same kind of digits can be typed one by one, while
    // blanks around the time and a one-digit hour are accepted.
    struct Case {
        Act act;
        const char* clip;  // pasted or dropped
        const char* shown;
        bool beeps;
    } cases[] = {
        {MenuPaste, "18:30", "18:30", false},
        {KeyPaste, "18:30", "18:30", false},
        {KeyPaste, " 7:05 ", "07:05", false},
        {MenuPaste, "garbage", "09:00", true},
        {KeyPaste, "25:00", "09:00", true},
        {KeyPaste, "1830", "09:00", true},
        {KeyCut, "", "00:00", false},   // cut blanks the selection as Delete does
        {MenuCut, "", "00:00", false},
        {Drop, "18:30", "18:30", false},
        {Drop, "18", "09:00", true},
    };
    auto* at = C<TTimeEdit>("AT");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.act)) + " " + c.clip);
        // Each case starts again from 09:00, so the order of the cases has no influence.
        data.SetField("AT", "09:00");
        Bind();
        frame.SetFormEnabled(true);
        Beeps = 0;
        Focus(at);
        at->selectAll();
        // The cut cases have no clip text and leave the clipboard alone, since the cut itself is
        // to fill it.
        if (*c.clip)
            QApplication::clipboard()->setText(c.clip);
        switch (c.act) {
        case MenuPaste:
        case MenuCut: {
            // The context menu's own action, triggered as a click on it would.
            QTimer::singleShot(0, [&] {
                // Runs inside the event loop of the open menu. It has to be queued before the
                // event is sent, because sendEvent returns only after the menu has closed.
                auto* menu = at->findChild<QMenu*>();
                ASSERT_NE(menu, nullptr);
                for (QAction* a : menu->actions())
                    if (a->objectName() == (c.act == MenuPaste ? "edit-paste" : "edit-cut"))
                        a->trigger();
                // Ends the menu's event loop so that the test can go on.
                menu->close();
            });
            QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), at->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(at, &ev);
            break;
        }
        case KeyPaste: QTest::keyClick(at, Qt::Key_V, Qt::ControlModifier); break;
        case KeyCut:
            QTest::keyClick(at, Qt::Key_X, Qt::ControlModifier);
            // Blanking the field is not enough for a cut: the old time must have reached the
            // clipboard.
            EXPECT_EQ(QApplication::clipboard()->text(), "09:00");
            break;
        case Drop: {
            QMimeData mime;
            mime.setText(c.clip);
            QDropEvent ev(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            // Straight to the widget: outside a drag the application does not route drops.
            static_cast<QObject*>(at)->event(&ev);
            break;
        }
        }
        EXPECT_EQ(at->text().toStdString(), c.shown);
        // The stored form puts the time on a fixed date: 07:05 gives 1899-12-30T07:05:00.000Z.
        EXPECT_EQ(frame.GetField("AT")->GetData(), std::string("1899-12-30T") + c.shown + ":00.000Z");
        // Only whether it beeped counts, not how many times.
        EXPECT_EQ(Beeps > 0, c.beeps);
    }
}

// Under locales with their own digits and marks: what is typed stays as typed while the
// field is in use, and what is stored (ASCII digits, a decimal point) reads back, after
// saving and opening again, as the number shown.
class TypedNumberEditing : public TypedFieldEditing {};

TEST_P(TypedNumberEditing, TypedNumbersAreStoredAsTheNumberShown)
{
    enum Act { Keys, LocalDigits, StepUp, EditInside };
    // For LocalDigits the typed text is empty because it is made from the number under the tested
    // locale. A step adds one unit of the last decimal, so RATE goes from 1 to 1.01 and FREE from
    // 41 to 42.
    struct Case {
        Act act;
        const char* field;
        const char* typed;  // keys; for EditInside the key typed after the first digit
        double number;      // shown and stored
    } cases[] = {
        {Keys, "RATE", "12.5", 12.5},
        {Keys, "RATE", "7", 7},
        {Keys, "FREE", "43", 43},
        {LocalDigits, "RATE", "", 12.75},
        {LocalDigits, "FREE", "", 2026},
        {StepUp, "RATE", "1", 1.01},
        {StepUp, "FREE", "41", 42},
        {EditInside, "RATE", "3", 132.5},  // in "12.50": 1|2.50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " act " + std::to_string(int(c.act)) + " " + c.typed);
        auto* e = C<TNumericStaticEdit>(c.field);
        // Must agree with the decpos values in kEditTemplate.
        const int decimals = std::string(c.field) == "RATE" ? 2 : 0;
        Beeps = 0;
        switch (c.act) {
        case Keys: {
            TypeInto(e, c.typed);
            // As typed, with the locale's decimal mark for the point: never rewritten.
            QString expected = QString::fromLatin1(c.typed);
            // Only the mark is replaced. Digits typed in ASCII stay ASCII while the field is in
            // use, even where the locale has its own.
            expected.replace(u'.', QLocale().decimalPoint());
            EXPECT_EQ(e->text(), expected);
            break;
        }
        case LocalDigits: {
            QLocale l;
            l.setNumberOptions(QLocale::OmitGroupSeparator);
            // Gives the number in the locale's own digits and decimal mark, without grouping.
            const QString text = l.toString(c.number, 'f', decimals);
            Focus(e);
            e->selectAll();
            Testing::TypeOnTheLocalesKeyboard(e, text);
            EXPECT_EQ(e->text(), text);
            break;
        }
        case StepUp:
            TypeInto(e, c.typed);
            QTest::keyClick(e, Qt::Key_Up);
            break;
        case EditInside:
            data.SetField(c.field, "12.50");
            Bind();
            frame.SetFormEnabled(true);
            Focus(e);
            e->deselect();
            // The caret stands after the first digit, so the key 3 turns 12.50 into 132.50. A
            // field that rewrote its text on each key would move the caret away from position 2.
            e->setCursorPosition(1);
            QTest::keyClicks(e, c.typed);
            EXPECT_EQ(e->cursorPosition(), 2) << "the caret stays where the user typed";
            break;
        }
        EXPECT_EQ(Beeps, 0);
        // Left: stored in the fixed form, read back as the number typed.
        const std::string expected = QString::number(c.number, 'f', decimals).toStdString();
        // Leaving is what turns the typed text into the user's format, so the checks on text and
        // storage come after it.
        Focus(C<QLineEdit>("FEE"));
        EXPECT_EQ(e->text(), Dec(c.number, decimals)) << "left: shown in the user's format";
        EXPECT_EQ(Local(c.field), expected);
        // Saved and opened again.
        frame.ApplyDataAction()->trigger();
        // The data set must hold ASCII digits and a decimal point. Binding it again then proves
        // that this text opens as the same number under the same locale.
        EXPECT_EQ(data.GetField(c.field), expected);
        Bind();
        frame.SetFormEnabled(true);
        EXPECT_EQ(e->text(), Dec(c.number, decimals));
        EXPECT_EQ(frame.GetField(c.field)->GetData(), expected);
    }
}

// fr_FR and de_CH are here for the pasted amounts, which have cases for their spaces and
// apostrophes.
INSTANTIATE_TEST_SUITE_P(Locales, TypedFieldEditing, ::testing::Values("en_US", "de_DE", "fr_FR", "de_CH"));

// A parameterized test runs only for the fixture it names, so the tests of TypedFieldEditing are
// not repeated under these locales. The last three bring digits of their own.
INSTANTIATE_TEST_SUITE_P(Locales, TypedNumberEditing, ::testing::Values("en_US", "de_DE", "ar_EG", "fa_IR", "bn_BD"));

// fi_FI adds a locale that groups with a space, which the grouped cases need.
INSTANTIATE_TEST_SUITE_P(Locales, TypedFields, ::testing::Values("en_US", "de_DE", "fi_FI"));

}  // namespace
}  // namespace qv
