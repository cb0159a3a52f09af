// Routing templates and send conditions: the JSON forms, the choice of the template
// for a guest and the conditions a guest must meet.

#include "online/tests/support/mailfixture.h"

using namespace qv;
using namespace qv::Testing;

namespace {

// Checks how a guest is matched to a mail template and how send conditions decide. Routing JSON
// becomes a TTemplateRouting, whose ResolveTemplateId turns guest fields into a template id;
// ResolveTemplateForGuest goes from a bare name and a guest to a template registered through Add.
// The registered names carry a suffix, so "plain" finds "plain_mail", while the last fallback is
// stored as plain "default". Conditions are tested apart from routing: first their JSON form, then
// their verdict and message on a fresh template.
class MailRoutingTest : public MailFixture {
protected:
    TQV_Guest* Guest(const std::map<std::string, std::string>& fields)
    {
        TQV_Guest* g = Event().NewGuest("Ann", "Lee");
        for (const auto& [k, v] : fields)
            g->FGuestData->SetField(k, v);
        return g;
    }
    // Returns a raw pointer so that tests can compare by identity which template a lookup chose.
    // It is taken before the move, because the unique_ptr is null afterwards.
    TMailTemplate* Add(const std::string& name, TSendConditions conditions = {})
    {
        auto t = std::make_unique<TMailTemplate>();
        t->FSendConditions = std::move(conditions);
        TMailTemplate* p = t.get();
        TMailTemplate::Addtemplate(name, std::move(t));
        return p;
    }
};

// Each mapping key holds one value per entry of "fields", in that order, joined by "|". The four
// entries cover two values, an empty second value, a target that is a number and a non-ASCII
// letter.
const char* const kRouting = R"({
  "fields": ["LANGUAGE", "CATEGORY"],
  "default": "general",
  "mappings": {"de|vip": "t-de-vip", "de|": "t-de", "en|VIP": 5, "é|x": "t-e"}
})";

TEST_F(MailRoutingTest, RoutingContentIsReadFromItsJSON)
{
    TTemplateRouting r = TMailTemplate::ParseTemplateRouting(kRouting);
    EXPECT_EQ(r.Fields, (std::vector<std::string>{"LANGUAGE", "CATEGORY"}));
    EXPECT_EQ(r.DefaultTemplateId, "general");
    ASSERT_EQ(r.Rules.size(), 4u);
    // The rules keep the order of the JSON text; sorted keys would put "de|" before "de|vip". The
    // empty piece after the bar stays as a value, so each rule has as many values as there are
    // fields.
    EXPECT_EQ(r.Rules[1].FieldValues, (std::vector<std::string>{"de", ""}));
    EXPECT_EQ(r.Rules[2].TargetTemplateId, "5") << "a value that is no text gives its JSON text";

    // A "fields" entry that is no array is passed over, and the single "field" is taken instead.
    TTemplateRouting one = TMailTemplate::ParseTemplateRouting(R"({"fields": "x", "field": "LANGUAGE"})");
    EXPECT_EQ(one.Fields, std::vector<std::string>{"LANGUAGE"});

    for (const char* bad : {"", "{not json", "[1, 2]", "\"text\""})
        EXPECT_TRUE(TMailTemplate::ParseTemplateRouting(bad).IsEmpty()) << bad;
    // One line with this prefix is enough; the check does not tell which of the four inputs wrote
    // it.
    bool logged = false;
    for (const std::string& l : debug)
        logged = logged || l.rfind("ParseTemplateRouting parse error: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(MailRoutingTest, RulesMatchTheGuestKeyIgnoringAsciiCase)
{
    TTemplateRouting r = TMailTemplate::ParseTemplateRouting(kRouting);
    // Only ASCII letters are folded: "é" with "X" meets the rule "é|x", but "É" with "x" does not
    // and falls to the default "general". "fr" with "vip" has no rule either, as both values must
    // match.
    struct Case {
        const char* language;
        const char* category;
        const char* target;
    } cases[] = {
        {"DE", "VIP", "t-de-vip"}, {"de", "", "t-de"}, {"en", "vip", "5"}, {"fr", "vip", "general"},
        {"é", "X", "t-e"},         {"É", "x", "general"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.ResolveTemplateId(Guest({{"LANGUAGE", c.language}, {"CATEGORY", c.category}})), c.target)
            << c.language << "|" << c.category;
    // Without a guest the result is empty, not the routing's default "general".
    EXPECT_EQ(r.ResolveTemplateId(nullptr), "");
    EXPECT_EQ(TTemplateRouting().ResolveTemplateId(Guest({})), "");
}

TEST_F(MailRoutingTest, TheTemplateForAGuestFollowsRoutingDefaultsAndFallbacks)
{
    // The mode "any" serves as a marker: found later on a template that was added without
    // conditions, it shows that they were copied from the route.
    TSendConditions routeConditions;
    routeConditions.Mode = "any";
    // The members are the field, the operator, the values to compare with and the error message.
    routeConditions.Conditions.push_back({"EMAIL", scoNotEmpty, {}, "no mail address"});
    TSendConditions own;
    own.Conditions.push_back({"CONFIRMED", scoEquals, {"1"}, ""});

    TMailTemplate* route = Add("route_json", routeConditions);
    route->FRouting = TMailTemplate::ParseTemplateRouting(kRouting);
    TMailTemplate* deVip = Add("t-de-vip_mail");
    TMailTemplate* de = Add("t-de_mail", own);
    TMailTemplate* fromConfig = Add("cfg_mail");
    TMailTemplate* fallback = Add("default");
    TMailTemplate* plain = Add("plain_mail");
    // This entry gets no routing, so a lookup of "notrouting" has to pass over it and return the
    // "_mail" template.
    Add("notrouting_json");
    TMailTemplate* notRoutingMail = Add("notrouting_mail");

    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("", Guest({})), nullptr);
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("plain", Guest({})), plain);
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("notrouting", Guest({})), notRoutingMail);
    // An unknown name gives null even though a "default" template is registered; that fallback is
    // reached only through a routing.
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("missing", Guest({})), nullptr);

    // "de" and "VIP" match the rule "de|vip", whose target "t-de-vip" leads to "t-de-vip_mail".
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route", Guest({{"LANGUAGE", "de"}, {"CATEGORY", "VIP"}})), deVip);
    EXPECT_EQ(deVip->FSendConditions.Mode, "any") << "the routing template's conditions are copied";
    ASSERT_EQ(deVip->FSendConditions.Conditions.size(), 1u);
    // The guest has no CATEGORY, which counts as empty, so the key is "de|" and the target "t-de".
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route", Guest({{"LANGUAGE", "de"}})), de);
    EXPECT_EQ(de->FSendConditions.Conditions.front().Field, "CONFIRMED") << "own conditions stay";

    // "general" names no template: the guest's default from the configuration, else "default".
    SetProgramConfig("[Mail Template Mapping]\nLANGUAGE.fr=cfg\n");
    // No rule fits "fr" and "general" is not registered, so LANGUAGE.fr=cfg from the configuration
    // leads to "cfg_mail". "nl" has no such entry and ends at "default".
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route", Guest({{"LANGUAGE", "fr"}})), fromConfig);
    EXPECT_EQ(fromConfig->FSendConditions.Mode, "any");
    EXPECT_EQ(TMailTemplate::ResolveTemplateForGuest("route", Guest({{"LANGUAGE", "nl"}})), fallback);
    EXPECT_TRUE(fallback->FSendConditions.IsEmpty()) << "the last fallback is returned as stored";
}

TEST_F(MailRoutingTest, SendConditionsAreParsedLeniently)
{
    TSendConditions sc = SendConditionsFromJSON(nlohmann::ordered_json::parse(R"({
      "conditions": [
        {"field": "EMAIL", "operator": "NOTEMPTY", "errorMessage": "mail missing"},
        {"field": "LANG", "operator": "notIn", "values": ["de", "fr"]},
        {"field": "X", "operator": "greater", "values": ["1"]},
        7,
        {"field": 5, "operator": "in", "values": "de"}
      ]})"));
    // The JSON has no mode, and "all" is filled in.
    EXPECT_EQ(sc.Mode, "all");
    // Malformed elements keep their place instead of being dropped, so the five elements give five
    // conditions and the indexes below match the JSON.
    ASSERT_EQ(sc.Conditions.size(), 5u);
    EXPECT_EQ(sc.Conditions[0].Operator, scoNotEmpty);
    EXPECT_EQ(sc.Conditions[0].ErrorMessage, "mail missing");
    EXPECT_EQ(sc.Conditions[1].Operator, scoNotIn);
    EXPECT_EQ(sc.Conditions[1].Values, (std::vector<std::string>{"de", "fr"}));
    EXPECT_EQ(sc.Conditions[2].Operator, scoEquals) << "an unknown operator tests for equality";
    EXPECT_TRUE(sc.Conditions[3].Field.empty()) << "an element that is no object leaves an empty condition";
    // The number 5 is not taken as a field name, nor the bare string "de" as a list of one value.
    EXPECT_TRUE(sc.Conditions[4].Field.empty());
    EXPECT_TRUE(sc.Conditions[4].Values.empty());
}

TEST_F(MailRoutingTest, ConditionsDecideWithTheirModeAndTellWhy)
{
    struct Case {
        const char* name;
        // Compared without regard to case, as "ANY" shows; a word that is neither mode, such as
        // "none", works like "all".
        const char* mode;
        std::vector<TSendCondition> conditions;
        const char* value; // of the guest's field F
        bool ok;
        // The default text is "Condition failed: ", the field, a space and the values, so a space
        // is left at the end when there are no values. In mode "any" the last failing condition
        // decides: "m1", "m2" and then an empty message give the general text, not "m2".
        const char* error;
    } cases[] = {
        {"no conditions", "all", {}, "", true, ""},
        {"equals trims the field", "all", {{"F", scoEquals, {"Yes"}, ""}}, "  yes\t", true, ""},
        {"equals without values", "all", {{"F", scoEquals, {}, ""}}, "x", false, "Condition failed: F "},
        {"not equals without values", "all", {{"F", scoNotEquals, {}, ""}}, "x", true, ""},
        {"not equals", "all", {{"F", scoNotEquals, {"x"}, "is x"}}, "X", false, "is x"},
        {"in", "all", {{"F", scoIn, {"a", "b"}, ""}}, "B", true, ""},
        {"condition values stand as they are", "all", {{"F", scoIn, {" b"}, ""}}, "b", false, "Condition failed: F  b"},
        {"not in", "all", {{"F", scoNotIn, {"a", "b"}, ""}}, "c", true, ""},
        {"non-ASCII letters keep their case", "all", {{"F", scoEquals, {"é"}, ""}}, "É", false,
         "Condition failed: F é"},
        {"not empty fails", "all", {{"F", scoNotEmpty, {}, ""}}, " ", false, "Condition failed: F "},
        {"empty", "all", {{"F", scoEmpty, {}, ""}}, "", true, ""},
        {"all stops at the first failure", "all",
         {{"F", scoNotEmpty, {}, ""}, {"F", scoEquals, {"z"}, "first"}, {"F", scoEquals, {"y"}, "second"}}, "x",
         false, "first"},
        {"any in capitals", "ANY", {{"F", scoEquals, {"z"}, "m1"}, {"F", scoEquals, {"x"}, ""}}, "x", true, ""},
        {"any: last message wins", "any",
         {{"F", scoEquals, {"a"}, "m1"}, {"F", scoEquals, {"b"}, "m2"}, {"F", scoEquals, {"c"}, ""}}, "x", false,
         "No send condition matched"},
        {"any: the last message", "any", {{"F", scoEquals, {"a"}, "m1"}, {"F", scoEquals, {"b"}, "m2"}}, "x", false,
         "m2"},
        {"other mode means all", "none", {{"F", scoEquals, {"x"}, ""}, {"F", scoEquals, {"y"}, "no y"}}, "x", false,
         "no y"},
    };
    for (const Case& c : cases) {
        TMailTemplate t;
        t.FSendConditions.Mode = c.mode;
        t.FSendConditions.Conditions = c.conditions;
        // Filled beforehand so that the cases that pass prove the message is cleared and not just
        // left alone.
        std::string err = "stale";
        EXPECT_EQ(t.EvaluateSendConditions(Guest({{"F", c.value}}), err), c.ok) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
    }
}

} // namespace
