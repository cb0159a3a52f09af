#include "forms/conditions.h"

#include "core/dataset.h"
#include "core/texts.h"
#include "forms/formtemplate.h"
#include "platform/xmlparser.h"

#include <charconv>

namespace qv {

namespace {

std::string TrimRight(std::string s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.pop_back();
    return s;
}

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return std::string(s.substr(b, e - b));
}

bool StartsNoCase(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && XmlSameName(s.substr(0, p.size()), p);
}

bool EndsNoCase(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && XmlSameName(s.substr(s.size() - p.size()), p);
}

}  // namespace

void TFieldCondition::SetCondition(const std::string& condition)
{
    FFieldName.clear();
    FFieldValue.clear();
    FOperator = opAny;
    if (condition == "ANY")
        return;
    static const std::pair<const char*, TOperator> ops[] = {
        {"!=", opNotEqual}, {"*=", opInList}, {"<>", opNotEqual}, {"==", opEqual}};
    for (const auto& [text, op] : ops) {
        const size_t at = condition.find(text, 1);
        if (at == std::string::npos)
            continue;
        FOperator = op;
        FFieldName = condition.substr(0, at);
        FFieldValue = condition.substr(at + 2);
        return;
    }
}

bool TFieldCondition::Evaluate(IQVConditionHost& host) const
{
    if (FOperator == opAny)
        return true;
    const std::string value = ReadFormField(FFieldName, &host.FormLocalData());
    switch (FOperator) {
    case opEqual:
    case opNotEqual:
        return XmlSameName(TrimRight(value), TrimRight(FFieldValue)) == (FOperator == opEqual);
    case opInList: {
        const auto items = CreatePipeList(FFieldValue);
        if (!items)
            return false;
        for (const std::string& item : *items)
            if (XmlSameName(value, item))
                return true;
        return false;
    }
    default:
        return true;
    }
}

TFieldConditions::TFieldConditions(const std::string& conditions)
{
    for (const std::string& item : CommaTextToList(conditions))
        AddCondition(Trim(item));
}

std::unique_ptr<TFieldConditions> TFieldConditions::Never()
{
    auto set = std::make_unique<TFieldConditions>("");
    set->FNever = true;
    return set;
}

void TFieldConditions::AddCondition(const std::string& text)
{
    if (!text.empty())
        FConditions.emplace_back(text);
}

bool TFieldConditions::Evaluate(IQVConditionHost& host) const
{
    if (FNever)
        return false;
    for (const TFieldCondition& c : FConditions)
        if (!c.Evaluate(host))
            return false;
    return true;
}

void TFieldConditions::RegisterUpdate(TFieldUpdateMap& map, IQVDependentField* field) const
{
    for (const TFieldCondition& c : FConditions)
        map.AddField(c.FFieldName, field);
}

void TFieldConditions::RegisterPageUpdate(TPageUpdateMap& map, IQVDependentPage* page) const
{
    for (const TFieldCondition& c : FConditions)
        map.AddPage(c.FFieldName, page);
}

// ---- Formula ----------------------------------------------------------------------

bool ParseFormulaAmount(const std::string& text, long long& tenThousandths)
{
    const std::string t = Trim(text);
    tenThousandths = 0;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long long whole = 0;
    const char* begin = t.data() + i;
    const char* end = t.data() + t.size();
    auto [p, ec] = std::from_chars(begin, end, whole);
    const bool hasWhole = ec == std::errc() && p != begin;
    if (ec == std::errc::result_out_of_range || whole > 900000000000000LL)
        return false;
    long long frac = 0;
    int digits = 0;
    bool round = false;
    if (p != end && *p == '.') {
        ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            if (digits < 4)
                frac = frac * 10 + (*p - '0'), ++digits;
            else if (digits++ == 4)
                round = *p >= '5';
        }
        if (!hasWhole && digits == 0)
            return false;
    } else if (!hasWhole) {
        return false;
    }
    if (p != end)
        return false;
    for (int d = std::min(digits, 4); d < 4; ++d)
        frac *= 10;
    tenThousandths = whole * 10000 + frac + (round ? 1 : 0);
    if (negative)
        tenThousandths = -tenThousandths;
    return true;
}

std::string FormatFormulaAmount(long long v)
{
    const bool negative = v < 0;
    unsigned long long a = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    const unsigned long long cents = (a + 50) / 100;
    std::string frac = std::to_string(cents % 100);
    if (frac.size() < 2)
        frac.insert(0, "0");
    return (negative && cents ? "-" : "") + std::to_string(cents / 100) + "." + frac;
}

void TFieldFormula::ParseFormula(const std::vector<std::string>& fieldIds)
{
    FOperandFields.clear();
    FFieldPrefix.clear();
    FFieldPostfix.clear();
    if (FFormula.rfind("SUM(", 0) != 0)
        return;
    const std::string inner = FFormula.substr(4, FFormula.size() > 4 ? FFormula.size() - 5 : 0);
    const size_t comma = inner.find(',');
    if (comma != std::string::npos) {
        FFieldPrefix = Trim(inner.substr(0, comma));
        FFieldPostfix = Trim(inner.substr(comma + 1));
    } else {
        // The text before ")" less one trailing wildcard: SUM(COST_*) and SUM(COST_) alike.
        std::string p = Trim(inner);
        if (!p.empty() && p.back() == '*')
            p.pop_back();
        FFieldPrefix = Trim(p);
    }
    for (const std::string& id : fieldIds) {
        if (XmlSameName(id, FOwnerId) || !StartsNoCase(id, FFieldPrefix))
            continue;
        if (!FFieldPostfix.empty() && !EndsNoCase(id, FFieldPostfix))
            continue;
        FOperandFields.push_back(id);
    }
}

void TFieldFormula::Evaluate(IQVConditionHost& host) const
{
    long long sum = 0;
    for (const std::string& id : FOperandFields) {
        long long v = 0;
        if (ParseFormulaAmount(host.FormLocalData().GetField(id), v))
            sum += v;
    }
    host.FormLocalData().SetField(FOwnerId, FormatFormulaAmount(sum));
    host.UpdateField(FOwnerId, false);
}

// ---- Update maps ------------------------------------------------------------------

template <typename T>
void TUpdateMap<T>::Add(const std::string& fid, T* dep)
{
    for (auto& [key, list] : FEntries)
        if (XmlSameName(key, fid)) {
            list.push_back(dep);
            return;
        }
    FEntries.push_back({fid, {dep}});
}

template <typename T>
const std::vector<T*>* TUpdateMap<T>::Find(const std::string& fid) const
{
    for (const auto& [key, list] : FEntries)
        if (XmlSameName(key, fid))
            return &list;
    return nullptr;
}

template class TUpdateMap<IQVDependentField>;
template class TUpdateMap<IQVDependentPage>;

int TFieldUpdateMap::DoUpdate(const std::string& fid)
{
    if (const auto* list = Find(fid)) {
        const std::vector<IQVDependentField*> copy = *list;  // a field's update may touch the map
        for (IQVDependentField* f : copy) {
            f->UpdateEnabled();
            f->UpdateVisibility();
        }
    }
    return 0;
}

int TPageUpdateMap::DoUpdate(const std::string& fid)
{
    if (const auto* list = Find(fid)) {
        const std::vector<IQVDependentPage*> copy = *list;
        for (IQVDependentPage* p : copy) {
            p->UpdateTabEnabled();
            p->UpdateTabVisible();
        }
    }
    return 0;
}

}  // namespace qv
