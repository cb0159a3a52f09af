// Numbers, dates and times under several locales.

#include "forms/ui/dynframe.h"
#include "forms/ui/timeedit.h"

#include "core/uil.h"
#include "fakemainform.h"
#include "ui/controls/numericedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

const char* kTemplate = R"(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="PRICE" type="NUMERIC" description="Price" label-width="60" width="110" decpos="2" unit="EUR" unit-width="30"/><br/>
<FIELD id="COUNT" type="NUMERIC" description="Count" label-width="60" width="80" max-value="100"/><br/>
<FIELD id="DELTA" type="NUMERIC" description="Delta" label-width="60" width="80" decpos="2" min-value="-500"/><br/>
<FIELD id="SPIN" type="NUMERIC" description="Spin" label-width="60" width="80" spin-edit="true" min-value="0" max-value="10"/><br/>
<FIELD id="WIDE" type="NUMERIC" description="Wide" label-width="60" width="80" decpos="12"/><br/>
<FIELD id="DAY" type="DATE" description="Day" label-width="60" width="110"/><br/>
<FIELD id="AT" type="TIME" description="At" label-width="60" width="60"/>
</form>)";

class TypedFields : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_typedfields_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        QLocale::setDefault(QLocale(GetParam()));
        frame.LoadFormText(kTemplate, "TYPED");
        frame.BuildForm();
        frame.FitSize();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    void Bind() { frame.SetDataSet(&data); }
    template <class W>
    W* C(const char* id)
    {
        return frame.findChild<W*>(id);
    }
    std::string Local(const char* id) { return frame.localdata()->GetField(id); }
    // A number as the user's format writes it, without grouping.
    static QString Dec(double v, int decimals = 2)
    {
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l.toString(v, 'f', decimals);
    }

    test::TFakeMainForm mf;
    TGenericDataSet data;
    TdynamicFrame frame;
};

TEST_P(TypedFields, NumbersShowTheUserFormatAndKeepTheirLimits)
{
    data.SetField("PRICE", "12,5EUR");
    Bind();
    EXPECT_EQ(C<QLineEdit>("PRICE")->text(), Dec(12.5));
    EXPECT_EQ(Local("PRICE"), "12,5EUR");  // binding alone writes nothing back
    EXPECT_EQ(frame.GetField("PRICE")->GetData(), Dec(12.5).toStdString() + "EUR");
    EXPECT_EQ(C<QLineEdit>("DELTA")->text(), Dec(0));  // empty shows 0

    QLineEdit* count = C<QLineEdit>("COUNT");
    count->selectAll();
    QTest::keyClicks(count, "250");
    EXPECT_EQ(count->text(), "100");  // at once
    EXPECT_EQ(Local("COUNT"), "100");

    QLineEdit* delta = C<QLineEdit>("DELTA");
    delta->selectAll();
    QTest::keyClicks(delta, "-7");
    EXPECT_EQ(delta->text(), Dec(-5));
    EXPECT_EQ(Local("DELTA"), Dec(-5).toStdString());

    // 25 digits, pasted or stored, clamp without wrapping around.
    count->setText("1234567890123456789012345");
    EXPECT_EQ(Local("COUNT"), "100");
    data.SetField("WIDE", "99999999999999999999");
    Bind();
    // At most nine decimals; the stored number reads back as the upper limit.
    EXPECT_EQ(frame.GetField("WIDE")->GetData(), Dec(2.147483647, 9).toStdString());
}

TEST_P(TypedFields, SpinSteps)
{
    Bind();
    auto* spin = C<TNumericStaticEdit>("SPIN");
    ASSERT_NE(spin->SpinEdit(), nullptr);
    for (int i = 0; i < 12; ++i)
        spin->SpinEdit()->Step(+1);
    EXPECT_EQ(spin->text(), "10");
    EXPECT_EQ(Local("SPIN"), "10");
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
    for (const Case& c : cases) {
        data.SetField("DAY", c.stored);
        Bind();
        EXPECT_EQ(C<QDateEdit>("DAY")->text().toStdString(), c.shown) << c.stored;
        EXPECT_EQ(frame.GetField("DAY")->GetData(), c.read) << c.stored;
        EXPECT_EQ(Local("DAY"), c.stored);  // kept until the user edits
    }
    auto* day = C<QDateEdit>("DAY");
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
    QTest::keyClicks(at, "1945");
    EXPECT_EQ(at->text(), "19:45");
    EXPECT_EQ(Local("AT"), "1899-12-30T19:45:00.000Z");
    QTest::keyClick(at, Qt::Key_Escape);
    EXPECT_EQ(at->text(), "08:15");

    if (std::string(GetParam()) == "de_DE") {
        frame.show();
        const char* dir = std::getenv("QV_BINARY_DIR");
        EXPECT_TRUE(frame.grab().save(
            QString::fromStdString((std::filesystem::path(dir ? dir : ".") / "forms_typed_fields.png").string())));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TypedFields, ::testing::Values("en_US", "de_DE", "fi_FI"));

}  // namespace
}  // namespace qv
