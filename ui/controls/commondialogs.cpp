/*
 * Provides the file, print, page setup, find and picture dialogs, which share one way of taking a
 * background colour. In the picture dialog a change of the selected file makes the image widget
 * read that file, after which the label, the panel's caption and the preview button are set to
 * match; ClearPreview brings them back to the state without a picture. ShowPreview puts the loaded
 * picture into a second image widget in a modal window. The find dialog does no searching: it
 * holds the search settings and calls OnFind.
 */
#include "ui/controls/commondialogs.h"

#include "core/format.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"
#include "ui/picturereader.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {
// The key is looked up among the interface labels; def is the English text to use as the default.
QString T(const char* key, const char* def)
{
    return QString::fromStdString(GetUILText("UI_LABELS", key, def));
}
QString PreviewText()
{
    return QString::fromStdString(GetUILText("UI_LABELS", "PICTURE_PREVIEW", "Preview"));
}
QString NoneText()
{
    return QString::fromStdString(GetUILText("UI_LABELS", "PICTURE_NONE", "(None)"));
}
} // namespace

// An invalid colour, black and the standard button colour all count as no choice and give the
// application's normal window colour. Because the palette is set either way, a later call can also
// undo an earlier colour.
void ApplyDialogBackground(QWidget* dialog, const QColor& color)
{
    QPalette pal = dialog->palette();
    if (!color.isValid() || color == QColor(Qt::black) || color == QPalette().color(QPalette::Button))
        pal.setColor(QPalette::Window, QPalette().color(QPalette::Window));
    else
        pal.setColor(QPalette::Window, color);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
}

TQVOpenDialog::TQVOpenDialog(QWidget* parent) : QFileDialog(parent)
{
    // Only our own dialog takes the colour scheme.
    setOption(QFileDialog::DontUseNativeDialog);
}

void TQVOpenDialog::SetBackgroundColor(const QColor& c)
{
    FBackgroundColor = c;
    ApplyDialogBackground(this, c);
}

TQVPrintDialog::TQVPrintDialog(QPrinter* printer, QWidget* parent) : QPrintDialog(printer, parent) {}

void TQVPrintDialog::SetBackgroundColor(const QColor& c)
{
    FBackgroundColor = c;
    ApplyDialogBackground(this, c);
}

TQVPrinterSetupDialog::TQVPrinterSetupDialog(QPrinter* printer, QWidget* parent) : QPageSetupDialog(printer, parent)
{
}

void TQVPrinterSetupDialog::SetBackgroundColor(const QColor& c)
{
    FBackgroundColor = c;
    ApplyDialogBackground(this, c);
}

// ---- find dialog

TQVFindDialog::TQVFindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(T("FIND_CAPTION", "Find"));
    FEdit = new QLineEdit(this);
    FWholeWord = new QCheckBox(T("FIND_WHOLE_WORD", "Match &whole word only"), this);
    FMatchCase = new QCheckBox(T("FIND_MATCH_CASE", "Match &case"), this);
    // The two radio buttons are children of this box, which makes them exclude each other without
    // a button group.
    auto* dir = new QGroupBox(T("FIND_DIRECTION", "Direction"), this);
    FUp = new QRadioButton(T("FIND_UP", "&Up"), dir);
    FDown = new QRadioButton(T("FIND_DOWN", "&Down"), dir);
    FDown->setChecked(true);
    auto* dl = new QHBoxLayout(dir);
    dl->addWidget(FUp);
    dl->addWidget(FDown);
    FFindNext = new QPushButton(T("FIND_NEXT", "&Find Next"), this);
    FFindNext->setDefault(true);
    // Matches the edit field, which starts empty; the textChanged handler below takes over from
    // there. SetFindText changes the text as well, so it enables the button in the same way.
    FFindNext->setEnabled(false);
    auto* cancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), this);
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(T("FIND_WHAT", "Fi&nd what:"), this);
    label->setBuddy(FEdit);
    grid->addWidget(label, 0, 0);
    grid->addWidget(FEdit, 0, 1, 1, 2);
    grid->addWidget(FFindNext, 0, 3);
    grid->addWidget(FWholeWord, 1, 0, 1, 2);
    grid->addWidget(dir, 1, 2, 2, 1);
    grid->addWidget(cancel, 1, 3);
    grid->addWidget(FMatchCase, 2, 0, 1, 2);
    connect(FEdit, &QLineEdit::textChanged, this, [this](const QString& t) { FFindNext->setEnabled(!t.isEmpty()); });
    // The dialog stays open after a search, so the user can go on to the next match. OnFind
    // receives the dialog and can read the text and options from it.
    connect(FFindNext, &QPushButton::clicked, this, [this] {
        if (OnFind && !FEdit->text().isEmpty())
            OnFind(this);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TQVFindDialog::SetBackgroundColor(const QColor& c)
{
    FBackgroundColor = c;
    ApplyDialogBackground(this, c);
}

QString TQVFindDialog::FindText() const
{
    return FEdit->text();
}

void TQVFindDialog::SetFindText(const QString& t)
{
    FEdit->setText(t);
}

bool TQVFindDialog::MatchCase() const
{
    return FMatchCase->isChecked();
}

bool TQVFindDialog::WholeWord() const
{
    return FWholeWord->isChecked();
}

bool TQVFindDialog::Down() const
{
    return FDown->isChecked();
}

// ---- picture control

TImagePlacement PlaceImage(int w, int h, int cw, int ch)
{
    TImagePlacement p;
    // An empty picture would divide by zero below.
    if (w <= 0 || h <= 0)
        return p;
    if (w > h)
        p.OffsetY = (w - h) / 2;
    else if (h > w)
        p.OffsetX = (h - w) / 2;
    // Capping the control's size at the picture's keeps each ratio at 1 or less, so a small
    // picture keeps its own size.
    const double sy = double(std::min(ch, h)) / h;
    const double sx = double(std::min(cw, w)) / w;
    p.Scale = std::min({sx, sy, 1.0});
    return p;
}

TGDIPImage::TGDIPImage(QWidget* parent) : QWidget(parent) {}

// Once the read returns, its refusal text and image replace the old ones even if it failed, so a
// refused file does not leave the previous picture on display. The result is true only if there is
// a picture to show.
bool TGDIPImage::LoadFromFile(const std::string& fileName)
{
    // The preview names a refused picture itself: no box while the user browses.
    TPictureRead read = ReadPicture(fileName);
    FRefusal = std::move(read.Refusal);
    FImage = std::move(read.Image);
    update();
    return !FImage.isNull() && FImage.width() > 0;
}

void TGDIPImage::SetImage(const QImage& image)
{
    FImage = image;
    update();
}

void TGDIPImage::paintEvent(QPaintEvent*)
{
    if (FImage.isNull())
        return;
    const TImagePlacement pl = PlaceImage(FImage.width(), FImage.height(), width(), height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The scale must be set before drawing, since the offsets from PlaceImage count on being
    // scaled along with the picture.
    p.scale(pl.Scale, pl.Scale);
    p.drawImage(pl.OffsetX, pl.OffsetY, FImage);
}

TSilentPaintPanel::TSilentPaintPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void TSilentPaintPanel::SetCaption(const QString& c)
{
    FCaption = c;
    update();
}

void TSilentPaintPanel::paintEvent(QPaintEvent* e)
{
    // An exception must not pass through Qt's event delivery, so it ends here.
    try {
        QFrame::paintEvent(e);
        if (!FCaption.isEmpty()) {
            QPainter p(this);
            p.drawText(rect(), Qt::AlignCenter, FCaption);
        }
    } catch (const std::exception&) {
        // Nothing leaves a paint handler: the panel says the picture is invalid.
        FCaption = T("PICTURE_INVALID", "Invalid picture");
    }
}

// ---- picture dialog

TQVOpenPictureDialog::TQVOpenPictureDialog(QWidget* parent) : QFileDialog(parent)
{
    // The picture panel needs Qt's own dialog, whose layout can take further widgets; a native
    // file dialog would not show it.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(T("PICTURE_FILES", "All pictures") +
                  QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.svg *.tif *.tiff *.ico)"));
    FPicturePanel = new QWidget(this);
    FPicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    FPicturePanel->setFixedWidth(200);
    auto* pl = new QVBoxLayout(FPicturePanel);
    pl->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout;
    FPictureLabel = new QLabel(FPicturePanel);
    FPreviewButton = new QToolButton(FPicturePanel);
    FPreviewButton->setFixedSize(22, 23);
    FPreviewButton->setText(QStringLiteral("⤢"));
    FPreviewButton->setToolTip(PreviewText());
    FPreviewButton->setEnabled(false);
    top->addWidget(FPictureLabel, 1);
    top->addWidget(FPreviewButton);
    pl->addLayout(top);
    FPaintPanel = new TSilentPaintPanel(FPicturePanel);
    auto* fl = new QVBoxLayout(FPaintPanel);
    fl->setContentsMargins(2, 2, 2, 2);
    FImageCtrl = new TGDIPImage(FPaintPanel);
    fl->addWidget(FImageCtrl);
    pl->addWidget(FPaintPanel, 1);
    // Column numbers start at zero, so columnCount() is the first free column. The panel goes
    // there, to the right of the file list, and spans all rows of the grid. With any other kind of
    // layout it is not added.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(FPicturePanel, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(FPreviewButton, &QToolButton::clicked, this, [this] { ShowPreview(); });
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& f) { SelectionChanged(f); });
    // Sets the initial label and caption; the widgets above were created without them.
    ClearPreview();
}

// Brings image, label, button and caption to the empty state together, so the preview button is
// not left enabled without a picture.
void TQVOpenPictureDialog::ClearPreview()
{
    FImageCtrl->SetImage(QImage());
    FPictureLabel->setText(T("PICTURE_LABEL", "Picture:"));
    FPreviewButton->setEnabled(false);
    FPaintPanel->SetCaption(NoneText());
}

void TQVOpenPictureDialog::showEvent(QShowEvent* e)
{
    QFileDialog::showEvent(e);
    if (BackgroundColor.isValid())
        ApplyDialogBackground(this, BackgroundColor);
    // A restore from minimized keeps the picture previewed.
    if (e->spontaneous())
        return;
    // Forgetting the last name makes a reused dialog load the same file again; otherwise
    // SelectionChanged would skip it and the cleared preview would stay empty.
    FSavedFilename.clear();
    ClearPreview();
}

void TQVOpenPictureDialog::SelectionChanged(const QString& fileName)
{
    // Repeated signals for one file would otherwise read the picture again each time.
    if (fileName == FSavedFilename)
        return;
    FSavedFilename = fileName;
    bool loaded = false;
    // Folders and names that do not exist go straight to the state without a picture and are not
    // counted as loads.
    if (QFileInfo(fileName).isFile()) {
        try {
            // Counted before the read, so a failed attempt is included.
            ++FLoads;
            loaded = FImageCtrl->LoadFromFile(fileName.toStdString());
        } catch (const std::exception&) {
            loaded = false; // too large or unreadable: shown as no picture
        }
    }
    if (loaded) {
        FPictureLabel->setText(QString::fromStdString(
            Format(GetUILText("UI_LABELS", "PICTURE_SIZE", "(%dx%d)"), FImageCtrl->ImageWidth(),
                   FImageCtrl->ImageHeight())));
        FPreviewButton->setEnabled(true);
        FPaintPanel->SetCaption(QString());
    } else {
        ClearPreview();
        if (!FImageCtrl->Refusal().empty())
            FPaintPanel->SetCaption(QString::fromStdString(
                Format(GetUILText("UI_LABELS", "PICTURE_REFUSED", "Not loaded: %s"), FImageCtrl->Refusal())));
    }
}

// Accepting and cancelling both end here, so the picture's memory is released in either case and
// not held until the next use of the dialog.
void TQVOpenPictureDialog::done(int result)
{
    FImageCtrl->SetImage(QImage());
    QToolTip::hideText();
    QFileDialog::done(result);
}

void TQVOpenPictureDialog::ShowPreview()
{
    if (FImageCtrl->GetImage().isNull())
        return;
    // Lives on the stack and is run by exec() at the end, so its child widgets go with it on
    // return.
    QDialog preview(this, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    preview.setObjectName(QStringLiteral("PreviewForm"));
    preview.setWindowTitle(PreviewText());
    auto* lay = new QVBoxLayout(&preview);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(&preview);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(5, 5, 5, 5);
    auto* image = new TGDIPImage(panel);
    // A deep copy, so the preview's pixels do not depend on the dialog's image.
    image->SetImage(FImageCtrl->GetImage().copy());
    pl->addWidget(image);
    lay->addWidget(panel);
    preview.resize(300, 200);
    // The layout has to run now, before the window is shown, because the size calculation below
    // reads the image widget's actual width and height.
    lay->activate();
    // Falls back to the primary screen when the dialog has no screen of its own.
    const QRect monitor = (screen() ? screen() : QGuiApplication::primaryScreen())->geometry();
    const int pw = image->ImageWidth(), ph = image->ImageHeight();
    if (pw > 0) {
        // The picture's own size plus the frame, at most three quarters of the monitor.
        const int w = preview.width() + pw - image->width() + 10;
        // The difference between window and image widget is what frame and margins take up. If the
        // widget gets 188 of the 200 pixels, a picture 480 high needs 200 + 480 - 188 + 10 = 502.
        // On a monitor 1080 high the limit is 810; a picture cut short by it is scaled down when
        // painted.
        const int h = preview.height() + ph - image->height() + 10;
        preview.resize(std::min(monitor.width() * 3 / 4, w), std::min(monitor.height() * 3 / 4, h));
    }
    // Centred only after the final resize, since the offset is half the window's size.
    preview.move(monitor.center() - QPoint(preview.width() / 2, preview.height() / 2));
    // Queued, so the callback runs inside the event loop of exec() below, when the preview is up;
    // a direct call would come before the window is shown. The captured reference stays valid
    // because exec() does not return until the preview closes.
    if (OnPreviewShown)
        QMetaObject::invokeMethod(&preview, [this, &preview] { OnPreviewShown(&preview); }, Qt::QueuedConnection);
    preview.exec();
}

} // namespace qv
