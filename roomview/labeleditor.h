#pragma once
// The dialog that edits an info label: its text with data fields inserted from a
// menu (shown by their display names, stored by their internal names), font,
// size, style, colour, alignment, and the object the label belongs to.

#include "ui/controls/textformatbar.h"

#include <QAction>
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace qv {

class TQV_LabelObject;
class TQV_Object;

// An entry of the field menu carrying one name: a context ("GUEST.") at the top
// level, a field under it.
class TQVFieldMenuItem : public QAction {
    Q_OBJECT
public:
    TQVFieldMenuItem(const std::string& name, QObject* parent);
    std::string FFieldName;
};

class TFormLabelInput : public QDialog {
    Q_OBJECT
public:
    explicit TFormLabelInput(QWidget* parent = nullptr);
    ~TFormLabelInput() override;

    std::string EFontName;
    int32_t EFontSize = 18;
    int32_t EFontStyle = 0;          // bold 1, italic 2, underline 4, strike-out 8
    uint32_t EFontColor = 0xFF000000;  // ARGB
    int32_t EAlignment = 0;          // left 0, right 1, centre 2
    std::string EText;               // internal field names
    std::string ELabelLink;          // kept only
    TQV_LabelObject* ELabelObj() const { return FLabelObj; }
    // None: the text becomes "Text"; a label: its text and settings are loaded.
    void SetELabelObj(TQV_LabelObject* label);

    // The language changed: caption, action texts and the field choices anew.
    void ApplyLanguage();

    // The clicked field of the menu goes into the text at the selection.
    void InsertField(TQVFieldMenuItem* field);

    QTextEdit* RichEdit1() const { return FRichEdit; }
    TFlatComboBox* FlatComboBox1() const { return FBar->Families(); }
    TFlatComboBox* FlatComboBox2() const { return FBar->Sizes(); }
    TColorPickCombo* ColorPickCombo1() const { return FBar->Color(); }
    QLabel* ObjectLabel() const { return FObjectLabel; }
    QComboBox* ObjectCombobox() const { return FObjects; }
    QMenu* PopupMenu1() const { return FFieldMenu; }
    QToolButton* FieldButton() const { return FFieldButton; }
    QPushButton* OKButton() const { return FOK; }
    QPushButton* CancelButton() const { return FCancel; }
    QAction* Action(const char* name) const { return FBar->Action(name); }
    // The top-level entries of the field menu, one per context.
    const std::vector<TQVFieldMenuItem*>& ContextItems() const { return FContextItems; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildFieldMenu();
    void ShowFieldMenu();
    void FillObjects();
    void OKClick();

    TQV_LabelObject* FLabelObj = nullptr;
    TTextFormatBar* FBar;
    QTextEdit* FRichEdit;
    QToolButton* FFieldButton;
    QMenu* FFieldMenu;
    QLabel* FObjectLabel;
    QComboBox* FObjects;
    QPushButton* FOK;
    QPushButton* FCancel;
    std::vector<TQVFieldMenuItem*> FContextItems;
    // The objects the combo lists, by index; filled as the dialog shows.
    std::vector<TQV_Object*> FObjectList;
};

// The one label editor, created on first use and kept.
TFormLabelInput& LabelEditor();
// Shows the label editor on the label; true on OK (the label then has the new text
// and settings and belongs to the chosen object). The caller marks the event
// modified, fits the view and repaints the room.
bool EditObjectLabel(TQV_LabelObject& label);

} // namespace qv
