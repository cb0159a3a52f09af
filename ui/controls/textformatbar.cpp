/*
 * Keeps one font, style, colour and alignment for a whole text, writing each choice through
 * references into the dialog's fields as well as into the text box. The constructor builds the
 * controls without connecting them; Attach then supplies the text box and the connections, and
 * must run before Load or Text, which use the box unchecked. From there control runs two ways:
 * Load pushes the fields into the controls, holding back the style, family and size signals, while
 * a change made in a control runs an Apply method that updates box and field together.
 */
#include "ui/controls/textformatbar.h"

#include "ui/controls/numericedit.h"

#include "core/fonts.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/numericedit.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/imagelist.h"
#include "ui/namedimagelist.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextEdit>

namespace qv {

namespace {

// Qt's font database is asked only when there is no host or the host has no font map. A map
// without families still counts, so the list can come back empty.
QStringList TextBarFamilies()
{
    IQVControlsHost* host = ControlsHost();
    if (const TTruetypeFontMap* map = host ? host->FontMap() : nullptr) {
        QStringList out;
        for (const auto& [name, holder] : map->EFontFamilies())
            out << QString::fromStdString(name);
        return out;
    }
    return QFontDatabase::families();
}

// A drawn picture for an action the program's images do not cover.
QIcon TextBarGlyph(const QString& name)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    if (name.startsWith(QLatin1String("ALIGN_"))) {
        // Long and short lines alternate, 12 and 8 pixels wide, at heights 3, 6, 9 and 12. A short
        // one starts at 2 for left, 14 - 8 = 6 for right and 8 - 4 = 4 for centre.
        for (int i = 0; i < 4; ++i) {
            const int w = (i % 2) ? 8 : 12;
            const int x = name.endsWith(QLatin1String("LEFT"))    ? 2
                          : name.endsWith(QLatin1String("RIGHT")) ? 14 - w
                                                                   : 8 - w / 2;
            p.drawLine(x, 3 + i * 3, x + w, 3 + i * 3);
        }
    } else if (name == QLatin1String("SEL_FONTCOLOR")) {
        QFont f = p.font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, -2, 16, 14), Qt::AlignCenter, QStringLiteral("A"));
        p.fillRect(2, 12, 12, 3, QColor(200, 30, 30));
    } else if (name == QLatin1String("ADD_TEXTFIELD")) {
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("[ ]"));
    } else {
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(name == QLatin1String("TEXT_BOLD"));
        f.setItalic(name == QLatin1String("TEXT_ITALIC"));
        f.setUnderline(name == QLatin1String("TEXT_UNDERLINE"));
        p.setFont(f);
        // Position 5 is the letter after "TEXT_", so TEXT_BOLD draws a B. Any other name that gets
        // here shows its sixth character, or nothing if it is shorter.
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, name.mid(5, 1));
    }
    return QIcon(pm);
}

// The room puts "left" at the left whatever the text's direction: absolute, so that
// Qt does not mirror it for Hebrew or Arabic.
Qt::Alignment TextBarQtAlignment(int32_t a)
{
    return a == 1 ? (Qt::AlignRight | Qt::AlignAbsolute) : a == 2 ? Qt::AlignHCenter : (Qt::AlignLeft | Qt::AlignAbsolute);
}

} // namespace

int32_t TextFontSizeFromText(const QString& text)
{
    // As typed, in the user's own digits and marks.
    int32_t size = 0;
    if (!ParseTypedInt(text, size) || size < 1 || size > 500)
        return 12;
    return size;
}

// F holds references, so the dialog's fields must live as long as the bar is used. With no signal
// connected yet, filling FSizes and checking ALIGN_LEFT leave those fields untouched.
TTextFormatBar::TTextFormatBar(QWidget* dialog, TTextFormatFields fields, TOptions options)
    : QObject(dialog), F(fields), FOptions(std::move(options)), FImages(std::make_unique<TNamedImageList>())
{
    FToolBar = new TQVToolbar(dialog);
    FToolBar->setIconSize(QSize(16, 16));
    FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FFamilies = new TFlatComboBox(dialog);
    FFamilies->setObjectName(QStringLiteral("FlatComboBox1"));
    FFamilies->setMinimumWidth(FOptions.FamilyMinWidth);
    FSizes = new TFlatComboBox(dialog);
    FSizes->setObjectName(QStringLiteral("FlatComboBox2"));
    FSizes->setEditable(true);
    FSizes->addItems({"6", "8", "10", "11", "12", "14", "16", "18", "20", "24", "28", "32"});
    FToolBar->addWidget(FFamilies);
    FToolBar->addWidget(FSizes);
    FToolBar->addSeparator();

    QAction* bold = AddAction("TEXT_BOLD", "B", true);
    QAction* italic = AddAction("TEXT_ITALIC", "I", true);
    QAction* underline = AddAction("TEXT_UNDERLINE", "U", true);
    FAlignGroup = new QActionGroup(dialog);
    QAction* left = AddAction("ALIGN_LEFT", "Left", true);
    QAction* centre = AddAction("ALIGN_CENTER", "Center", true);
    QAction* right = AddAction("ALIGN_RIGHT", "Right", true);
    // The group is exclusive by default: checking one alignment unchecks the other two.
    for (QAction* a : {left, centre, right}) {
        FAlignGroup->addAction(a);
        SetActionGroupIndex(a, 3);
    }
    left->setChecked(true);
    QAction* fontColor = AddAction("SEL_FONTCOLOR", "Colour", false);
    for (QAction* a : {bold, italic, underline})
        FToolBar->addAction(a);
    FToolBar->addSeparator();
    for (QAction* a : {left, centre, right})
        FToolBar->addAction(a);
    FToolBar->addSeparator();
    auto* colorPanel = new TchdXPPanel(dialog);
    auto* cl = new QHBoxLayout(colorPanel);
    cl->setContentsMargins(2, 0, 2, 0);
    cl->addWidget(new TActionPaintBox(fontColor, colorPanel));
    FColor = new TColorPickCombo(colorPanel);
    FColor->setObjectName(QStringLiteral("ColorPickCombo1"));
    FColor->setMinimumWidth(60);
    FColor->SetActiveColor(0);
    cl->addWidget(FColor);
    FToolBar->addWidget(colorPanel);
}

TTextFormatBar::~TTextFormatBar() = default;

// The dialog becomes the parent and owns the action; FActions only points to it. The object name
// is the key for Action and picks the drawing in TextBarGlyph. Placing the action on a tool bar is
// left to the caller, and one added after Attach misses the drawn pictures handed out there.
QAction* TTextFormatBar::AddAction(const char* name, const char* caption, bool checkable)
{
    auto* a = new QAction(QString::fromLatin1(caption), parent());
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    FActions.push_back(a);
    return a;
}

// The first match wins, so a later action with a repeated name is not found. Unknown names give
// nullptr, which Attach and Load do not check for, so their names must match those in the
// constructor.
QAction* TTextFormatBar::Action(const char* name) const
{
    for (QAction* a : FActions)
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

// Call it once: a second call would connect everything again and append the families twice. It
// overwrites FontSize, and FontName too when there are families, so values meant for editing are
// set afterwards and brought in with Load.
void TTextFormatBar::Attach(QTextEdit* edit)
{
    FEdit = edit;
    for (const char* name : {"TEXT_BOLD", "TEXT_ITALIC", "TEXT_UNDERLINE"})
        connect(Action(name), &QAction::toggled, this, [this] { ApplyStyle(); });
    // These listen to triggered, which setChecked does not send, so Load can check an alignment
    // without running ApplyAlignment. The style actions use toggled, which setChecked does send.
    connect(Action("ALIGN_LEFT"), &QAction::triggered, this, [this] { ApplyAlignment(0); });
    connect(Action("ALIGN_CENTER"), &QAction::triggered, this, [this] { ApplyAlignment(2); });
    connect(Action("ALIGN_RIGHT"), &QAction::triggered, this, [this] { ApplyAlignment(1); });
    connect(FFamilies, &QComboBox::currentTextChanged, this, [this] { ApplyFamily(); });
    connect(FSizes, &QComboBox::currentTextChanged, this, [this] { ApplySize(); });
    FColor->OnChanged = [this] { ApplyColor(); };

    const QStringList families = TextBarFamilies();
    FFamilies->addItems(families);
    if (!families.isEmpty()) {
        // Stays -1 until a preferred family is found, after which the rest are skipped; without a
        // match the first entry is taken.
        int i = -1;
        for (const QString& preferred : FOptions.PreferredFamilies)
            if (i < 0)
                i = FFamilies->findText(preferred);
        FFamilies->setCurrentIndex(i < 0 ? 0 : i);
        // Called directly because a combo box already showing this entry sends no change signal.
        ApplyFamily();
    }
    MakeImageList32Bit(FImages.get());
    Translate();
    // Comes after Translate, so a drawn picture goes only to actions that still have no icon.
    for (QAction* a : FActions)
        if (a->icon().isNull())
            a->setIcon(TextBarGlyph(a->objectName()));
    FSizes->setCurrentText(QStringLiteral("18"));
    ApplySize();
}

void TTextFormatBar::Translate()
{
    TranslateActionListImages(FImages.get(), FActions);
}

void TTextFormatBar::Load(const QString& text)
{
    FEdit->setFocus();
    FColor->SetActiveGPColor(F.FontColor);
    QFont f = FEdit->font();
    if (!F.FontName.empty())
        f.setFamily(QString::fromStdString(F.FontName));
    // A size of 0 or less is displayed at 12 points, while the field keeps its value.
    f.setPointSize(F.FontSize > 0 ? F.FontSize : 12);
    f.setBold(F.FontStyle & fsBold);
    f.setItalic(F.FontStyle & fsItalic);
    f.setUnderline(F.FontStyle & fsUnderline);
    f.setStrikeOut(F.FontStyle & fsStrikeOut);
    FEdit->setFont(f);
    QPalette pal = FEdit->palette();
    pal.setColor(QPalette::Text, ToQColor(ARGBToColor(F.FontColor)));
    FEdit->setPalette(pal);
    FEdit->setPlainText(text);
    // Every line takes the alignment, not only the one at the cursor.
    FEdit->selectAll();
    FEdit->setAlignment(TextBarQtAlignment(F.Alignment));
    {
        // Without the blockers, loading style 3 (bold and italic) over unchecked actions would go
        // wrong: checking bold would run ApplyStyle with italic still off, FontStyle would drop to
        // 1, and italic would then be read as unset.
        const QSignalBlocker b1(Action("TEXT_BOLD")), b2(Action("TEXT_ITALIC")), b3(Action("TEXT_UNDERLINE"));
        Action("TEXT_BOLD")->setChecked(F.FontStyle & fsBold);
        Action("TEXT_ITALIC")->setChecked(F.FontStyle & fsItalic);
        Action("TEXT_UNDERLINE")->setChecked(F.FontStyle & fsUnderline);
    }
    Action(F.Alignment == 1 ? "ALIGN_RIGHT" : F.Alignment == 2 ? "ALIGN_CENTER" : "ALIGN_LEFT")->setChecked(true);
    // Held until the end of the method. Otherwise index -1 would run ApplyFamily with an empty
    // text and wipe the stored name.
    const QSignalBlocker b4(FFamilies), b5(FSizes);
    // A family that is not installed, or none at all, shows none, so that picking any
    // family is a change; the text keeps its name until then.
    FFamilies->setCurrentIndex(F.FontName.empty() ? -1 : FFamilies->findText(QString::fromStdString(F.FontName)));
    FSizes->setCurrentText(QString::number(F.FontSize));
}

QString TTextFormatBar::Text() const
{
    // Raw text ends paragraphs with U+2029 and keeps no-break spaces, which toPlainText would turn
    // into ordinary spaces.
    QString text = FEdit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void TTextFormatBar::ApplyFamily()
{
    QFont f = FEdit->font();
    f.setFamily(FFamilies->currentText());
    FEdit->setFont(f);
    F.FontName = FFamilies->currentText().toStdString();
}

// Runs on each change of the text, including while the user types. The combo box keeps what was
// typed: with the default converter, 501 stays visible there while field and text box take 12.
void TTextFormatBar::ApplySize()
{
    F.FontSize = FOptions.SizeFromText(FSizes->currentText());
    QFont f = FEdit->font();
    f.setPointSize(F.FontSize);
    FEdit->setFont(f);
}

void TTextFormatBar::ApplyStyle()
{
    QFont f = FEdit->font();
    f.setBold(Action("TEXT_BOLD")->isChecked());
    f.setItalic(Action("TEXT_ITALIC")->isChecked());
    f.setUnderline(Action("TEXT_UNDERLINE")->isChecked());
    FEdit->setFont(f);
    // Strike-out has no button, so its bit travels in the text box's font. With style 8 loaded,
    // checking bold gives 1 | 8 = 9, and unchecking it returns to 8.
    F.FontStyle = (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
                  (f.strikeOut() ? fsStrikeOut : 0);
}

void TTextFormatBar::ApplyAlignment(int32_t alignment)
{
    F.Alignment = alignment;
    // setAlignment reaches only the selected paragraphs, hence selectAll; the saved cursor then
    // brings back the user's caret and selection.
    QTextCursor c = FEdit->textCursor();
    FEdit->selectAll();
    FEdit->setAlignment(TextBarQtAlignment(alignment));
    FEdit->setTextCursor(c);
}

// The colour goes into the palette, not into character formats, so it covers the whole text
// whatever is selected.
void TTextFormatBar::ApplyColor()
{
    F.FontColor = FColor->ActiveGPColor();
    QPalette pal = FEdit->palette();
    pal.setColor(QPalette::Text, ToQColor(ARGBToColor(F.FontColor)));
    FEdit->setPalette(pal);
}

} // namespace qv
