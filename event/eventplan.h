#pragma once
// Event plans: checklists and budget sheets shipped as XML files in the plans folder
// (".plan", ".budget"). One plan file is shown as a dynamic form and printed by
// reports: the two generators translate it into form markup and into report markup.
// The values the user enters live in the event's plan and budget records, one field
// per item id; report cells read them as "EVENTPLAN." followed by the id.

#include "core/dataset.h"
#include "platform/xmlparser.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

// The class of the event's plan and budget records.
class TEventPlanDataset : public TGenericDataSet {};

// A plan name outside the plans folder, or a plan file that does not parse.
class EPlanFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Field type codes of the form templates that the generators tell apart.
inline constexpr int32_t kPlanFieldAmount = 4;
inline constexpr int32_t kPlanFieldMoney = 5;
inline constexpr int32_t kPlanFieldCheck = 9;
// The form templates' StrToFieldType; until one is registered, "CHECK", "AMOUNT" and
// "MONEY" (any case) give their codes and every other text 0.
using TPlanFieldTypeFn = std::function<int32_t(const std::string&)>;
void SetPlanFieldTypeMapper(TPlanFieldTypeFn fn);
int32_t PlanFieldType(const std::string& text);

// The description attribute of the file's "plan-items" element; empty when the file is
// missing, unreadable or does not parse.
std::string GetPlanDescription(const std::string& fileName);

// The plan file of a plan name in the plans folder. Raises EPlanFileError for an
// absolute name or one with a ".." part.
std::string PlanFilePath(const std::string& plan);

// Reads the plan's columns and its items into form markup.
class TPlanFormGenerator : public TXmlParser {
public:
    // Reads the initial columns from "qvplan.ini" (iniFile; empty for the shipped one).
    explicit TPlanFormGenerator(const std::string& iniFile = {});
    // Empty for an empty name, "none" and a missing file. EPlanFileError for a name
    // outside the plans folder or a plan that does not parse.
    void GenerateForm(const std::string& plan, std::string& result);
    // The same for a plan file given by its path.
    void GenerateFormFromFile(const std::string& fileName, std::string& result);

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override;
    void EndElement(const std::string& name) override;
    void CharData(const std::string& text) override;

private:
    struct TPlanFormField {
        std::string FId;
        int32_t FType = 0;
        std::string FAttributes;
        std::string FDescription;
        std::vector<std::string> FAdditionalDescLines;
        int32_t FPosition_X = -1;
        int32_t FFieldWidth = 100;
    };
    struct TPlanFormText {
        std::string FAttributes;
        std::string FDescription;
        std::vector<std::string> FAdditionalDescLines;
        int32_t FPosition_X = -1;
        int32_t FVertAdjust = 0;
    };

    void reset();
    void line(const std::string& text);
    int32_t writeField(const TPlanFormField& f);
    int32_t writeText(const TPlanFormText& t);
    int32_t columnStart() const;
    int32_t columnWidth() const;

    std::string FOutput;
    std::string FAttributes;
    std::string FTopLevelID;
    int32_t FColumn = 0;
    std::vector<int32_t> FInitialStarts, FInitialWidths;
    std::vector<int32_t> FColumnStarts, FColumnWidths;
    std::optional<TPlanFormField> FCurrentFormField;
    std::optional<TPlanFormText> FCurrentFormText;
    int32_t FCurrentLineAddHeight = 0;
    // Depths of the elements whose content is copied (qv-form) or skipped (qv-report,
    // form-hidden); 0 when outside.
    int FFormPassthrough = 0;
    int FIgnore = 0;
};

// Reads the plan into report markup through the tag texts of "qvplan.ini".
class TPlanReportGenerator : public TXmlParser {
public:
    explicit TPlanReportGenerator(const std::string& iniFile = {});
    // Empty for an empty name, "none" and a missing file; EPlanFileError as above.
    void GenerateReport(const std::string& plan, std::string& result);
    void GenerateReportFromFile(const std::string& fileName, std::string& result);

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override;
    void EndElement(const std::string& name) override;
    void CharData(const std::string& text) override;

private:
    struct TPlanReportField {
        std::string FId;
        int32_t FType = 0;
        std::string FAttributes;
        std::string FDescription;
    };

    void reset();
    void startTag(const std::string& key, const std::string& description);
    void endTag(const std::string& name);
    void writeCell(const TPlanReportField& f);

    std::string FOutput;
    std::string FAttributes;
    std::string FTopLevelID;
    int32_t FColumn = 0;
    std::vector<int32_t> FDocColumnWidths;
    // Upper-case keys.
    std::map<std::string, std::string> FStartTagMap, FEndTagMap;
    std::optional<TPlanReportField> FCurrentReportField;
    // Depths of qv-report (copied), and of qv-form, doc-hidden, GENERAL and MARGINS
    // (left out); 0 when outside.
    int FReportPassthrough = 0;
    int FIgnore = 0;
};

} // namespace qv
