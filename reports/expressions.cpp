/*
 * Evaluates template expressions by recursion on the leading character: EvaluateExpression hands
 * "=" texts to EvaluateFunction, which evaluates the operands of a concat through
 * EvaluateExpression again, and "@" paths end at the current guest or in ReadScopeField. The scope
 * supplies the default data set and the guest, so the only state kept here is a nesting counter
 * for each thread. An unknown function or a missing data set gives empty text. The formatting half
 * is independent of this and turns raw field values into display text by type code.
 */
#include "reports/expressions.h"

#include "core/dataset.h"
#include "core/dates.h"
#include "core/fields.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "reports/reports.h"

#include <algorithm>

namespace qv {

std::string ReadScopeField(IQVExpressionScope& scope, std::string_view path)
{
    std::string p(path);
    const std::string prefix = scope.DefaultSetName() + ".";
    // The prefix is matched in upper case but cut from the original text, so the field name keeps
    // its case: with the set REPORTDATA, "reportdata.Title" becomes "Title".
    if (UpperAscii(p).rfind(prefix, 0) == 0)
        p.erase(0, prefix.size());
    TGenericDataSet* def = scope.DefaultDataSet();
    const size_t dot = p.find('.');
    // A path without a set name, or with an empty one such as ".Title", belongs to the default
    // set.
    if (dot == std::string::npos || dot == 0)
        return def ? def->GetField(dot == 0 ? p.substr(1) : p) : std::string();
    const std::string set = UpperAscii(p.substr(0, dot));
    // Guest fields come from the scope's guest in EvaluateExpression; the main form is not asked
    // for them.
    if (set == "GUESTDATA")
        return {};
    if (IQVMainForm* mf = CoreServices().MainForm) {
        std::string value;
        bool found = false;
        mf->GetFieldValue(p, def, value, found);
        return value;
    }
    return {};
}

std::string GetListItem(std::string_view text, int n)
{
    const std::vector<std::string> items = CommaTextToList(text);
    if (n < 1 || n > static_cast<int>(items.size()))
        return {};
    return items[static_cast<size_t>(n - 1)];
}

namespace {

// Each function and each operand is one call deeper: a template's nesting would
// otherwise run the stack out.
thread_local int gExpressionDepth = 0;

class TDepthGuard {
public:
    TDepthGuard()
    {
        // The test comes before the increment because a constructor that throws gets no destructor
        // call, and the counter must then stay unchanged.
        if (gExpressionDepth >= kMaxExpressionDepth)
            throw EReportTemplateError("a value expression nests deeper than " + std::to_string(kMaxExpressionDepth) +
                                       " calls");
        ++gExpressionDepth;
    }
    ~TDepthGuard() { --gExpressionDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
};

}  // namespace

std::string EvaluateFunction(IQVExpressionScope& scope, std::string_view text)
{
    const TDepthGuard depth;
    if (text.rfind("=count(", 0) == 0 && text.size() >= 8) {
        // The prefix takes 7 characters and the closing parenthesis one: "=count(A.B)" has 11, so
        // 3 are left, "A.B".
        const std::string_view path = text.substr(7, text.size() - 8);
        return std::to_string(CommaTextToList(ReadScopeField(scope, path)).size());
    }
    if (text.rfind("=concat(", 0) == 0 && text.size() >= 9) {
        const std::string_view args = text.substr(8, text.size() - 9);
        // The first comma splits the operands, so longer chains nest on the right:
        // "=concat('a',=concat('b','c'))" gives "abc".
        const size_t comma = args.find(',');
        if (comma == std::string_view::npos)
            return "ERROR: " + std::string(text);
        return EvaluateExpression(scope, args.substr(0, comma)) + EvaluateExpression(scope, args.substr(comma + 1));
    }
    return {};
}

std::string EvaluateExpression(IQVExpressionScope& scope, std::string_view text)
{
    if (text.empty())
        return {};
    const TDepthGuard depth;
    switch (text[0]) {
    case '#':
        return std::string(text);
    case '$': {
        // The rest is evaluated before the lookup, so the key may itself come from a field, as in
        // "$@SET.FIELD".
        const std::string key = EvaluateExpression(scope, text.substr(1));
        return GetUILText("DATA_TEXT", key, key);
    }
    case '\'':
        return text.size() < 2 ? std::string() : std::string(text.substr(1, text.size() - 2));
    case '=':
        return EvaluateFunction(scope, text);
    case '@':
        break;
    default:
        return std::string(text);
    }
    std::string path(text.substr(1));
    std::string index;
    bool indexed = false;
    // "@SET.LIST[2]" splits into the path "SET.LIST" and the index "2". The index is evaluated as
    // an expression later, so "[@SET.N]" works too.
    if (const size_t b = path.find('['); b != std::string::npos && b >= 1) {
        index = path.substr(b + 1);
        if (!index.empty())
            index.pop_back();
        path.erase(b);
        indexed = true;
    }
    const std::string upper = UpperAscii(path);
    if (upper.rfind("GUESTDATA.", 0) == 0) {
        if (TQV_Guest* g = scope.CurrentGuest())
            return g->GetFieldValue(path.substr(10));
    }
    std::string value = ReadScopeField(scope, path);
    if (indexed)
        value = GetListItem(value, TextToInt(EvaluateExpression(scope, index)));
    return value;
}

std::string FormatFieldValue(const std::string& dataset, const std::string& field, const std::string& value)
{
    return FormatValueOfType(static_cast<int>(GetFieldDataType(dataset, field)) & 0x7F, value);
}

std::string FormatValueOfType(int type, const std::string& value)
{
    switch (type) {
    case 2:
        if (value.empty() || value == "0")
            return GetUILTextMultiline("DATA_TEXT", "BOOL_FALSE", "");
        if (value == "1")
            return GetUILTextMultiline("DATA_TEXT", "BOOL_TRUE", "x");
        return value;
    case 4: {
        if (value.empty())
            return {};
        const TDateTime d = TextToDate(value);
        // Zero stands for no date and is shown as empty text.
        return d == 0 ? std::string() : DateToText(d);
    }
    case 9: {
        if (value.empty())
            return {};
        const TDateTime d = TextToDateTime(value);
        return d == 0 ? std::string() : DateTimeToText(d);
    }
    case 10: {
        if (value.empty())
            return {};
        const TDateTime d = TextToTime(value);
        return d == 0 ? std::string() : TimeToText(d);
    }
    case 7:
        return GetUILTextMultiline("DATA_TEXT", value, value);
    case 8: {
        // A guest's field value names its role already; the record keeps the id.
        int32_t id = 0;
        if (!TryTextToInt(value, id))
            return value;
        if (id <= 0)
            return {};
        // Without a role configuration the id stays visible, as in "ROLE 12"; with one, an id it
        // does not know is returned unchanged.
        if (IQVRoleConfig* rc = OpenRoleConfig()) {
            IQVRole* role = rc->FindRoleByID(id);
            return role ? role->GetDisplayName() : value;
        }
        return "ROLE " + value;
    }
    default:
        return value;
    }
}

std::string ToEngineName(std::string name)
{
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace qv
