#pragma once
// The tool bar of the text dialogs: font family and size, bold, italic and
// underline, alignment and colour, each applied to the dialog's text box as it
// changes and kept in the dialog's own fields.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QTextEdit;
class QWidget;

namespace qv {

class TColorPickCombo;
class TFlatComboBox;
class TNamedImageList;
class TQVToolbar;

// A typed font size, 1 to 500; 12 for anything else.
int32_t TextFontSizeFromText(const QString& text);

enum TQVFontStyleBit : int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The dialog's fields the bar reads and writes.
struct TTextFormatFields {
    std::string& FontName;
    int32_t& FontSize;
    int32_t& FontStyle;   // TQVFontStyleBit set
    uint32_t& FontColor;  // ARGB; 0 edits in black
    int32_t& Alignment;   // 0 left, 1 right, 2 centre
};

class TTextFormatBar : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        int FamilyMinWidth = 170;
        // The first of these that is installed is chosen at start.
        QStringList PreferredFamilies;
        // A typed size to the size kept.
        std::function<int32_t(const QString&)> SizeFromText = TextFontSizeFromText;
    };
    TTextFormatBar(QWidget* dialog, TTextFormatFields fields, TOptions options);
    ~TTextFormatBar() override;

    TQVToolbar* ToolBar() const { return FToolBar; }
    TFlatComboBox* Families() const { return FFamilies; }
    TFlatComboBox* Sizes() const { return FSizes; }
    TColorPickCombo* Color() const { return FColor; }
    QAction* Action(const char* name) const;
    // An action of the dialog's own, translated and given a picture with the bar's.
    QAction* AddAction(const char* name, const char* caption, bool checkable);
    const std::vector<QAction*>& Actions() const { return FActions; }

    // Binds the text box once the dialog made it: the choices apply to it from now
    // on, the preferred family and size 18 are chosen, and the actions get pictures.
    void Attach(QTextEdit* edit);
    // The fields into the bar and the text box, the text shown whole and selected.
    void Load(const QString& text);
    // The text box's text as typed: no-break spaces and line separators stay, only
    // paragraph ends become line feeds.
    QString Text() const;
    // Action captions and pictures in the current language.
    void Translate();

private:
    void ApplyFamily();
    void ApplySize();
    void ApplyStyle();
    void ApplyAlignment(int32_t alignment);
    void ApplyColor();

    TTextFormatFields F;
    TOptions FOptions;
    QTextEdit* FEdit = nullptr;
    TQVToolbar* FToolBar;
    TFlatComboBox* FFamilies;
    TFlatComboBox* FSizes;
    TColorPickCombo* FColor;
    QActionGroup* FAlignGroup;
    std::vector<QAction*> FActions;
    std::unique_ptr<TNamedImageList> FImages;
};

} // namespace qv
