/*
 * Checks what form fields have in common: reading "@name=value" attributes, deciding whether they
 * are enabled and visible, validating text, and passing on an edit. A small field that keeps its
 * state in plain members sits in a host that keeps the data in memory and logs the calls it gets.
 * An edit runs from ControlChange into the host's local data, on to linked fields and, where asked
 * for, into the bound dataset, and ends with the field's action. Tests set the field's value first
 * and then call ControlChange, as a control would after typing.
 */
#include "forms/fieldbase.h"

#include "core/alignments.h"
#include "core/dataset.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

// Keeps the control's content in a public member, so a test can "type" by assigning to value.
// Nothing reaches the form until ControlChange is called.
class Field : public TFormFieldBase {
public:
    using TFormFieldBase::TFormFieldBase;
    std::string GetData() const override { return value; }
    void SetData(const std::string& v) override { value = v; }
    void SetVisible(bool v) override { visible = v; }
    // Counts calls, which lets a test see that a condition update reached the field even where the
    // enabled state stays the same.
    void UpdateControlState() override { ++stateUpdates; }
    std::string value;
    bool visible = true;
    int stateUpdates = 0;
};

class Host : public IQVFieldHost {
public:
    TGenericDataSet& FormLocalData() override { return local; }
    // Logs before the lookup, so an update for an id without a field is still recorded. The text
    // comes from the local data, which therefore has to be stored before this call.
    void UpdateField(const std::string& id, bool) override
    {
        log.push_back("update " + id);
        if (auto* f = GetField(id))
            f->SetData(local.GetField(id));
    }
    // Null stands for a form with no dataset bound; fields have to cope with that.
    TGenericDataSet* ExternalDataset() override { return bound ? &external : nullptr; }
    void FieldChanged(TFormFieldBase& f) override { log.push_back("changed " + f.Id()); }
    bool RunAction(const std::string& name, const std::string& field) override
    {
        log.push_back("action " + name + " for " + field);
        return true;
    }
    TFormFieldBase* GetField(const std::string& id) override
    {
        auto it = fields.find(id);
        return it == fields.end() ? nullptr : it->second.get();
    }
    TFieldUpdateMap& FieldUpdateMap() override { return fieldMap; }
    TPageUpdateMap& PageUpdateMap() override { return pageMap; }
    TFormulaNetwork& Formulas() override { return formulas; }
    bool FormEnabled() const override { return true; }
    bool InUpdate() const override { return inUpdate; }

    // The map owns the field through a pointer, so the returned reference stays valid while more
    // fields are added. Adding the same id again destroys the earlier field and leaves its
    // reference dangling.
    Field& Add(const std::string& id, std::vector<std::string> attribs)
    {
        auto f = std::make_unique<Field>(*this, id, fftText, 100, 80, "Label", attribs);
        Field& ref = *f;
        fields[id] = std::move(f);
        return ref;
    }

    TGenericDataSet local, external;
    bool bound = false;
    std::vector<std::string> log;
    std::map<std::string, std::unique_ptr<Field>> fields;
    TFieldUpdateMap fieldMap;
    TPageUpdateMap pageMap;
    TFormulaNetwork formulas;
    // What InUpdate() reports. A field uses it to tell a user's edit from a value the form itself
    // is putting in.
    bool inUpdate = false;
};

// The three flags are set by lowercase "true" alone: "True", "TRUE" and "yes" leave them off. An
// anchor list replaces the default of left and top instead of adding to it, and "none" clears it
// to 0.
TEST(FormField, ReadsCommonAttributes)
{
    Host h;
    struct Case {
        std::vector<std::string> attribs;
        bool applyImmediate, readonly, ignoreModify;
        int anchors;
    } cases[] = {
        {{}, false, false, false, akLeft | akTop},
        {{"@apply-immediate=True", "@readonly=TRUE", "@ignore-modify=yes"}, false, false, false, akLeft | akTop},
        {{"@apply-immediate=true", "@readonly=true", "@ignore-modify=true", "@anchors=right,bottom"}, true, true, true,
         akRight | akBottom},
        {{"@anchors=none"}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        Field f(h, "X", fftText, 100, 80, "X", c.attribs);
        EXPECT_EQ(f.fapplyimmediate, c.applyImmediate);
        EXPECT_EQ(f.freadonly, c.readonly);
        EXPECT_EQ(f.FIgnoreModify, c.ignoreModify);
        EXPECT_EQ(f.fanchors, c.anchors);
    }
    // Links are split at "|". The address check accepts several addresses separated by ";" with a
    // space after it, and lets an empty value pass, so it does not make the field mandatory.
    Field e(h, "E", fftText, 100, 80, "E", {"@validate=email-address", "@max-length=12", "@exclude-link=A|B"});
    EXPECT_EQ(e.fmaxlength, 12);
    EXPECT_EQ(e.FXORFields, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(e.ValidateValue("not an address"));
    EXPECT_TRUE(e.ValidateValue("a@b.de; c.d@e-f.org"));
    EXPECT_TRUE(e.ValidateValue(""));
}

TEST(FormField, EnabledAndVisibleConditions)
{
    test::TFakeMainForm mf;  // conditions read through the main window's field access
    Host h;
    Field& off = h.Add("OFF", {"@enabled=FALSE"});
    Field& always = h.Add("ALWAYS", {"@enabled=true"});
    // With KIND at "B" both conditions fail. With "a" both hold, since the comparison with "A"
    // ignores case; DoUpdate finds the name in either case too.
    Field& dep = h.Add("DEP", {"@enabled=KIND==A", "@visible=KIND!=B"});
    Field& hidden = h.Add("HIDDEN", {"@visible=false"});
    EXPECT_FALSE(off.Enabled());
    h.local.SetField("KIND", "B");
    h.fieldMap.DoUpdate("KIND");
    EXPECT_FALSE(dep.Enabled());
    EXPECT_FALSE(dep.visible);
    h.local.SetField("KIND", "a");
    h.fieldMap.DoUpdate("kind");
    EXPECT_TRUE(dep.Enabled());
    EXPECT_TRUE(dep.visible);
    h.fieldMap.DoUpdate("");  // "true" is one condition without operator and without field name
    EXPECT_TRUE(always.Enabled());
    EXPECT_GT(always.stateUpdates, 0);
    // The visible member starts out true, so false can only have come through SetVisible.
    hidden.UpdateVisibility();
    EXPECT_FALSE(hidden.visible);
}

// B holds "Y|Z" and A becomes "X|Y". The shared "Y" is taken out of B, which leaves "Z" in the
// local data and, through UpdateField, in B's control. The action is logged last, after the stored
// values have settled.
TEST(FormField, ChangeStoresLinksAndRunsEventOnlyOnChange)
{
    Host h;
    Field& a = h.Add("A", {"@exclude-link=B", "@event=RECALC"});
    Field& b = h.Add("B", {});
    h.local.SetField("B", "Y|Z");
    a.value = "X|Y";
    a.ControlChange();
    EXPECT_EQ(h.local.GetField("A"), "X|Y");
    EXPECT_EQ(h.local.GetField("B"), "Z");
    EXPECT_EQ(b.value, "Z");
    EXPECT_EQ(h.log, (std::vector<std::string>{"changed A", "update B", "action RECALC for A"}));
    h.log.clear();
    // The host is still told of the change, but with the stored text unchanged there is no link
    // update and no action.
    a.ControlChange();  // same text again: stored text unchanged, no action
    EXPECT_EQ(h.log, (std::vector<std::string>{"changed A"}));
}

TEST(FormField, ApplyImmediateWritesBoundData)
{
    Host h;
    Field& a = h.Add("A", {"@apply-immediate=true"});
    a.value = "1";
    a.ControlChange();
    // Reads the dataset directly, past the host's null, to show that the unbound edit did not
    // reach it.
    EXPECT_EQ(h.external.GetField("A"), "");  // nothing bound yet
    h.bound = true;
    a.value = "2";
    a.ControlChange();
    EXPECT_EQ(h.external.GetField("A"), "2");
}

// A control that moves while the form gives it a value reports no edit: nothing is
// stored, linked or applied, and no action runs.
TEST(FormField, ChangeWhileTheFormPutsValuesDoesNothing)
{
    Host h;
    h.bound = true;
    Field& a = h.Add("A", {"@exclude-link=B", "@event=RECALC", "@apply-immediate=true"});
    // Each place the edit could leak into gets a value that the edit would alter: "D" against "X",
    // and "X|Z", which would lose its "X".
    h.local.SetField("A", "D");
    h.external.SetField("A", "D");
    h.local.SetField("B", "X|Z");
    h.inUpdate = true;
    a.value = "X";
    a.ControlChange();
    EXPECT_EQ(h.local.GetField("A"), "D");
    EXPECT_EQ(h.external.GetField("A"), "D");
    EXPECT_EQ(h.local.GetField("B"), "X|Z");
    EXPECT_TRUE(h.log.empty());
    h.inUpdate = false;
    // The same text now counts as an edit because "D" is still stored. Had the earlier call stored
    // "X", this one would find nothing changed and run no action.
    a.ControlChange();
    EXPECT_EQ(h.external.GetField("A"), "X");
    EXPECT_EQ(h.local.GetField("B"), "Z");
    EXPECT_EQ(h.log, (std::vector<std::string>{"changed A", "update B", "action RECALC for A"}));
}

// Three long inputs on which a backtracking or recursive check could take far too long or run out
// of stack: no "@" at all, one "@" in the middle without a dot, and a list of some 3,300 valid
// addresses.
TEST(FormField, LongValueUnderEmailCheckIsBounded)
{
    Host h;
    Field e(h, "E", fftText, 100, 80, "E", {"@validate=email-address"});
    std::string many;
    while (many.size() < 100000)
        many += "aaaa.aaaa.aaaa@bbbb.bbbb.bbbb;";
    EXPECT_FALSE(e.ValidateValue(std::string(100000, 'a')));
    EXPECT_FALSE(e.ValidateValue(std::string(50000, 'a') + "@" + std::string(49999, 'b')));
    // Drops the last ";" so that the list ends with an address.
    many.pop_back();
    EXPECT_TRUE(e.ValidateValue(many));
}

}  // namespace
}  // namespace qv
