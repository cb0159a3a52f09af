// The condition grid: rows loaded from and written to the stored text, user edits,
// link repair and unreadable texts.

#include "forms/ui/conditiongrid.h"

#include "core/uil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qv {
namespace {

const std::string kBar = "\xE2\x94\x82";

class ConditionGridTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_conditiongrid_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
    }
    static std::string Png(const char* name)
    {
        const char* dir = std::getenv("QV_BINARY_DIR");
        return (std::filesystem::path(dir ? dir : ".") / name).string();
    }
    void SetUp() override
    {
        grid = std::make_unique<TConditionGrid>(nullptr, 5);
        grid->OnChange = [this](TConditionFrame*) { ++changes; };
        grid->FieldList().emplace_back("CITY");
        grid->FieldList().back().SetTitle("City");
        grid->FieldList().emplace_back("SURNAME");
        grid->FieldList().emplace_back("%PAID");
        grid->FieldList().back().SetTitle("Paid");
        grid->FieldList().back().AddChoice("1|Yes");
        grid->FieldList().back().AddChoice("0|No");
        grid->AddRow();
    }
    std::unique_ptr<TConditionGrid> grid;
    int changes = 0;
};

TEST_F(ConditionGridTest, LoadsRowsAndWritesTheSameText)
{
    const std::string text = "(CITY==Bonn" + kBar + "||SURNAME=%M" + kBar + "||%PAID/1)" + kBar + "&&UNKNOWN<>3";
    grid->SetConditions(text);
    ASSERT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(grid->Row(0)->FieldCombo->currentText(), "City");
    EXPECT_EQ(grid->Row(1)->BoolOpCombo->currentData().toString(), "OR");
    const auto* choice = grid->Row(2);
    EXPECT_TRUE(choice->CondChoiceCombo->isVisibleTo(grid.get()));
    EXPECT_FALSE(choice->OpCombo->isVisibleTo(grid.get()));
    EXPECT_EQ(choice->CondChoiceCombo->currentText(), "Yes");
    // A field the template does not offer: nothing selected, written back as read.
    EXPECT_EQ(grid->Row(3)->FieldCombo->currentIndex(), -1);
    EXPECT_EQ(grid->Conditions(), "(CITY==Bonn" + kBar + "||SURNAME=%M" + kBar + "||%PAID/1)" + kBar + "&&UNKNOWN!=3");

    // Fewer parts clear the rows below; an empty text clears all.
    grid->SetConditions("&&CITY==Köln");
    EXPECT_EQ(grid->Conditions(), "&&CITY==Köln" + kBar + "&&" + kBar + "&&" + kBar + "&&");
    grid->SetConditions("");
    EXPECT_EQ(grid->Conditions(), "&&" + kBar + "&&" + kBar + "&&" + kBar + "&&");

    grid->show();
    grid->EnableRows();
    EXPECT_FALSE(grid->Row(2)->isVisible());
}

TEST_F(ConditionGridTest, ChoosingAFieldAddsARowAndTakesEquals)
{
    auto* row = grid->Row(0);
    row->FieldCombo->setCurrentIndex(0);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(row->Row().Op, "EQUALS");
    EXPECT_EQ(changes, 1);
    // A typed value counts before an apply even without Return.
    row->ContentEdit->setText("12:30");
    EXPECT_EQ(grid->Conditions(), "\"CITY==12:30\"");
    EXPECT_EQ(changes, 2);
    // Return commits it too.
    row->ContentEdit->setFocus();
    row->ContentEdit->setText("Rom");
    QTest::keyClick(row->ContentEdit, Qt::Key_Return);
    EXPECT_EQ(row->Row().Contents, "Rom");

    // Clearing the field with Delete keeps the stored operator and value out of the text.
    QTest::keyClick(row->FieldCombo, Qt::Key_Delete);
    EXPECT_EQ(row->FieldCombo->currentIndex(), -1);
    EXPECT_EQ(row->Row().Op, "EQUALS");
    EXPECT_EQ(grid->Conditions(), "");
}

TEST_F(ConditionGridTest, UserLinksAreRepaired)
{
    grid->SetConditions("(CITY==a" + kBar + "||SURNAME==b)" + kBar + "&&CITY==c");
    // Closing the bracket one row early: the row below must leave the bracket.
    auto* second = grid->Row(1);
    second->BoolOpCombo->setCurrentIndex(second->BoolOpCombo->findData("OR)"));
    EXPECT_EQ(grid->GetBoolOp(2), "AND");
    // Re-opening a bracket after an open one turns the row below into its closer.
    grid->SetConditions("&&CITY==a" + kBar + "&&SURNAME==b" + kBar + "&&CITY==c");
    auto* first = grid->Row(1);
    first->BoolOpCombo->setCurrentIndex(first->BoolOpCombo->findData("AND("));
    EXPECT_EQ(grid->GetBoolOp(2), "OR)");
    EXPECT_EQ(grid->Conditions(), "&&CITY==a" + kBar + "&&(SURNAME==b" + kBar + "||CITY==c)");
}

TEST_F(ConditionGridTest, UnreadableTextStaysTheValueWithAMessage)
{
    const std::string broken = "&&CITY==\"" + kBar + "\"&&SURNAME==x";
    grid->SetConditions(broken);
    EXPECT_FALSE(grid->Message()->isHidden());
    EXPECT_FALSE(grid->Message()->text().isEmpty());
    EXPECT_EQ(grid->Conditions(), broken);
    // Once the user edits a row, the rows are the value.
    grid->Row(0)->FieldCombo->setCurrentIndex(1);
    EXPECT_TRUE(grid->Message()->isHidden());
    EXPECT_EQ(grid->Conditions(), "&&SURNAME==");

    grid->SetConditions("&&CITY==\xC3");
    EXPECT_EQ(grid->Conditions(), "&&CITY==\xC3");
}

TEST_F(ConditionGridTest, Screenshot)
{
    grid->SetConditions("(CITY==Bonn" + kBar + "||SURNAME=*mül" + kBar + "||%PAID/1)" + kBar + "&&CITY!=Rom");
    grid->show();
    grid->EnableRows();
    grid->resize(grid->sizeHint());
    QApplication::processEvents();
    EXPECT_TRUE(grid->grab().save(QString::fromStdString(Png("forms_condition_grid.png"))));
}

}  // namespace
}  // namespace qv
