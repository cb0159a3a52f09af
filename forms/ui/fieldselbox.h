#pragma once
// The field selection box: a check list of fields in which the user picks which
// fields are shown, their order and each field's width. Its value is the field
// list text (id:visible:width, ":0" for a field that may not be moved).

#include "core/fields.h"

#include <QAction>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace qv {

class TFieldSelListBox : public QWidget {
public:
    static constexpr int kMinWidth = 10;
    static constexpr int kMaxWidth = 500;

    explicit TFieldSelListBox(QWidget* owner = nullptr);
    ~TFieldSelListBox() override;

    // Does nothing when text is the list last reported (ignoring case), so the
    // selection and scroll position stay.
    void SetFields(const std::string& fieldList);
    std::string GetFields() const { return FFields.toString(); }
    // "source=target" pairs; a field whose id is a target shows the source's text.
    // An empty text goes back to plain captions.
    void SetfieldMapping(const std::string& fieldMap);
    const TFieldItems& Fields() const { return FFields; }

    // The caption of a key (language section "DATA_TEXT", default the key); tests
    // replace it.
    std::function<std::string(const std::string& key)> CaptionText;
    std::function<void()> OnChange;

    QListWidget* CheckList() const { return CheckListBox1; }
    QSpinBox* WidthEdit() const { return UpDown2; }
    QAction* MoveUpAction() const { return FIELDSEL_MOVEUP; }
    QAction* MoveDownAction() const { return FIELDSEL_MOVEDOWN; }
    QAction* ShowFieldAction() const { return FIELDSEL_SHOWFIELD; }
    QAction* HideFieldAction() const { return FIELDSEL_HIDEFIELD; }
    // The field of the list line (none when out of range).
    TFieldItem* LineField(int line) const;
    void UpdateActions();

private:
    void Refill();
    void ShowLine(QListWidgetItem* item, const TFieldItem& field) const;
    void MoveSelected(int dir);
    void SetSelectedVisible(bool visible);
    void CheckClicked(QListWidgetItem* item);
    void LineSelected();
    void WidthChanged(int width);
    void ReportChange();

    TFieldItems FFields;
    std::string FFieldContent;
    std::string FFieldMap;  // the mapping the captions follow; empty: plain captions
    QListWidget* CheckListBox1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QLabel* Label1;
    QSpinBox* UpDown2;
    QAction* FIELDSEL_MOVEUP;
    QAction* FIELDSEL_MOVEDOWN;
    QAction* FIELDSEL_SHOWFIELD;
    QAction* FIELDSEL_HIDEFIELD;
    bool FFilling = false;
};

}  // namespace qv
