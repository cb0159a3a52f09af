/*
 * Lets the user pick a colour from one palette window shared by the combo boxes. A combo box
 * passes itself to DropDown, which remembers it, places the window and marks the current colour; a
 * click then writes the colour or the no-colour flag back through the combo box's setters, which
 * report changes through OnChanged. Colours travel as 0x00BBGGRR values and are converted where
 * they meet QColor, ARGB or the RGB table. The window is created with a combo box when none exists
 * and lives until FreeColorPickerForm, which first stores the dialog's custom colours in the ini
 * file.
 */
#include "ui/controls/colorpicker.h"

#include "core/inifiles.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/uil.h"

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace qv {

namespace {
// These defaults apply until TranslateColorPickerCaptions replaces them.
struct TPickerTexts {
    QString NoneCaption = QStringLiteral("Transparent");
    QString OtherCaption = QStringLiteral("&Other colors...");
    QString NoneHint;
    QString OtherHint = QStringLiteral("Open standard Windows Color Dialogue");
    QString CustomHint = QStringLiteral("Custom Color, from standard Windows Color Dialogue");
};
TPickerTexts& Texts()
{
    static TPickerTexts t;
    return t;
}

// Returns a reference to the owning pointer itself, so the combo box constructor can fill it and
// FreeColorPickerForm can empty it. It is null before the first combo box and after the teardown.
std::unique_ptr<TColorPickerForm>& Form()
{
    static std::unique_ptr<TColorPickerForm> form;
    return form;
}

QString U(const std::string& s)
{
    return QString::fromStdString(s);
}

constexpr int PaletteWidth = 170;
} // namespace

// Each component is cut to its low byte, so 256 becomes 0 rather than 255. Red goes to the lowest
// byte: (255, 128, 0) gives 0x000080FF.
TColor ColorFromRGB(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

QColor ToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c)
{
    return ColorFromRGB(c.red(), c.green(), c.blue());
}

// Swaps the red and blue bytes, leaves green in place and sets full alpha: 0x000080FF becomes
// 0xFFFF8000.
uint32_t ColorToARGB(TColor c)
{
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TColor ARGBToColor(uint32_t argb)
{
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

const std::array<uint32_t, 56>& PaletteRGB()
{
    static const std::array<uint32_t, 56> p = {
        0x000000, 0x808080, 0x400000, 0x404000, 0x004000, 0x004040, 0x000040, 0x400040,
        0x202020, 0x909090, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,
        0x303030, 0xA0A0A0, 0xC00000, 0xC0C000, 0x00C000, 0x00C0C0, 0x0000C0, 0xC000C0,
        0x404040, 0xB0B0B0, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF,
        0x505050, 0xC0C0C0, 0xFF4040, 0xFFFF40, 0x40FF40, 0x40FFFF, 0x4040FF, 0xFF40FF,
        0x606060, 0xD0D0D0, 0xFF8080, 0xFFFF80, 0x80FF80, 0x80FFFF, 0x8080FF, 0xFF80FF,
        0x707070, 0xFFFFFF, 0xFFC0C0, 0xFFFFC0, 0xC0FFC0, 0xC0FFFF, 0xC0C0FF, 0xFFC0FF,
    };
    return p;
}

QPoint PalettePosition(const QRect& combo, QSize size, const QRect& monitor)
{
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and in the monitor
    // tests. On a 1920 by 1080 monitor at the origin, a 170 by 197 window for a combo box at
    // (1800, 1000), 20 high, first gets (1800, 1020). 1970 passes 1920, so x becomes 1750; 1217
    // passes 1080, so y becomes 1000 - 197 = 803.
    QPoint p(combo.left(), combo.bottom() + 1);
    if (p.x() + size.width() > monitor.right() + 1)
        p.setX(monitor.right() + 1 - size.width());
    if (p.y() + size.height() > monitor.bottom() + 1)
        p.setY(combo.top() - size.height());
    return p;
}

// Only changes the shared texts. DropDown copies them to the buttons at each opening, so a new
// language shows the next time the palette drops down.
void TranslateColorPickerCaptions()
{
    TPickerTexts& t = Texts();
    t.NoneCaption = U(GetUILText("ACTION_CAPTIONS", "COLORPICKER_TRANSPARENT", "None"));
    t.OtherCaption = U(GetUILText("ACTION_CAPTIONS", "COLORPICKER_OTHERCOLORS", "&Other colors..."));
    t.NoneHint = U(GetUILText("ACTION_HINTS", "COLORPICKER_TRANSPARENT", ""));
    t.OtherHint = U(GetUILText("ACTION_HINTS", "COLORPICKER_OTHERCOLORS", "Open standard Windows Color Dialogue"));
    t.CustomHint =
        U(GetUILText("ACTION_HINTS", "COLORPICKER_CUSTOMCOLOR", "Custom Color, from standard Windows Color Dialogue"));
}

// ---- TColBtn

TColBtn::TColBtn(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setCheckable(true);
    setIconSize(QSize(14, 14));
    setFocusPolicy(Qt::NoFocus);
}

void TColBtn::SetSquareColor(TColor c)
{
    FSqareColor = c;
    QPixmap pm(14, 14);
    pm.fill(ToQColor(c));
    QPainter p(&pm);
    p.setPen(Qt::gray);
    // A pen one pixel wide draws the right and bottom lines at x + width and y + height, so 13
    // keeps the frame inside the 14-pixel square.
    p.drawRect(0, 0, 13, 13);
    p.end();
    setIcon(QIcon(pm));
}

// ---- palette window

TColorPickerForm::TColorPickerForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("ColorPickerForm"));
    // Showing the palette must not take the activation from the window that holds the combo box.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedWidth(PaletteWidth);
    resize(PaletteWidth, 197);
    for (int n = 1; n <= 56; ++n) {
        auto* b = new TColBtn(this);
        const uint32_t rgb = PaletteRGB()[size_t(n - 1)];
        b->SetSquareColor(ColorFromRGB(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)));
        // Eight squares to a row, 20 pixels apart: n = 10 has column 1 and row 1 and so lands at
        // (25, 25). The seven rows end at y = 145, just above the custom colour at 150.
        b->setGeometry(5 + ((n - 1) % 8) * 20, 5 + ((n - 1) / 8) * 20, 20, 20);
        // The button's colour is read at the time of the click, not when the connection is made.
        connect(b, &QToolButton::clicked, this, [this, b] { Choose(b->SquareColor()); });
        FColBtns[size_t(n - 1)] = b;
    }
    FNoneBtn = new QPushButton(this);
    FNoneBtn->setFlat(true);
    FNoneBtn->setGeometry(8, 170, PaletteWidth - 13, 20);
    connect(FNoneBtn, &QPushButton::clicked, this, [this] {
        if (FAssigned)
            FAssigned->SetNoColor(true);
        hide();
    });
    FOtherColBtn = new TColBtn(this);
    FOtherColBtn->setGeometry(5, 150, 20, 20);
    FOtherColBtn->SetSquareColor(0);
    connect(FOtherColBtn, &QToolButton::clicked, this, [this] { Choose(FOtherColBtn->SquareColor()); });
    FOtherBtn = new QPushButton(this);
    FOtherBtn->setFlat(true);
    FOtherBtn->setGeometry(28, 150, PaletteWidth - 33, 20);
    connect(FOtherBtn, &QPushButton::clicked, this, [this] { ChooseOther(); });

    TUTF8IniFile ini(GetUserConfigPath("qvuser.ini"));
    // Sixteen keys, ColorA to ColorP, match the slots 0 to 15 of the colour dialog.
    for (char letter = 'A'; letter <= 'P'; ++letter) {
        const std::string value = ini.ReadString("CustomColors", std::string("Color") + letter, "");
        // Appended even when the key is missing, so the list has 16 entries and its index equals
        // the slot number. ChooseOther relies on that when it assigns by index.
        FCustomColors << U(value);
        bool ok = false;
        // The stored text is hex in the order BBGGRR, the same layout as TColor. Empty or
        // malformed text leaves ok false, and the dialog's slot is not touched.
        const uint32_t bgr = U(value).toUInt(&ok, 16);
        if (ok)
            QColorDialog::setCustomColor(letter - 'A', ToQColor(bgr & 0xFFFFFF));
    }
}

TColorPickerForm::~TColorPickerForm()
{
    // The shared palette may outlive the application object at program exit.
    if (qApp)
        qApp->removeEventFilter(this);
}

void TColorPickerForm::SaveColorConfig()
{
    TUTF8IniFile ini(GetUserConfigPath("qvuser.ini"));
    for (int i = 0; i < 16; ++i)
        ini.WriteString("CustomColors", std::string("Color") + char('A' + i), FCustomColors.value(i).toStdString());
    ini.UpdateFile();
}

void TColorPickerForm::DropDown(TColorPickCombo* combo)
{
    // Held in a QPointer, which becomes null when the combo box is destroyed, so the click
    // handlers test it before use.
    FAssigned = combo;
    // The no-colour button occupies the bottom row from y = 170 to 190; without it the window is
    // 20 pixels shorter.
    const int h = combo->AllowNoColor ? 197 : 177;
    FNoneBtn->setVisible(combo->AllowNoColor);
    setFixedHeight(h);
    const QRect comboRect(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    // The screen under the combo box's lower left corner decides, since the palette opens there.
    // If that point lies on no screen, the combo box's own screen is used, and failing that a
    // rectangle so large that it hardly limits the position.
    QScreen* screen = QGuiApplication::screenAt(comboRect.bottomLeft());
    if (!screen)
        screen = combo->screen();
    const QRect monitor = screen ? screen->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
    move(PalettePosition(comboRect, QSize(width(), h), monitor));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, combo->DropDnColor);
    setPalette(pal);
    setAutoFillBackground(true);
    // Also corrects the check marks left by earlier clicks, because clicking a checkable button
    // toggles it.
    SetPickColor(combo->ActiveColor());
    const TPickerTexts& t = Texts();
    FNoneBtn->setText(t.NoneCaption);
    FNoneBtn->setToolTip(t.NoneHint);
    FOtherBtn->setText(t.OtherCaption);
    FOtherBtn->setToolTip(t.OtherHint);
    FOtherColBtn->setToolTip(t.CustomHint);
    show();
    raise();
}

void TColorPickerForm::SetPickColor(TColor c)
{
    bool matched = false;
    for (TColBtn* b : FColBtns) {
        b->setChecked(b->SquareColor() == c);
        matched = matched || b->isChecked();
    }
    // A colour outside the table is shown in the custom square. When the table has the colour, the
    // custom square keeps its previous one and is merely unchecked.
    if (!matched)
        FOtherColBtn->SetSquareColor(c);
    FOtherColBtn->setChecked(!matched);
}

void TColorPickerForm::Choose(TColor c)
{
    FPickColor = c;
    if (FAssigned) {
        FAssigned->SetActiveColor(c);
        FAssigned->SetNoColor(false);
    }
    hide();
}

void TColorPickerForm::ChooseOther()
{
    // While this is set, eventFilter ignores clicks and Escape, which would otherwise hide the
    // palette under its own modal dialog.
    FDoingDialog = true;
    QColorDialog dlg(ToQColor(FOtherColBtn->SquareColor()), this);
    dlg.setObjectName(QStringLiteral("ColorDialog"));
    const bool ok = dlg.exec() == QDialog::Accepted;
    FDoingDialog = false;
    // Runs after a cancel as well, because custom colours defined in the dialog are kept by Qt
    // whatever the result.
    for (int i = 0; i < 16; ++i) {
        const QColor cc = QColorDialog::customColor(i);
        // Six digits, zero-padded, as TColor prints: pure red is 0x0000FF and is stored as 0000FF,
        // pure blue as FF0000. The constructor reads the same form back.
        const QString hex = QStringLiteral("%1").arg(FromQColor(cc), 6, 16, QLatin1Char('0')).toUpper();
        // Untouched slots keep what the file had.
        if (cc != Qt::white || !FCustomColors.value(i).isEmpty())
            FCustomColors[i] = hex;
    }
    if (ok) {
        FOtherColBtn->SetSquareColor(FromQColor(dlg.currentColor()));
        Choose(FOtherColBtn->SquareColor());
    }
}

void TColorPickerForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TColorPickerForm::showEvent(QShowEvent* e)
{
    // The filter sees the events of the whole application, so it is installed only while the
    // palette is visible and removed in hideEvent.
    qApp->installEventFilter(this);
    QWidget::showEvent(e);
}

void TColorPickerForm::hideEvent(QHideEvent* e)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(e);
}

bool TColorPickerForm::eventFilter(QObject* obj, QEvent* e)
{
    // The window never takes the focus, so a click elsewhere or Escape closes it
    // (not while the colour dialog runs).
    if (!FDoingDialog && isVisible()) {
        if (e->type() == QEvent::MouseButtonPress) {
            // Only presses delivered to widgets are judged. A press inside the palette, or on the
            // combo box it belongs to, leaves it open.
            auto* w = qobject_cast<QWidget*>(obj);
            if (w && w->window() != this && !(FAssigned && w == FAssigned.data()))
                hide();
        } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            hide();
            // Swallows the key, so that Escape closes the palette and not also the dialog beneath
            // it.
            return true;
        }
    }
    return QWidget::eventFilter(obj, e);
}

void TColorPickerForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TColorPickerForm* ColorPickerForm()
{
    return Form().get();
}

// Does nothing when there is no palette, so it can be called repeatedly. A combo box created
// afterwards makes a new window.
void FreeColorPickerForm()
{
    if (!Form())
        return;
    try {
        Form()->SaveColorConfig();
    } catch (const std::exception& e) {
        // Teardown goes on: the colours are lost, the window is still freed.
        TQVLogger::Log(std::string("qvuser.ini: ") + e.what());
    }
    Form().reset();
}

// ---- combo box

TColorPickCombo::TColorPickCombo(QWidget* parent) : QComboBox(parent)
{
    if (!Form())
        Form() = std::make_unique<TColorPickerForm>();
    // The one item is a placeholder: showPopup never opens the list, and paintEvent covers the
    // item's text with the colour.
    addItem(QStringLiteral("1"));
    setCurrentIndex(0);
    setFixedHeight(20);
    setMaxVisibleItems(1);
    DropDnColor = palette().color(QPalette::Button);
}

void TColorPickCombo::SetActiveColor(TColor c)
{
    // An unchanged value returns early, so OnChanged runs for real changes only.
    if (c == FActiveColor)
        return;
    FActiveColor = c;
    if (OnChanged)
        OnChanged();
    update();
}

void TColorPickCombo::SetNoColor(bool b)
{
    if (b == FNoColor)
        return;
    FNoColor = b;
    if (OnChanged)
        OnChanged();
}

// No colour is reported as 0, fully transparent; any real colour has alpha 255, so black
// (0xFF000000) stays distinct from it.
uint32_t TColorPickCombo::ActiveGPColor() const
{
    return FNoColor ? 0 : ColorToARGB(FActiveColor);
}

// Sets colour and flag together without calling OnChanged, unlike the two setters above.
void TColorPickCombo::SetActiveGPColor(uint32_t argb)
{
    const TColor c = ARGBToColor(argb);
    if (c != FActiveColor) {
        FActiveColor = c;
        update();
    }
    // Below 0x01000000 the alpha byte is zero: 0x00FFFFFF means no colour, while 0x80FF0000 is
    // taken as red and its partial alpha is dropped.
    FNoColor = argb < 0x01000000u;
}

void TColorPickCombo::showPopup()
{
    if (Form())
        Form()->DropDown(this);
}

// The palette is shared, so a combo box may hide it only while it is the one being served.
void TColorPickCombo::hidePopup()
{
    if (Form() && Form()->AssignedColorPickCombo() == this)
        Form()->hide();
}

void TColorPickCombo::paintEvent(QPaintEvent* e)
{
    QComboBox::paintEvent(e);
    QPainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // Wipes the placeholder text that the base class has just painted, so it must come after the
    // base call and before the colour is drawn.
    p.fillRect(field, palette().color(QPalette::Base));
    const QRect r = field.adjusted(1, 1, -2, -2);
    p.setPen(Qt::gray);
    if (FNoColor) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        // No colour appears as an empty frame crossed by two dark red diagonals.
        p.setPen(QColor(128, 0, 0));
        p.drawLine(r.topLeft(), r.bottomRight() - QPoint(1, 1));
        p.drawLine(r.topRight() - QPoint(1, 0), r.bottomLeft());
    } else {
        p.setBrush(ToQColor(FActiveColor));
        p.drawRect(r);
    }
}

} // namespace qv
