#pragma once
// TFormCardDesigner: the one card designer window of the program. It edits a private
// copy of one card layout on the view control and writes it back on Save; around the
// view it keeps the layout and format boxes, the zoom box, the font row, the rulers
// with help lines, the auto-scroll while dragging and the status bar.

#include "cards/cardobjs.h"
#include "cards/ui/cardview.h"
#include "cards/ui/cardzoom.h"
#include "forms/ui/dynframe.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;

namespace qv {

class TColorPickCombo;
class TGenericDataSet;
class TQVToolbar;
class TQVValidateAction;

// What the designer asks of the program; every call has a default that works on the
// program's card lists with the real prompts. Tests answer the questions.
class IQVCardDesignerHost {
public:
    virtual ~IQVCardDesignerHost() = default;
    virtual TQV_CardFormats* Formats();
    virtual TQV_CardLayouts* Layouts();
    // mrYes, mrNo or mrCancel.
    virtual int AskYesNoCancel(const std::string& id, const std::string& arg);
    // Default button No; mrYes or mrNo.
    virtual int AskYesNo(const std::string& id, const std::string& arg);
    virtual void Info(const std::string& id, const std::string& arg);
    virtual void ShowError(const std::string& message);
    // The two-field name prompt; the validation action keeps it open.
    virtual bool QueryName(const std::string& form, std::string& name, std::string& second,
                           TQVValidateAction* validate);
    // The user card file ("usercards.qvc"), user-defined items only; false on failure.
    virtual bool SaveUserCardFile();
    // The same cards into the open event's container.
    virtual void SaveCardConfigDatabase();
    // Publishes the names for the selection fields.
    virtual void UpdateAvailableCardLayouts();
    virtual void UpdateAvailableCardFormats();
    // The card format dialog on a copy of the values; true on OK.
    virtual bool EditCardFormat(std::unique_ptr<TGenericDataSet>& data, IQVFormRenderProvider* preview);
    // The object file save dialog; false when cancelled.
    virtual bool SaveObjectFileName(const std::string& filter, const std::string& folder, std::string& fileName);
    // A system setting ("QVO_DATADIR", "CARDIMG_IMPORTDIR") and its writing.
    virtual std::string SystemField(const std::string& field);
    virtual void SetSystemField(const std::string& field, const std::string& value);
    // The picture chooser.
    virtual bool SelectImagePath(const std::string& folder, std::string& fileName);
    // A program setting of qvconfig.ini.
    virtual std::string ProgramConfig(const std::string& section, const std::string& key, const std::string& dflt);
    // The print dialog; false when cancelled (none: the platform's).
    virtual bool PrintDialog(QPrinter& printer);
};
void SetCardDesignerHost(IQVCardDesignerHost* host);
IQVCardDesignerHost& CardDesignerHost();

// A horizontal or vertical ruler of the designer; help lines are pulled out of it.
class TCardRuler : public QWidget {
    Q_OBJECT
public:
    TCardRuler(Qt::Orientation o, QWidget* parent);
    Qt::Orientation Orientation() const { return FOrientation; }
    std::function<void(QPaintEvent*)> OnPaint;
    std::function<void(QMouseEvent*, QEvent::Type)> OnMouse;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Qt::Orientation FOrientation;
};

class TFormCardDesigner : public QMainWindow, public ICardDesigner, public IQVFormRenderProvider {
    Q_OBJECT
public:
    explicit TFormCardDesigner(QWidget* parent = nullptr);
    ~TFormCardDesigner() override;
    // The program's designer, made on first use; none before.
    static TFormCardDesigner& Instance();
    static TFormCardDesigner* Existing();

    // ---- ICardDesigner ----
    // Any write marks the design modified.
    void SetEModified(bool) override { FModified = true; }
    bool EModified() const { return FModified; }

    void SetCardLayout(TQV_CardLayout* layout);
    TQV_CardLayout* SelCardLayout() const { return FSelCardLayout; }
    TQV_CardLayout* EditCardLayout() const { return FEditCardLayout.get(); }
    void UpdateLayoutCombo();
    void UpdateFormatCombo();
    void CardFormatComboSelect();
    void UpdateFormUIL();
    void UpdateFormColors();
    TRenderProc GetRenderProc(const std::string& id) override;
    // The sheet preview of the format dialog's values.
    void CardFormatRenderProc(const TGenericDataSet& values, IQVCanvas& canvas, const TQVRect& area);

    int32_t ZoomFactor() const { return FView->ZoomFactor(); }
    void SetZoomFactor(int32_t zoom);
    TCardEditMode CurrentEditMode() const { return FView->CurrentEditMode(); }
    void SetCurrentEditMode(TCardEditMode m) { FView->SetCurrentEditMode(m); }
    TQVUnit RulerUnit() const { return FRulerUnit; }

    QAction* Action(const std::string& name) const;
    // Runs the enabling and ticking of every action, as the idle loop does.
    void UpdateActions();
    // Triggers an action as a click does (after its update); false when disabled.
    bool Execute(const std::string& name);

    TQV_CardViewControl* View() const { return FView; }
    QScrollArea* ScrollBox() const { return FScrollBox; }
    QComboBox* LayoutCombo() const { return FLayoutCombo; }
    QComboBox* FormatCombo() const { return FFormatCombo; }
    QComboBox* ZoomCombo() const { return FZoomCombo; }
    QComboBox* FontNameCombo() const { return FFontNameCombo; }
    QComboBox* FontSizeCombo() const { return FFontSizeCombo; }
    TColorPickCombo* FontColor() const { return FFontColor; }
    TCardRuler* HorizontalRuler() const { return FHorzRuler; }
    TCardRuler* VerticalRuler() const { return FVertRuler; }
    QWidget* CornerBox() const { return FCorner; }
    QMenu* ContextMenu() const { return FContextMenu; }
    TQVToolbar* Toolbar(const std::string& id) const;
    // Status panels 1 and 2.
    std::string StatusText(int panel) const { return FStatus[panel == 1 ? 0 : 1]; }

    // ---- zoom box, rulers and auto-scroll ----
    void ApplyZoomText();
    void ToggleRulerUnit();
    // A mouse event on a ruler at a ruler pixel.
    void RulerMouse(TCardRuler* ruler, QEvent::Type type, const QPoint& pos);
    // A drag over the view at a view pixel (also from the view's own drags).
    void ViewDragOver(const QPoint& viewPos);
    void ScrollTimerTick();
    const TCardAutoScroll& AutoScroll() const { return FAutoScroll; }
    QTimer& ScrollTimer() { return FScrollTimer; }
    // Whether a drag is still in progress (tests script it).
    std::function<bool()> DragInProgress;

    // Writes the selection as an object file; throws on failure.
    void WriteSelectionFile(const std::string& fileName);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QAction* AddAction(const std::string& name, std::function<void()> run, std::function<void(QAction*)> update = {},
                       bool checkable = false);
    void LoadIntoEditCopy(TQV_CardLayout* layout);
    bool SaveLayout();
    void NewLayout();
    void DeleteLayout();
    void EditFormat();
    void SaveSelection();
    void RemoveObjects();
    void Repaint();
    // The name prompt of Save and New; false on cancel.
    bool AskLayoutName(const std::string& form, std::string& name, std::string& second);
    void FillFontList();
    void FontPicked();
    void SizePicked();
    void ColorPicked();
    void UpdateFontRow();
    void UpdateStatus();
    TQV_CardTextObject* OneTextObject();
    TQV_CardObject* OneObject();
    void Stack(void (TQV_CardObject::*op)(), bool treeOfCanvas);

    TQV_CardLayout* FSelCardLayout = nullptr;
    std::unique_ptr<TQV_CardLayout> FEditCardLayout;
    bool FModified = false;
    TQVUnit FRulerUnit = TQVUnit::qvUnitCentimeter;
    bool FTrackingHorzHelpLine = false, FTrackingVertHelpLine = false;
    TCardAutoScroll FAutoScroll;
    QTimer FScrollTimer;
    std::string FCaptionID = "CARD_DESIGNER";
    std::string FStatus[2];

    std::vector<QAction*> FActions;
    std::map<std::string, std::function<void(QAction*)>> FUpdates;
    std::map<std::string, TQVToolbar*> FToolbars;
    TQV_CardViewControl* FView = nullptr;
    QScrollArea* FScrollBox = nullptr;
    QComboBox* FLayoutCombo = nullptr;
    QComboBox* FFormatCombo = nullptr;
    QComboBox* FZoomCombo = nullptr;
    QComboBox* FFontNameCombo = nullptr;
    QComboBox* FFontSizeCombo = nullptr;
    TColorPickCombo* FFontColor = nullptr;
    TCardRuler* FHorzRuler = nullptr;
    TCardRuler* FVertRuler = nullptr;
    QWidget* FCorner = nullptr;
    QWidget* FRulerRow = nullptr;
    QMenu* FContextMenu = nullptr;
    QTimer FIdle;
    bool FFilling = false;
};

// Registers the designer behind the shell's and the report dialog's card hooks.
void RegisterCardDesigner();

} // namespace qv
