// Routing templates choose the template per guest; send conditions decide whether a
// template may go to a guest. Texts compare ignoring the case of A to Z only.

#include "online/mailmodule.h"

#include "core/texts.h"
#include "model/guests.h"
#include "online/mailhooks.h"

namespace qv {

namespace {

using json = nlohmann::ordered_json;

// Empty parts keep their place: "A", "" and "B" give "A||B".
std::string JoinBar(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "|" : "") + parts[i];
    return out;
}

// The reverse of JoinBar. The result has at least one part: empty text gives one empty part, and
// "A|" gives "A" and "".
std::vector<std::string> SplitBar(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return parts;
        // After a closing bar, start equals the text length; substr accepts that and yields the
        // empty last part.
        start = bar + 1;
    }
}

// Numbers and booleans become their JSON text, so an id may be written as 12 or "12".
std::string TextOf(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::vector<std::string> Texts(const json& v)
{
    std::vector<std::string> out;
    if (v.is_array())
        for (const json& e : v)
            out.push_back(TextOf(e));
    return out;
}

std::string StringMember(const json& o, const char* name)
{
    auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

TSendConditionOperator OperatorOf(const std::string& text)
{
    static const std::pair<const char*, TSendConditionOperator> names[] = {
        {"equals", scoEquals}, {"notEquals", scoNotEquals}, {"in", scoIn},
        {"notIn", scoNotIn},   {"notEmpty", scoNotEmpty},   {"empty", scoEmpty}};
    for (const auto& [name, op] : names)
        if (SameAsciiNoCase(text, name))
            return op;
    // An unknown or missing operator counts as equals.
    return scoEquals;
}

} // namespace

TSendConditions SendConditionsFromJSON(const json& o)
{
    TSendConditions sc;
    if (!o.is_object())
        return sc;
    auto mode = o.find("mode");
    sc.Mode = mode != o.end() && mode->is_string() ? mode->get<std::string>() : "all";
    auto list = o.find("conditions");
    if (list == o.end() || !list->is_array())
        return sc;
    // An entry that is no object still counts as a condition, with the defaults of TSendCondition.
    for (const json& e : *list) {
        TSendCondition c;
        if (e.is_object()) {
            c.Field = StringMember(e, "field");
            c.Operator = OperatorOf(StringMember(e, "operator"));
            if (auto v = e.find("values"); v != e.end())
                c.Values = Texts(*v);
            c.ErrorMessage = StringMember(e, "errorMessage");
        }
        sc.Conditions.push_back(std::move(c));
    }
    return sc;
}

// Bad content gives an empty routing instead of an exception. With "fields" ["LANG","VIP"], the
// mapping "de|1": "gala" becomes a rule with the values "de" and "1" and the target "gala".
TTemplateRouting TMailTemplate::ParseTemplateRouting(const std::string& content)
{
    TTemplateRouting r;
    if (content.empty())
        return r;
    // The last argument turns exceptions off; a syntax error shows as a discarded value.
    json doc = json::parse(content, nullptr, false);
    if (doc.is_discarded())
        return r;
    if (!doc.is_object()) {
        MailDebugLog("ParseTemplateRouting parse error: the content is no JSON object");
        return r;
    }
    auto fields = doc.find("fields");
    if (fields != doc.end() && fields->is_array())
        r.Fields = Texts(*fields);
    else if (auto field = doc.find("field"); field != doc.end() && field->is_string())
        r.Fields = {field->get<std::string>()};
    // A null default counts as missing; TextOf would turn it into the id "null".
    if (auto def = doc.find("default"); def != doc.end() && !def->is_null())
        r.DefaultTemplateId = TextOf(*def);
    // The ordered JSON type keeps the mappings as written, which matters because the first
    // matching rule wins.
    if (auto m = doc.find("mappings"); m != doc.end() && m->is_object())
        for (const auto& [key, value] : m->items())
            r.Rules.push_back({SplitBar(key), TextOf(value)});
    return r;
}

// Joins the guest's field values in the order of Fields and compares them with each rule: "DE" and
// "1" make "DE|1", which matches "de|1". No match gives the default id, which may be empty.
// Another kind of context gets empty text, not the default.
std::string TTemplateRouting::ResolveTemplateId(const TQV_GuestBase* context) const
{
    const auto* guest = dynamic_cast<const TQV_Guest*>(context);
    if (IsEmpty() || !guest)
        return {};
    std::vector<std::string> values;
    for (const std::string& f : Fields)
        values.push_back(guest->GetFieldValue(f));
    const std::string key = JoinBar(values);
    for (const TTemplateRoutingRule& rule : Rules)
        if (SameAsciiNoCase(JoinBar(rule.FieldValues), key))
            return rule.TargetTemplateId;
    return DefaultTemplateId;
}

// Looks for a routing template under the id plus "_json"; without one, the id plus "_mail" is the
// answer. Otherwise it tries the routed target, then the guest's default template, then "default".
// An id whose template is not found falls through like an empty one.
TMailTemplate* TMailTemplate::ResolveTemplateForGuest(const std::string& templateId, const TQV_GuestBase* guest)
{
    if (templateId.empty())
        return nullptr;
    TMailTemplate* routing = GetTemplate(templateId + "_json");
    if (!routing || !routing->IsRoutingTemplate())
        return GetTemplate(templateId + "_mail");
    // A template's own send conditions win; those of the routing template are taken only where it
    // has none.
    auto withConditions = [routing](TMailTemplate* t) {
        if (t->FSendConditions.IsEmpty() && !routing->FSendConditions.IsEmpty()) {
            t->FSendConditions.Mode = routing->FSendConditions.Mode;
            t->FSendConditions.Conditions = routing->FSendConditions.Conditions;
        }
        return t;
    };
    const std::string target = routing->FRouting.ResolveTemplateId(guest);
    if (!target.empty())
        if (TMailTemplate* t = GetTemplate(target + "_mail"))
            return withConditions(t);
    const std::string def = GetDefaultMailTemplateID(guest);
    if (!def.empty())
        if (TMailTemplate* t = GetTemplate(def + "_mail"))
            return withConditions(t);
    return GetTemplate("default");
}

// On true errmsg is empty; on false it holds the reason. No conditions means the mail may go.
bool TMailTemplate::EvaluateSendConditions(const TQV_GuestBase* context, std::string& errmsg) const
{
    errmsg.clear();
    if (FSendConditions.IsEmpty())
        return true;
    const auto* guest = dynamic_cast<const TQV_Guest*>(context);
    // A mode other than "any" works as "all".
    const bool any = FSendConditions.Mode == "any" || SameAsciiNoCase(FSendConditions.Mode, "any");
    auto test = [guest](const TSendCondition& c) {
        // A context that is no guest reads as empty text: notEmpty then fails and empty holds. The
        // guest's value is trimmed, the listed values are not.
        const std::string value(TrimView(guest ? guest->GetFieldValue(c.Field) : std::string()));
        auto equals = [&value](const std::string& v) { return SameAsciiNoCase(value, v); };
        bool inList = false;
        for (const std::string& v : c.Values)
            inList = inList || equals(v);
        switch (c.Operator) {
        // Only the first value counts here. With no values, equals fails and notEquals holds.
        case scoEquals: return !c.Values.empty() && equals(c.Values.front());
        case scoNotEquals: return c.Values.empty() || !equals(c.Values.front());
        case scoIn: return inList;
        case scoNotIn: return !inList;
        case scoNotEmpty: return !value.empty();
        case scoEmpty: return value.empty();
        }
        return false;
    };
    // In "all" mode the first failure ends the loop with its message, or with one like "Condition
    // failed: STATUS paid". In "any" mode the first match ends it.
    for (const TSendCondition& c : FSendConditions.Conditions) {
        const bool ok = test(c);
        if (any && ok)
            return true;
        if (!any && !ok) {
            errmsg = !c.ErrorMessage.empty()
                         ? c.ErrorMessage
                         : "Condition failed: " + c.Field + " " + (c.Values.empty() ? std::string() : c.Values.front());
            return false;
        }
    }
    if (!any)
        return true;
    // Reached in "any" mode without a match. back() needs a condition in the list, which rests on
    // the IsEmpty return at the top.
    const std::string& last = FSendConditions.Conditions.back().ErrorMessage;
    errmsg = last.empty() ? "No send condition matched" : last;
    return false;
}

} // namespace qv
