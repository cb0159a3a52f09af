#pragma once
// Value expressions of report and export templates: "#" literal, "$" translated, "'"
// quoted, "=" function, "@" field reference with an optional "[n]" list index; and the
// formatting of field values for display.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TGenericDataSet;
class TQV_Guest;

// Where an expression is evaluated: a report document or the exporter.
class IQVExpressionScope {
public:
    virtual ~IQVExpressionScope() = default;
    // The settings a path without a data-set name reads (REPORTDATA or EXPORTDATA).
    virtual TGenericDataSet* DefaultDataSet() = 0;
    // Its name, upper case ("REPORTDATA").
    virtual std::string DefaultSetName() const = 0;
    // The guest of the row or card being produced; none elsewhere.
    virtual TQV_Guest* CurrentGuest() { return nullptr; }
};

// How deep evaluations may nest (a function and each of its operands count one each);
// deeper raises EReportTemplateError.
inline constexpr int kMaxExpressionDepth = 4200;

std::string EvaluateExpression(IQVExpressionScope& scope, std::string_view text);
std::string EvaluateFunction(IQVExpressionScope& scope, std::string_view text);
// A field of the application ("SET.FIELD", or a field of the default set).
std::string ReadScopeField(IQVExpressionScope& scope, std::string_view path);
// The n-th item (from 1) of a comma text; empty outside the list.
std::string GetListItem(std::string_view text, int n);
std::string FormatFieldValue(const std::string& dataset, const std::string& field, const std::string& value);
// The same with the field's type code already known (GetFieldDataType, low seven bits).
std::string FormatValueOfType(int type, const std::string& value);
std::string ToEngineName(std::string name);

} // namespace qv
