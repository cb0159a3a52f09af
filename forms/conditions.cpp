/*
 * Decides whether fields and pages are switched on, sums amounts for formula fields and finds what
 * to refresh after a change. Condition text is parsed into name, operator and value and tested
 * against the form's local data; the same names register dependants in the update maps, which call
 * them back. A formula resolves its terms to field ids, then the network drops cyclic operands,
 * ranks the formulas and evaluates the reached ones by rank. The order is therefore: parse each
 * formula, add it, resolve, recalculate.
 */
#include "forms/conditions.h"

#include "core/dataset.h"
#include "core/amounts.h"
#include "core/texts.h"
#include "forms/formtemplate.h"
#include "core/logger.h"
#include "platform/xmlparser.h"

#include <algorithm>
#include <unordered_map>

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

// The operators are tried in table order, not by position in the text: "a==b!=c" splits at "!="
// into "a==b" and "c". The search starts at the second character, so a name is never empty beside
// an operator. Text without an operator stays opAny, which holds in Evaluate.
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
        // Both sides lose trailing blanks first, so "x " equals "x". Comparing the outcome with
        // the operator covers both cases: for opNotEqual, texts that differ give false == false,
        // which is true.
        return XmlSameName(TrimRight(value), TrimRight(FFieldValue)) == (FOperator == opEqual);
    case opInList: {
        // The value is compared untrimmed here, unlike above, so a trailing blank can keep it from
        // matching.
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

// A set without conditions would hold, so the flag has to carry the answer. There is also no field
// to register dependants under.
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
    // Reads sign, whole part and fraction into one integer; a leftover character fails the whole
    // text, and on false the result is 0. "12.34565" keeps 3456, its fifth digit 5 rounds up, and
    // the result is 12 * 10000 + 3456 + 1 = 123457.
    const std::string t = Trim(text);
    tenThousandths = 0;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long long whole = 0;
    const char* begin = t.data() + i;
    const char* end = t.data() + t.size();
    // One sign only: from_chars would take a second one ("--5") as the number's own.
    if (begin != end && (*begin == '-' || *begin == '+'))
        return false;
    auto [p, ec] = std::from_chars(begin, end, whole);
    const bool hasWhole = ec == std::errc() && p != begin;
    if (ec == std::errc::result_out_of_range || whole > kAmountWholeLimit)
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
    // Pads short fractions to four digits: for "1.5", frac goes from 5 to 5000.
    for (int d = std::min(digits, 4); d < 4; ++d)
        frac *= 10;
    tenThousandths = whole * 10000 + frac + (round ? 1 : 0);
    if (tenThousandths > kAmountLimit) {
        tenThousandths = 0;
        return false;
    }
    if (negative)
        tenThousandths = -tenThousandths;
    return true;
}

std::string FormatFormulaAmount(long long v)
{
    const bool negative = v < 0;
    unsigned long long a = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Halves to even, as the amount edit shows them: what is stored is what was shown.
    unsigned long long cents = a / 100;
    // 12350 leaves 123 cents and 50 over; 123 is odd, so it shows 1.24. 12250 leaves an even 122
    // and shows 1.22.
    if (a % 100 > 50 || (a % 100 == 50 && cents % 2 != 0))
        ++cents;
    std::string frac = std::to_string(cents % 100);
    if (frac.size() < 2)
        frac.insert(0, "0");
    // The sign goes when the cents round to 0: -40 becomes "0.00", not "-0.00".
    return (negative && cents ? "-" : "") + std::to_string(cents / 100) + "." + frac;
}

namespace {

// The "+"-joined terms of a formula; a "+" inside parentheses belongs to its term.
std::vector<std::string> FormulaTerms(const std::string& formula)
{
    std::vector<std::string> terms;
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i <= formula.size(); ++i) {
        // An imagined "+" past the end closes the last term, so "A+SUM(X,_P)" gives "A" and
        // "SUM(X,_P)". If a parenthesis is still open there, that last stretch is not returned.
        const char c = i < formula.size() ? formula[i] : '+';
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == '+' && depth == 0) {
            terms.push_back(Trim(std::string_view(formula).substr(from, i - from)));
            from = i + 1;
        }
    }
    return terms;
}

bool IsPlainFieldId(const std::string& term)
{
    return !term.empty() && term.find_first_of("(), \t") == std::string::npos;
}

}  // namespace

// Expands the terms into operand ids in the form's spelling. Parsing again brings back operands
// the network had dropped, so the network must then be resolved anew.
void TFieldFormula::ParseFormula(const std::vector<std::string>& fieldIds)
{
    FOperandFields.clear();
    FFieldPrefix.clear();
    FFieldPostfix.clear();
    auto add = [&](const std::string& id) {
        if (XmlSameName(id, FOwnerId))
            return;
        for (const std::string& have : FOperandFields)
            if (XmlSameName(have, id))
                return;  // one value per id: summed once
        FOperandFields.push_back(id);
    };
    bool first = true;
    for (const std::string& term : FormulaTerms(FFormula)) {
        if (term.rfind("SUM(", 0) != 0) {
            if (IsPlainFieldId(term))
                for (const std::string& id : fieldIds)
                    if (XmlSameName(id, term))
                        add(id);
            continue;
        }
        std::string prefix, postfix;
        const std::string inner = term.substr(4, term.size() > 4 ? term.size() - 5 : 0);
        const size_t comma = inner.find(',');
        if (comma != std::string::npos) {
            prefix = Trim(inner.substr(0, comma));
            postfix = Trim(inner.substr(comma + 1));
        } else {
            // The text before ")" less one trailing wildcard: SUM(COST_*) and SUM(COST_) alike.
            std::string p = Trim(inner);
            if (!p.empty() && p.back() == '*')
                p.pop_back();
            prefix = Trim(p);
        }
        if (first) {
            FFieldPrefix = prefix;
            FFieldPostfix = postfix;
            first = false;
        }
        for (const std::string& id : fieldIds) {
            if (!StartsNoCase(id, prefix))
                continue;
            if (!postfix.empty() && !EndsNoCase(id, postfix))
                continue;
            add(id);
        }
    }
}

bool TFieldFormula::DropOperand(const std::string& id)
{
    return std::erase_if(FOperandFields, [&](const std::string& op) { return XmlSameName(op, id); }) > 0;
}

// Adds unrounded ten-thousandths and rounds only the total: two fields of "1.005" give 10050 +
// 10050 = 20100, written "2.01", where rounding each first would give 2.00. Empty or unreadable
// fields count as nothing.
void TFieldFormula::Evaluate(IQVConditionHost& host) const
{
    // Each operand is within the limit, so any number of them stays inside 128 bits.
    __extension__ using TWideSum = __int128;
    TWideSum sum = 0;
    for (const std::string& id : FOperandFields) {
        long long v = 0;
        if (ParseFormulaAmount(host.FormLocalData().GetField(id), v))
            sum += v;
    }
    FClamped = sum > kAmountLimit || sum < -kAmountLimit;
    const long long shown = sum > kAmountLimit ? kAmountLimit : sum < -kAmountLimit ? -kAmountLimit : (long long)sum;
    // The local data must hold the sum before the refresh, as UpdateField takes the value from
    // there.
    host.FormLocalData().SetField(FOwnerId, FormatFormulaAmount(shown));
    host.UpdateField(FOwnerId, false);
}

// ---- Formula network --------------------------------------------------------------

void TFormulaNetwork::Clear()
{
    FFormulas.clear();
    FUsers.clear();
    FOrder.clear();
    FRank.clear();
    FByOwner.clear();
    FPending.clear();
}

// Builds the graph from the operands, finds its cycles, drops the operands inside them and ranks
// the rest. Call it again when operands change; Recalculate notices only a changed number of
// formulas.
void TFormulaNetwork::Resolve()
{
    const size_t n = FFormulas.size();
    FByOwner.clear();
    for (size_t i = 0; i < n; ++i)
        FByOwner[UpperAscii(FFormulas[i]->OwnerId())].push_back(i);
    const auto& byOwner = FByOwner;
    // uses[i]: the formulas that formula i sums.
    std::vector<std::vector<size_t>> uses(n);
    for (size_t i = 0; i < n; ++i)
        for (const std::string& op : FFormulas[i]->Operands())
            if (auto it = byOwner.find(UpperAscii(op)); it != byOwner.end())
                for (size_t j : it->second)
                    if (j != i)
                        uses[i].push_back(j);

    // Strongly connected parts (Tarjan, without recursion: a hostile form may chain
    // thousands of formulas). A formula summing one of its own part reaches itself.
    constexpr size_t kNone = size_t(-1);
    // index is the order of discovery, low the smallest index known to be reachable within the
    // open part, and part the number of the finished part; stack holds the formulas not yet
    // assigned to one.
    std::vector<size_t> index(n, kNone), low(n, 0), part(n, kNone), stack;
    std::vector<char> onStack(n, 0);
    size_t counter = 0, parts = 0;
    struct Frame {
        size_t node, next;
    };
    for (size_t root = 0; root < n; ++root) {
        if (index[root] != kNone)
            continue;
        std::vector<Frame> calls{{root, 0}};
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!calls.empty()) {
            // The reference dies when push_back grows calls, so nothing uses f after that; v is
            // copied out before pop_back for the same reason.
            Frame& f = calls.back();
            if (f.next < uses[f.node].size()) {
                const size_t w = uses[f.node][f.next++];
                if (index[w] == kNone) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    calls.push_back({w, 0});
                } else if (onStack[w]) {
                    // Formulas off the stack belong to finished parts and cannot close a cycle
                    // with this one.
                    low[f.node] = std::min(low[f.node], index[w]);
                }
                continue;
            }
            const size_t v = f.node;
            calls.pop_back();
            if (!calls.empty())
                low[calls.back().node] = std::min(low[calls.back().node], low[v]);
            // Nothing in this part reaches further back, so v is its first formula and the stack
            // down to v is the whole part.
            if (low[v] == index[v]) {
                size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    part[w] = parts;
                } while (w != v);
                ++parts;
            }
        }
    }
    // Tarjan numbers the parts operands first, so the part number orders the formulas.
    for (size_t i = 0; i < n; ++i) {
        std::vector<size_t> kept;
        for (size_t j : uses[i]) {
            // With A = B + C and B = A + D, A and B share a part: A keeps only C and B keeps only
            // D, so both sides of the cycle go.
            if (part[j] != part[i]) {
                kept.push_back(j);
                continue;
            }
            const std::string op = FFormulas[j]->OwnerId();
            if (FFormulas[i]->DropOperand(op))
                TQVLogger::Log("formula of " + FFormulas[i]->OwnerId() + " leaves out " + op +
                               ": it would sum itself through it");
        }
        uses[i] = std::move(kept);
    }
    FUsers.assign(n, {});
    for (size_t i = 0; i < n; ++i)
        for (size_t j : uses[i])
            FUsers[j].push_back(i);
    FOrder.resize(n);
    for (size_t i = 0; i < n; ++i)
        FOrder[i] = i;
    // If A sums B and B sums C, then C gets part 0, B 1 and A 2, so the order is C, B, A. Formulas
    // of one part no longer sum each other and keep form order.
    std::stable_sort(FOrder.begin(), FOrder.end(), [&](size_t a, size_t b) { return part[a] < part[b]; });
    FRank.assign(n, 0);
    for (size_t r = 0; r < n; ++r)
        FRank[FOrder[r]] = r;
}

void TFormulaNetwork::Recalculate(IQVConditionHost& host, const std::vector<std::string>& ids)
{
    // UpdateField can lead back here. The ids are queued for the outer loop, as an inner run would
    // have its own done list and could evaluate formulas twice.
    if (FRunning) {
        FPending.insert(FPending.end(), ids.begin(), ids.end());
        return;
    }
    const size_t n = FFormulas.size();
    if (FOrder.size() != n)
        Resolve();
    FRunning = true;
    struct Reset {
        TFormulaNetwork& net;
        // Also runs when a host call throws; otherwise FRunning would stay set and later calls
        // would only queue their ids.
        ~Reset()
        {
            net.FRunning = false;
            net.FPending.clear();
        }
    } reset{*this};
    // Sized once and kept across rounds, so no formula may be added or removed during a run. It
    // also ends the loop, since a formula marked here is not reached again.
    std::vector<char> done(n, 0);
    std::vector<std::string> next = ids;
    while (!next.empty()) {
        // The formulas reached from the ids, through the formulas that sum them.
        std::vector<char> reached(n, 0);
        std::vector<size_t> todo;
        // Only formula owners are found here; the id of a plain operand field reaches nothing.
        for (const std::string& id : next)
            if (auto it = FByOwner.find(UpperAscii(id)); it != FByOwner.end())
                for (size_t i : it->second)
                    if (!done[i] && !reached[i]) {
                        reached[i] = 1;
                        todo.push_back(i);
                    }
        for (size_t k = 0; k < todo.size(); ++k)
            for (size_t u : FUsers[todo[k]])
                if (!done[u] && !reached[u]) {
                    reached[u] = 1;
                    todo.push_back(u);
                }
        // Discovery order is not enough: if A sums B and C, and B sums C, a change of C may find A
        // before B. The rank puts B first.
        std::sort(todo.begin(), todo.end(), [&](size_t a, size_t b) { return FRank[a] < FRank[b]; });
        for (size_t i : todo) {
            done[i] = 1;
            FFormulas[i]->Evaluate(host);
        }
        next = std::move(FPending);
        FPending.clear();
    }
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

// The member bodies live in this source, so both types are instantiated here for others that use
// the maps.
template class TUpdateMap<IQVDependentField>;
template class TUpdateMap<IQVDependentPage>;

// The copy guards the loop, not the objects: the dependants must outlive the call. An fid without
// an entry does nothing.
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
