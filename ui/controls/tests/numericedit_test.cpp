/*
 * Checks number entry from the single key up to whole widgets: the key filter, the reading and
 * writing of amounts, the edits built on them and the up-down control. The free functions are
 * handed a QLocale, while the widgets work with the default one, so widget tests set the default
 * before they create a widget. Amounts are integers in ten-thousandths, which makes 12345000 the
 * amount 1,234.50. Beeps are counted by the fixture and serve as the sign that a key or text was
 * refused.
 */
#include "ui/controls/numericedit.h"

#include "controlsfixture.h"

#include <QFormLayout>
#include <QTest>

using namespace qv;

namespace {

// Counts beeps through a handler and restores the global settings a test may have changed.
class NumericEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetBeepHandler([this] { ++Beeps; });
    }
    void TearDown() override
    {
        // The handler holds this fixture's address, so it has to be removed before the object is
        // destroyed.
        SetBeepHandler(nullptr);
        // The default locale applies to the whole process, and without this the next test would
        // start with the one set last.
        QLocale::setDefault(QLocale::c());
    }
    int Beeps = 0;
};

TEST_F(NumericEdit, KeyFilterByLocale)
{
    // Text is what the field holds before the key, Refuse forbids the minus sign, and Becomes is
    // the character left in the variable after the call.
    struct TCase {
        const char* Locale;
        TTypeForEdit Type;
        const char* Text;
        QChar Typed;
        bool Refuse;
        bool Passes;
        QChar Becomes;
    };
    // Becomes is checked for refused keys too: under de_DE a "." typed after "12,5" is turned into
    // "," and then refused as a second decimal mark. Signs are not counted, so "-" passes even
    // after "+-".
    const TCase cases[] = {
        {"de_DE", TTypeForEdit::teNumber, "12", u'.', false, true, u','},
        {"de_DE", TTypeForEdit::teNumber, "12,5", u',', false, false, u','},
        {"de_DE", TTypeForEdit::teNumber, "12,5", u'.', false, false, u','},
        {"en_US", TTypeForEdit::teNumber, "12", u',', false, true, u'.'},
        {"en_US", TTypeForEdit::teNumber, "1.2", u'.', false, false, u'.'},
        {"en_US", TTypeForEdit::teNumber, "+-", u'-', false, true, u'-'},
        {"en_US", TTypeForEdit::teNumber, "", u'-', true, false, u'-'},
        {"en_US", TTypeForEdit::teNumber, "", u'+', true, true, u'+'},
        {"en_US", TTypeForEdit::teInteger, "1", u'.', false, false, u'.'},
        {"en_US", TTypeForEdit::teInteger, "1", u'7', false, true, u'7'},
        {"en_US", TTypeForEdit::teInteger, "1", u'x', false, false, u'x'},
        {"en_US", TTypeForEdit::teNumber, "1", u'e', false, false, u'e'},
        // The Persian minus sign is a minus, refused where a minus is.
        {"fa_IR", TTypeForEdit::teNumber, "", u'\u2212', false, true, u'-'},
        {"fa_IR", TTypeForEdit::teInteger, "", u'\u2212', true, false, u'-'},
    };
    for (const auto& c : cases) {
        // The filter may rewrite the character through its reference, so it works on a copy and
        // the table keeps the key as typed.
        QChar ch = c.Typed;
        EXPECT_EQ(FilterNumericChar(ch, c.Type, c.Text, c.Refuse, QLocale(c.Locale)), c.Passes)
            << c.Locale << " '" << c.Text << "' + " << QString(c.Typed).toStdString();
        EXPECT_EQ(ch, c.Becomes);
    }
}

TEST_F(NumericEdit, TypingIntoTheEditBeepsOnRefusedKeys)
{
    QLocale::setDefault(QLocale("de_DE"));
    TNumericEdit edit;
    edit.show();
    // The first "." becomes the German ",". The second and the "x" are refused, which makes two
    // beeps and leaves "12,5".
    QTest::keyClicks(&edit, "12.5.x");
    EXPECT_EQ(edit.text(), "12,5");
    EXPECT_EQ(Beeps, 2);
    int changes = 0;
    // Attached after the first typing, so the count starts here: Return adds nothing and the "3"
    // adds one.
    edit.OnChange = [&] { ++changes; };
    QTest::keyClick(&edit, Qt::Key_Return); // swallowed
    QTest::keyClick(&edit, '3');
    EXPECT_EQ(edit.text(), "12,53");
    EXPECT_EQ(changes, 1);
}

// A key typed over a selection is judged against the text it leaves: the decimal mark of
// the number it replaces does not refuse the new one (",5" over "1,00" was 5).
TEST_F(NumericEdit, ADecimalMarkTypedOverASelectionIsTaken)
{
    QLocale::setDefault(QLocale("de_DE"));
    TNumericEdit number;
    number.setText("12,5");
    number.selectAll();
    // With all of "12,5" selected, the point is judged against an empty text, passes as "," and
    // the field ends at ",75".
    QTest::keyClicks(&number, ".75");
    EXPECT_EQ(number.text(), ",75");
    TAmountStaticEdit amount;
    // 10000 is the amount 1, and ",5" typed over it has to give a half, 5000.
    amount.SetAmount(10000);
    amount.selectAll();
    QTest::keyClicks(&amount, ",5");
    EXPECT_EQ(amount.Amount(), 5000);
    Beeps = 0;  // the lone mark on the way was no amount yet
    amount.setText("3,2");
    // Selects ",2" and leaves "3", so the new decimal mark is the only one and is accepted.
    amount.setSelection(1, 2);
    QTest::keyClick(&amount, ',');
    EXPECT_EQ(amount.text(), "3,");
    EXPECT_EQ(Beeps, 0);
    // A decimal mark kept outside the selection still refuses a second one.
    number.setText("3,25");
    // Selects the "5" alone. The mark at index 1 stays, so the key is refused, and a refused key
    // must not delete the selection either.
    number.setSelection(3, 1);
    QTest::keyClick(&number, ',');
    EXPECT_EQ(number.text(), "3,25");
    EXPECT_EQ(Beeps, 1);
}

TEST_F(NumericEdit, AmountsShowGroupedOnlyWithoutFocus)
{
    struct TCase {
        int64_t Amount;
        const char* Locale;
        const char* Grouped;
        const char* Plain;
    };
    // Two decimals are shown of the four that are stored. 1234567890 stands for 123456.7890 and is
    // rounded to 123456.79, while exact halves go to the even neighbour.
    const TCase cases[] = {
        {12345000, "en_US", "1,234.50", "1234.50"},
        {12345000, "de_DE", "1.234,50", "1234,50"},
        {1234567890, "en_US", "123,456.79", "123456.79"},
        {250, "en_US", "0.02", "0.02"},  // 0.025: a half, to even
        {150, "en_US", "0.02", "0.02"},  // 0.0150
        {50, "en_US", "0.00", "0.00"},   // 0.0050
        {-12345000, "en_US", "-1,234.50", "-1234.50"},
    };
    // The second argument selects grouping: with it as shown at rest, without it as shown while
    // the field has the focus.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatAmount(c.Amount, true, QLocale(c.Locale)).toStdString(), c.Grouped);
        EXPECT_EQ(FormatAmount(c.Amount, false, QLocale(c.Locale)).toStdString(), c.Plain);
    }
    int64_t v = 0;
    EXPECT_TRUE(ParseAmount("1,234.5", v, QLocale("en_US")));
    EXPECT_EQ(v, 12345000);
    EXPECT_TRUE(ParseAmount("1.234,5", v, QLocale("de_DE")));
    EXPECT_EQ(v, 12345000);
    // 0.00005 is half of one ten-thousandth, the smallest step an amount can hold.
    EXPECT_TRUE(ParseAmount("0.00005", v, QLocale("en_US")));
    EXPECT_EQ(v, 0); // half of the last place, to even
    // A sign alone, two decimal points, letters and a number of twenty digits, which is beyond the
    // range of int64_t, are all reported as no amount.
    for (const char* bad : {"-", "+", "1.2.3", "abc", "99999999999999999999"})
        EXPECT_FALSE(ParseAmount(bad, v, QLocale("en_US"))) << bad;
}

// Grouping counts only where the locale puts it; a text grouped otherwise is read as a
// plain number with a decimal point if it is one ("19.99" pasted under German). The
// locale's own digits, marks and signs read as the amount they spell.
TEST_F(NumericEdit, AmountsReadGroupingOnlyWhereTheLocalePutsIt)
{
    // A text is tried with the locale's grouping first. Under de_DE "1.234,50" has three digits
    // after the point and reads as 1234.50. In "19.99" two digits follow, so it is no group and is
    // read as a plain 19.99, giving 199900. "1.2.3" fits neither reading and gives nothing.
    struct Case {
        const char* locale;
        QString text;
        std::optional<int64_t> amount;  // ten-thousandths; none: no amount
    } cases[] = {
        {"de_DE", "19.99", 199900},
        {"de_DE", "1.234,50", 12345000},
        {"de_DE", "12.345.678", 123456780000},
        {"de_DE", "1.2345", 12345},
        {"de_DE", "1,234.50", 12345000},
        {"de_DE", "1.2.3", std::nullopt},
        {"de_DE", "1,5.0", std::nullopt},
        {"en_US", "1,5", std::nullopt},
        {"en_US", "12,34,567.00", std::nullopt},
        {"en_US", "1,234,567.00", 12345670000},
        {"en_US", "1.234,5", std::nullopt},
        {"de_CH", "1'23.5", std::nullopt},
        {"de_CH", "12'345.5", 123455000},
        {"fr_FR", "1 23,5", std::nullopt},
        {"fr_FR", QString::fromUtf8("12\u202F345,5"), 123455000},
        {"fr_FR", "-1 234", -12340000},
        {"ar_EG", QString::fromUtf8("١٢٫٥"), 125000},
        {"ar_EG", QString::fromUtf8("١٬٢٣٤٫٥٠"), 12345000},
        {"ar_EG", QLocale("ar_EG").negativeSign() + QString::fromUtf8("٤٢"), -420000},
        {"ar_EG", "42.5", 425000},
        {"fa_IR", QString::fromUtf8("۱۲٫۵"), 125000},
        {"bn_BD", QString::fromUtf8("১২.৫"), 125000},
        {"de_DE", QString::fromUtf8("١٢,٥"), 125000},
        {"ar_EG", QString::fromUtf8("١٢x"), std::nullopt},
        {"ar_EG", QString::fromUtf8("١٢e3"), std::nullopt},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a call that reports success without writing a value is noticed.
        int64_t v = -1;
        const bool ok = ParseAmount(c.text, v, QLocale(c.locale));
        EXPECT_EQ(ok, c.amount.has_value()) << c.locale << " " << c.text.toStdString();
        // Values are compared if both sides have one. A disagreement is already reported above,
        // and an empty optional must not be dereferenced.
        if (ok && c.amount)
            EXPECT_EQ(v, *c.amount) << c.locale << " " << c.text.toStdString();
    }
}

// Digits of another script (pasted, or typed beside ASCII ones) spell the amount the same
// text spells in ASCII digits, marks and signs keeping the locale's meaning.
TEST_F(NumericEdit, AmountsReadTheSameInEveryScriptsDigits)
{
    // Holds texts that some locales refuse as well as ones they read, because a refusal has to be
    // the same in both scripts too.
    const char* texts[] = {"1.234",   "1.234,5", "1,234.5",  "12,5",      "19.99", "-1.234",  "1.2345",
                           "12.345.678", "1,5.0", "1.234.5", "1 234,5",   "1.000", ",5",      "900000000000000"};
    // Runs through 8 locales, 14 texts, 3 scripts and 2 ways of mixing, 672 readings in all. The
    // reading of the ASCII text serves as the expected result, so no table of values is needed.
    for (const char* locale : {"de_DE", "pl_PL", "en_US", "de_CH", "fr_FR", "ar_EG", "fa_IR", "bn_BD"})
        for (const char* ascii : texts)
            for (const char16_t zero : {u'\u0660', u'\u06F0', u'\u09E6'})
                for (const bool mixed : {false, true}) {
                    // Every digit in the script, or only every other one.
                    QString t = QString::fromUtf8(ascii);
                    // d counts digits, not characters. In the mixed case the second, fourth and so
                    // on are replaced: of "12,5" just the 2 changes. A script's ten digits follow
                    // each other in Unicode, so zero plus the digit's value gives the right one.
                    for (qsizetype i = 0, d = 0; i < t.size(); ++i)
                        if (t[i].isDigit() && (!mixed || d++ % 2))
                            t[i] = QChar(char16_t(zero + t[i].digitValue()));
                    int64_t want = -1, got = -1;
                    const bool wantOk = ParseAmount(QString::fromUtf8(ascii), want, QLocale(locale));
                    const bool ok = ParseAmount(t, got, QLocale(locale));
                    EXPECT_EQ(ok, wantOk) << locale << " " << t.toStdString();
                    if (ok && wantOk)
                        EXPECT_EQ(got, want) << locale << " " << t.toStdString();
                }
}

// An amount typed key by key is the amount the same text pasted is: the locale's grouping
// mark stays a grouping mark ("1,234.50" typed under English was 1.23).
TEST_F(NumericEdit, AnAmountTypedIsTheAmountPasted)
{
    const char* texts[] = {"1.234",     "1.234,5", "1,234.5",      "19.99", "12,5", "1.234.567,89",
                           "1,234,567.89", "-1.234,5", "-1,234.5", ",5",    ".5",   "1.2345"};
    for (const char* name : {"de_DE", "en_US", "pl_PL", "de_CH", "ar_EG", "fa_IR", "bn_BD"}) {
        const QLocale locale(name);
        // Set before the edit is created, so that the widget starts out with the locale under
        // test.
        QLocale::setDefault(locale);
        TAmountStaticEdit edit;
        edit.show();
        for (const char* text : texts) {
            int64_t pasted = 0;
            // A text this locale cannot read has no amount to compare with, so it is skipped.
            if (!ParseAmount(text, pasted, locale))
                continue;
            // Puts a known amount back, so that a text that fails to register is not covered by
            // the result of the one before. The selection makes the first key replace it.
            edit.SetAmount(10000);
            edit.selectAll();
            // The keys arrive one at a time, so a mark must be handled before the digits after it
            // are known. If "," became "." as in the plain filter under en_US, "1,234.5" would end
            // as 1.2345, amount 12345, where 12345000 is expected.
            QTest::keyClicks(&edit, text);
            EXPECT_EQ(edit.Amount(), pasted) << name << " " << text << " typed as " << edit.text().toStdString();
        }
    }
}

TEST_F(NumericEdit, AmountEditKeepsTheOldAmountOnABadText)
{
    QLocale::setDefault(QLocale("en_US"));
    QWidget form;
    auto* lay = new QFormLayout(&form);
    auto* amount = new TAmountStaticEdit(&form);
    amount->SetStaticText("€");
    auto* other = new QLineEdit(&form);
    lay->addRow("Amount", amount);
    lay->addRow("Note", other);
    form.show();
    amount->SetAmount(12345000);
    EXPECT_EQ(amount->text(), "1,234.50");
    amount->setFocus();
    // Runs the pending events, so that the focus change has taken effect before the text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(amount->text(), "1234.50");
    // A lone sign is no amount yet. The edit beeps and goes on reporting the last good amount.
    amount->setText("-");
    EXPECT_EQ(amount->Amount(), 12345000);
    EXPECT_EQ(Beeps, 1);
    // An empty field is not a bad text: it counts as the amount 0.
    amount->setText("");
    EXPECT_EQ(amount->Amount(), 0);
    amount->setText("99.99");
    EXPECT_EQ(amount->Amount(), 999900);
    // Leaving the field brings back the grouped form, which looks the same here because 99.99 has
    // no thousands.
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(amount->text(), "99.99");
    ASSERT_NE(amount->UnitLabel(), nullptr);
    EXPECT_EQ(amount->UnitLabel()->text(), "€");
    // The test sets no width for the unit, so 20 is the default.
    EXPECT_EQ(amount->UnitLabel()->width(), 20);
    qv::Testing::SaveScreenshot(&form, "controls_amount_edit");
}

TEST_F(NumericEdit, SpinButtonKeysAndText)
{
    QLocale::setDefault(QLocale("en_US"));
    TNumericStaticEdit edit;
    edit.resize(120, 24);
    edit.SetStaticTextWidth(30);
    edit.SetStaticText("cm");
    edit.SetShowSpinEdit(true);
    edit.show();
    TUpDown32* spin = edit.SpinEdit();
    ASSERT_NE(spin, nullptr);
    // The text must end before both the unit and the spin button, so the margin is the sum of
    // their widths.
    EXPECT_EQ(edit.RightMargin(), 30 + spin->width());
    spin->SetMin(0);
    // The range is also what the key filter goes by: the minimum of 0 is the reason why "-" is
    // refused below.
    spin->SetMax(1000);
    // An empty field counts as 0, so one step up gives 1. With Shift the step is ten, hence 11.
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), "1");
    QTest::keyClick(&edit, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), "11");
    // "-" is refused with a non-negative minimum.
    QTest::keyClick(&edit, '-');
    EXPECT_EQ(Beeps, 1);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    QTest::keyClicks(&edit, "5");
    EXPECT_EQ(changes, 0); // not while typing with a spin button
    // With a spin button the change is held back until Return delivers it. The plain edit above
    // does the reverse: it reports the typed digit and ignores Return.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(changes, 1);
}

TEST_F(NumericEdit, UpDownPositionRangeAndBuddy)
{
    QLocale::setDefault(QLocale("de_DE"));
    QWidget parent;
    auto* buddy = new QLineEdit(&parent);
    // The object names matter for the last check, which looks for them in the error message.
    buddy->setObjectName("Buddy");
    auto* ud = new TUpDown32(&parent);
    ud->setObjectName("UpDown1");
    // The position stays an integer and the scale affects its text alone: 1234 with a scale of 100
    // is written as "12,34". A scale of 0 writes the integer as it is.
    ud->FDecScale = 100;
    ud->SetMax(100000);
    ud->SetAssociate(buddy);
    ud->SetPosition(1234);
    EXPECT_EQ(buddy->text(), "12,34");
    ud->FDecScale = 0;
    ud->SetPosition(5);
    EXPECT_EQ(buddy->text(), "5");

    // An unchanged value offers nothing; a refused change is dropped.
    int offers = 0;
    TUpDown32::TUpDownDirection dir{};
    // The handler is asked before a change takes effect and can stop it through allow. Here it
    // stops 42 and nothing else.
    ud->OnChangingEx = [&](bool& allow, int32_t v, TUpDown32::TUpDownDirection d) {
        ++offers;
        dir = d;
        allow = v != 42;
    };
    ud->SetPosition(5);
    EXPECT_EQ(offers, 0);
    ud->SetPosition(42);
    EXPECT_EQ(ud->Position(), 5);
    // From 5 to 0 is a move down, as the 42 before it was dropped and the position is still 5.
    ud->SetPosition(0);
    EXPECT_EQ(ud->Position(), 0);
    EXPECT_EQ(dir, TUpDown32::TUpDownDirection::updDown);
    // Beyond the maximum of 100000, so the handler is told updNone instead of a direction.
    ud->SetPosition(200000);
    EXPECT_EQ(dir, TUpDown32::TUpDownDirection::updNone);

    EXPECT_THROW(ud->SetIncrement(-1), std::invalid_argument);
    // The refused increment leaves the earlier value of 1 in place.
    EXPECT_EQ(ud->Increment(), 1);

    // Steps stop at the ends, or wrap.
    ud->OnChangingEx = nullptr;
    ud->SetPosition(100000);
    ud->Step(+1);
    EXPECT_EQ(ud->Position(), 100000);
    // The position is at the maximum, so with wrapping on, the next step up goes round to the
    // lower end, 0.
    ud->Wrap = true;
    ud->Step(+1);
    EXPECT_EQ(ud->Position(), 0);

    auto* second = new TUpDown32(&parent);
    second->setObjectName("UpDown2");
    // Written as try and catch because the message is checked too: it has to name the buddy and
    // the up-down that already holds it.
    try {
        second->SetAssociate(buddy);
        FAIL() << "a second up-down took the same buddy";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Buddy"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("UpDown1"), std::string::npos);
    }
}

} // namespace
// Digits of another script typed or pasted into a field: read with the locale's own
// marks and grouping, as the same number in ASCII digits would be.
TEST_F(NumericEdit, ForeignDigitsReadWithTheLocalesMarks)
{
    // In rows with ok false the value is a filler and is not compared. A misplaced grouping mark
    // is refused here, unlike in ParseAmount, which reads "19.99" under de_DE as a plain number.
    // Under ar_EG the point is not the grouping mark, so "12.5" in ASCII is accepted.
    const struct {
        const char* locale;
        const char16_t* text;
        bool ok;
        double value;
    } cases[] = {
        {"de_DE", u"\u0661.\u0662\u0663\u0664,\u0665", true, 1234.5},
        {"de_DE", u"\u0661,\u0665", true, 1.5},
        {"de_DE", u"\u0661.\u0665", false, 0},  // as "1.5": a misplaced grouping
        {"en_US", u"\u0661,\u0662\u0663\u0664.\u0665", true, 1234.5},
        {"en_US", u"\u0661,\u0662", false, 0},  // as "1,2"
        {"ar_EG", u"\u0661\u066C\u0662\u0663\u0664\u066B\u0665", true, 1234.5},
        {"ar_EG", u"\u0661\u066C\u0662", false, 0},
        {"ar_EG", u"12.5", true, 12.5},
        {"fa_IR", u"\u2212\u06F5", true, -5},
        {"bn_BD", u"\u09E7,\u09E8\u09E9\u09EA.\u09EB", true, 1234.5},
    };
    for (const auto& c : cases) {
        // The literals end in a zero, so fromUtf16 finds their length by itself.
        const QString text = QString::fromUtf16(c.text);
        // Adds the locale and text to a failure of either check below, which would otherwise not
        // tell the row.
        SCOPED_TRACE(std::string(c.locale) + " " + text.toStdString());
        double v = 0;
        EXPECT_EQ(ReadTypedNumber(text, v, QLocale(c.locale)), c.ok);
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value);
    }
}
