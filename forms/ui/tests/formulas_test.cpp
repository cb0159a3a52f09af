// Formula fields that would sum themselves through each other, written in a form
// template or in a budget plan: each keeps its plain operands, and the form says so
// in the log.

#include "forms/ui/dynframe.h"

#include "core/logger.h"
#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv {
namespace {

// Two subtotals matching each other's pattern, and three formulas in a ring.
const char* kTemplate = R"xml(<form><page id="c" description="Costs">
<FIELD id="c_hall" type="MONEY"/><br/><FIELD id="c_food" type="MONEY"/><br/>
<FIELD id="c_sub1" type="MONEY" formula="SUM(c_,)"/><br/><FIELD id="c_sub2" type="MONEY" formula="SUM(c_,)"/><br/>
<FIELD id="r_a" type="MONEY" formula="r_b+r_x"/><br/><FIELD id="r_b" type="MONEY" formula="r_c+r_x"/><br/>
<FIELD id="r_c" type="MONEY" formula="r_a+r_x"/><br/><FIELD id="r_x" type="MONEY"/>
</page></form>)xml";

// The same fields from a budget plan: item attributes pass into the form.
const char* kPlan = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<plan-items description="Cycles">
  <item-group id="c" description="Costs">
    <line><item id="_hall" type="MONEY"/><item id="_food" type="MONEY"/></line>
    <line><item id="_sub1" type="MONEY" formula="SUM(c_,)"/><item id="_sub2" type="MONEY" formula="SUM(c_,)"/></line>
  </item-group>
  <item-group id="r" description="Ring">
    <line><item id="_a" type="MONEY" formula="r_b+r_x"/><item id="_b" type="MONEY" formula="r_c+r_x"/></line>
    <line><item id="_c" type="MONEY" formula="r_a+r_x"/><item id="_x" type="MONEY"/></line>
  </item-group>
</plan-items>)xml";

// Keeps the log lines in order so that the test can count the messages about formulas.
struct Console : IQVLogConsole {
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

class Formulas : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_formulas_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // The log holds a plain pointer to this fixture's member, so TearDown has to take it back
        // before the fixture is destroyed.
        SetLogConsole(&console);
        ASSERT_TRUE(dir.isValid());
        const std::string data = dir.path().toStdString();
        std::filesystem::create_directories(data + "/plans/pro");
        // The unnamed stream closes at the end of this statement, so the plan is complete on disk
        // before a form reads it.
        std::ofstream(data + "/plans/pro/cycles.budget") << kPlan;
        const char* saved = std::getenv("QV_DATA_DIR");
        // The flag tells an unset variable from one set to an empty text, so that TearDown can
        // restore either state.
        hadDataDir = saved != nullptr;
        // The value is copied before setenv, which may invalidate the pointer from getenv.
        previous = saved ? saved : "";
        setenv("QV_DATA_DIR", data.c_str(), 1);
    }
    void TearDown() override
    {
        SetLogConsole(nullptr);
        if (hadDataDir)
            setenv("QV_DATA_DIR", previous.c_str(), 1);
        else
            unsetenv("QV_DATA_DIR");
    }

    test::TFakeMainForm mf;
    Console console;
    QTemporaryDir dir;
    bool hadDataDir = false;
    std::string previous;
};

TEST_F(Formulas, CyclesKeepThePlainOperands)
{
    // Both sources give the same field ids: in the plan, item "_hall" of group "c" becomes
    // "c_hall". One set of checks therefore serves both.
    const struct {
        const char* source;
        const char* form;
    } cases[] = {
        {"template", kTemplate},
        {"plan", R"(<form><include plan="cycles.budget"/></form>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The console outlives a pass of the loop, so the lines of the first source must not count
        // for the second.
        console.lines.clear();
        TdynamicFrame frame;
        TGenericDataSet data;
        frame.LoadFormText(c.form, "CYCLES");
        frame.BuildForm();
        frame.SetDataSet(&data);
        ASSERT_NE(frame.GetField("r_x"), nullptr);
        size_t left = 0;
        for (const std::string& l : console.lines)
            left += l.find("leaves out") != std::string::npos;
        // Each of the five formulas in a cycle is reported once, so a repeated message fails as
        // well as a missing one.
        EXPECT_EQ(left, 5u);  // two subtotals, three in the ring

        for (const auto& [id, amount] : {std::pair{"c_hall", "100"}, {"c_food", "10"}, {"r_x", "7"}}) {
            auto* edit = frame.findChild<QLineEdit*>(id);
            ASSERT_NE(edit, nullptr) << id;
            // The typed digits replace whatever the field shows instead of being added to it.
            edit->selectAll();
            QTest::keyClicks(edit, amount);
            emit edit->editingFinished();  // the user leaves the field
        }
        // SUM(c_,) matches the two amounts and both subtotals; without the subtotals it is 100 +
        // 10 = 110. In the ring r_a is r_b + r_x; the ring operand drops out and r_x leaves 7, and
        // likewise for r_b and r_c.
        for (const auto& [id, total] : {std::pair{"c_sub1", "110.00"}, {"c_sub2", "110.00"}, {"r_a", "7.00"},
                                        {"r_b", "7.00"}, {"r_c", "7.00"}})
            EXPECT_EQ(frame.localdata()->GetField(id), total) << id;
    }
}

}  // namespace
}  // namespace qv
