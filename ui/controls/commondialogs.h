#pragma once
// The open, print, printer set-up and find dialogs with a background colour of the
// program's colour scheme, and the picture dialog with a preview pane.

#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QPageSetupDialog>
#include <QPrintDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace qv {

// 0 keeps the dialog's own colours.
void ApplyDialogBackground(QWidget* dialog, const QColor& color);

class TQVOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TQVOpenDialog(QWidget* parent = nullptr);
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& c);

private:
    QColor FBackgroundColor;
};

class TQVPrintDialog : public QPrintDialog {
    Q_OBJECT
public:
    explicit TQVPrintDialog(QPrinter* printer, QWidget* parent = nullptr);
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& c);

private:
    QColor FBackgroundColor;
};

class TQVPrinterSetupDialog : public QPageSetupDialog {
    Q_OBJECT
public:
    explicit TQVPrinterSetupDialog(QPrinter* printer, QWidget* parent = nullptr);
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& c);

private:
    QColor FBackgroundColor;
};

// Our own find dialog: text, whole word, match case, direction; modeless.
class TQVFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TQVFindDialog(QWidget* parent = nullptr);
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& c);
    QString FindText() const;
    void SetFindText(const QString& t);
    bool MatchCase() const;
    bool WholeWord() const;
    bool Down() const;
    QLineEdit* FindEdit() const { return FEdit; }
    QPushButton* FindNextButton() const { return FFindNext; }
    // Find Next pressed (never with an empty text).
    std::function<void(TQVFindDialog*)> OnFind;

private:
    QColor FBackgroundColor;
    QLineEdit* FEdit;
    QCheckBox* FWholeWord;
    QCheckBox* FMatchCase;
    QRadioButton* FUp;
    QRadioButton* FDown;
    QPushButton* FFindNext;
};

// Where a picture of w x h goes in a client of cw x ch: placed in a square of side
// max(w, h) (moved down or right to centre it), scaled down to fit, never enlarged.
struct TImagePlacement {
    double Scale = 1;
    int OffsetX = 0, OffsetY = 0; // in picture coordinates
};
TImagePlacement PlaceImage(int w, int h, int cw, int ch);

class TSilentPaintPanel;

// A picture scaled into the control.
class TGDIPImage : public QWidget {
    Q_OBJECT
public:
    explicit TGDIPImage(QWidget* parent = nullptr);
    // Reads through the program's picture reader; false and no picture when it gives
    // none, with the reason when the reader refused it.
    bool LoadFromFile(const std::string& fileName);
    const std::string& Refusal() const { return FRefusal; }
    void SetImage(const QImage& image);
    const QImage& GetImage() const { return FImage; }
    int ImageWidth() const { return FImage.width(); }
    int ImageHeight() const { return FImage.height(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage FImage;
    std::string FRefusal;
};

// Shows a caption in place of a picture that could not be drawn.
class TSilentPaintPanel : public QFrame {
    Q_OBJECT
public:
    explicit TSilentPaintPanel(QWidget* parent = nullptr);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FCaption;
};

class TQVOpenPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TQVOpenPictureDialog(QWidget* parent = nullptr);
    QColor BackgroundColor;
    // The preview of a selected file; the same file again is not reloaded.
    void SelectionChanged(const QString& fileName);
    QLabel* PictureLabel() const { return FPictureLabel; }
    QToolButton* PreviewButton() const { return FPreviewButton; }
    TSilentPaintPanel* PaintPanel() const { return FPaintPanel; }
    TGDIPImage* ImageCtrl() const { return FImageCtrl; }
    int Loads() const { return FLoads; }
    // The large preview window (modal); made and freed by ShowPreview.
    void ShowPreview();
    std::function<void(QDialog*)> OnPreviewShown; // tests look at it before it closes

protected:
    void showEvent(QShowEvent*) override;
    void done(int result) override;

private:
    void ClearPreview();
    QWidget* FPicturePanel;
    QLabel* FPictureLabel;
    QToolButton* FPreviewButton;
    TSilentPaintPanel* FPaintPanel;
    TGDIPImage* FImageCtrl;
    QString FSavedFilename;
    int FLoads = 0;
};

} // namespace qv
