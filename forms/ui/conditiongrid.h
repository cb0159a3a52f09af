#pragma once
// The condition grid: guest selection conditions edited row by row (link, field,
// operator and value, or a choice of a choice field). Rows hold field names, not
// pointers; the text side lives in forms/conditiontext.h.

#include "forms/conditiontext.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace qv {

// One field rows may test. A name beginning with "%" is a choice field.
class TConditionFieldData {
public:
    explicit TConditionFieldData(std::string fieldName) : FFieldName(std::move(fieldName)) {}
    // "name|shown value"
    void AddChoice(const std::string& entry);
    const std::string& FieldName() const { return FFieldName; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string title) { FTitle = std::move(title); }
    // (name, shown value) pairs.
    const std::vector<std::pair<std::string, std::string>>& Choices() const { return FChoices; }
    bool IsChoiceField() const { return !FFieldName.empty() && FFieldName.front() == '%'; }

private:
    std::string FFieldName;
    std::string FTitle;
    std::vector<std::pair<std::string, std::string>> FChoices;
};

class TConditionGrid;

class TConditionFrame : public QWidget {
public:
    TConditionFrame(TConditionGrid* grid, int rowIndex);

    void SetCondition(const std::string& text);
    std::string ECondition() const;
    const TConditionRow& Row() const { return FRow; }

    void SetBoolOp(const std::string& link);
    void SetFieldName(const std::string& name);
    void SetOp(const std::string& op);
    void SetContents(const std::string& value);
    void SetCondChoice(const std::string& name);
    void UpdateBoolOpCombo(const std::string& previousLink);
    void Clear();
    void EnableRow(bool enable);
    // Takes a typed value that was not yet committed (Return or leaving the edit).
    void CommitContents();
    bool HasFieldSelected() const { return FieldCombo->currentIndex() >= 0; }
    bool HasOpSelected() const { return OpCombo->currentIndex() >= 0; }
    int RowIndex() const { return FRowIndex; }

    QComboBox* BoolOpCombo;
    QComboBox* FieldCombo;
    QComboBox* OpCombo;
    QLineEdit* ContentEdit;
    QComboBox* CondChoiceCombo;

private:
    void FillBoolOps(const std::vector<std::string>& links);
    void ShowChoiceControls(bool choice);
    void FillChoices();
    const TConditionFieldData* FieldData() const;
    void BoolOpComboChange();
    void FieldComboChange();
    void OpComboChange();
    void CondChoiceComboChange();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TConditionGrid* FGrid;
    int FRowIndex;
    TConditionRow FRow;
    bool FFilling = false;
};

class TConditionGrid : public QWidget {
public:
    TConditionGrid(QWidget* parent, int rowCount);

    // The offered fields; complete them before the first row is added.
    std::vector<TConditionFieldData>& FieldList() { return FFieldList; }
    int AddRow();
    int RowCount() const { return static_cast<int>(FRows.size()); }
    TConditionFrame* Row(int i) const { return FRows[static_cast<std::size_t>(i)]; }

    // The stored text. A text the rows cannot show is kept as the value, unchanged,
    // with a message in the grid, until the user edits a row.
    std::string Conditions();
    void SetConditions(const std::string& text);
    std::string GetBoolOp(int index) const;
    void Clear();
    void EnableRows();
    void SetRowsEnabled(bool enabled);
    const QLabel* Message() const { return FMessage; }

    std::function<void(TConditionFrame* row)> OnChange;

    // Called by the rows.
    void DoChange(TConditionFrame* row);
    void RepairLinks();
    void RowFieldChanged(TConditionFrame* row);

private:
    std::vector<TConditionFieldData> FFieldList;
    std::vector<TConditionFrame*> FRows;
    QVBoxLayout* FLayout;
    QLabel* FMessage;
    bool FInUpdate = false;
    bool FHoldsRawText = false;
    std::string FRawText;
};

}  // namespace qv
