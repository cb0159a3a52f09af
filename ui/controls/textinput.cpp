#include "ui/controls/textinput.h"

#include "core/fonts.h"
#include "core/uil.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/namedimagelist.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qv {

namespace {
QStringList InstalledFamilies()
{
    QStringList out;
    IQVControlsHost* host = ControlsHost();
    if (const TTruetypeFontMap* map = host ? host->FontMap() : nullptr) {
        for (const auto& [name, holder] : map->EFontFamilies())
            out << QString::fromStdString(name);
        return out;
    }
    return QFontDatabase::families();
}

// A small picture for an action that the program's images do not cover.
QIcon GlyphIcon(const QString& name)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    if (name.startsWith(QLatin1String("ALIGN_"))) {
        for (int i = 0; i < 4; ++i) {
            const int w = (i % 2) ? 8 : 12;
            const int x = name.endsWith(QLatin1String("LEFT")) ? 2 : name.endsWith(QLatin1String("RIGHT")) ? 14 - w : 8 - w / 2;
            p.drawLine(x, 3 + i * 3, x + w, 3 + i * 3);
        }
    } else if (name == QLatin1String("SEL_FONTCOLOR")) {
        QFont f = p.font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, -2, 16, 14), Qt::AlignCenter, QStringLiteral("A"));
        p.fillRect(2, 12, 12, 3, QColor(200, 30, 30));
    } else {
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(name == QLatin1String("TEXT_BOLD"));
        f.setItalic(name == QLatin1String("TEXT_ITALIC"));
        f.setUnderline(name == QLatin1String("TEXT_UNDERLINE"));
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, name.mid(5, 1));
    }
    return QIcon(pm);
}

Qt::Alignment ToQtAlignment(int32_t a)
{
    return a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
}
} // namespace

TFormTextInput::TFormTextInput(QWidget* parent) : QDialog(parent), FImages(std::make_unique<TNamedImageList>())
{
    setObjectName(QStringLiteral("FormTextInput"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    resize(513, 291);
    if (IQVControlsHost* host = ControlsHost()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->ColorMapColor());
        setPalette(pal);
    }

    FToolBar = new TQVToolbar(this);
    FToolBar->setIconSize(QSize(16, 16));
    FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FFamilies = new TFlatComboBox(this);
    FFamilies->setObjectName(QStringLiteral("FlatComboBox1"));
    FFamilies->setMinimumWidth(170);
    FSizes = new TFlatComboBox(this);
    FSizes->setObjectName(QStringLiteral("FlatComboBox2"));
    FSizes->setEditable(true);
    FSizes->addItems({"6", "8", "10", "11", "12", "14", "16", "18", "20", "24", "28", "32"});
    FToolBar->addWidget(FFamilies);
    FToolBar->addWidget(FSizes);
    FToolBar->addSeparator();

    auto makeAction = [this](const char* name, const char* caption, bool checkable) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        FActions.push_back(a);
        return a;
    };
    QAction* bold = makeAction("TEXT_BOLD", "B", true);
    QAction* italic = makeAction("TEXT_ITALIC", "I", true);
    QAction* underline = makeAction("TEXT_UNDERLINE", "U", true);
    FAlignGroup = new QActionGroup(this);
    QAction* left = makeAction("ALIGN_LEFT", "Left", true);
    QAction* centre = makeAction("ALIGN_CENTER", "Center", true);
    QAction* right = makeAction("ALIGN_RIGHT", "Right", true);
    for (QAction* a : {left, centre, right}) {
        FAlignGroup->addAction(a);
        SetActionGroupIndex(a, 3);
    }
    left->setChecked(true);
    QAction* fontColor = makeAction("SEL_FONTCOLOR", "Colour", false);
    for (QAction* a : {bold, italic, underline})
        FToolBar->addAction(a);
    FToolBar->addSeparator();
    for (QAction* a : {left, centre, right})
        FToolBar->addAction(a);
    FToolBar->addSeparator();
    auto* colorPanel = new TchdXPPanel(this);
    auto* cl = new QHBoxLayout(colorPanel);
    cl->setContentsMargins(2, 0, 2, 0);
    cl->addWidget(new TActionPaintBox(fontColor, colorPanel));
    FColor = new TColorPickCombo(colorPanel);
    FColor->setObjectName(QStringLiteral("ColorPickCombo1"));
    FColor->setMinimumWidth(60);
    FColor->SetActiveColor(0);
    cl->addWidget(FColor);
    FToolBar->addWidget(colorPanel);

    FRichEdit = new QTextEdit(this);
    FRichEdit->setAcceptRichText(false);
    FRichEdit->setLineWrapMode(QTextEdit::NoWrap);
    FRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    FRichEdit->setFont(f);

    FOK = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "OK_BUTTON", "OK")), this);
    FOK->setDefault(true);
    FCancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(FToolBar);
    lay->addWidget(FRichEdit, 1);
    lay->addLayout(buttons);

    connect(FOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QAction* a : {bold, italic, underline})
        connect(a, &QAction::toggled, this, [this] { ApplyStyle(); });
    connect(left, &QAction::triggered, this, [this] { ApplyAlignment(0); });
    connect(centre, &QAction::triggered, this, [this] { ApplyAlignment(2); });
    connect(right, &QAction::triggered, this, [this] { ApplyAlignment(1); });
    connect(FFamilies, &QComboBox::currentTextChanged, this, [this] { ApplyFamily(); });
    connect(FSizes, &QComboBox::currentTextChanged, this, [this] { ApplySize(); });
    FColor->OnChanged = [this] { ApplyColor(); };

    // Installed families; Arial is Liberation Sans here.
    const QStringList families = InstalledFamilies();
    FFamilies->addItems(families);
    if (!families.isEmpty()) {
        int i = FFamilies->findText(QStringLiteral("Liberation Sans"));
        if (i < 0)
            i = FFamilies->findText(QStringLiteral("Arial"));
        FFamilies->setCurrentIndex(i < 0 ? 0 : i);
        ApplyFamily();
    }
    MakeImageList32Bit(FImages.get());
    TranslateActionListImages(FImages.get(), FActions);
    for (QAction* a : FActions)
        if (a->icon().isNull())
            a->setIcon(GlyphIcon(a->objectName()));
    FSizes->setCurrentText(QStringLiteral("18"));
    ApplySize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_TEXT", "EDIT_TEXT")));
}

TFormTextInput::~TFormTextInput() = default;

QAction* TFormTextInput::Action(const char* name) const
{
    for (QAction* a : FActions)
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

void TFormTextInput::SetETextObj(IQVTextObject* obj)
{
    FTextObj = obj;
    if (!obj) {
        EText = "Text";
        return;
    }
    EFontName = obj->EFontName();
    EFontSize = obj->EFontSize();
    EFontStyle = obj->EFontStyle();
    EFontColor = obj->EFontColor();
    EAlignment = obj->EAlignment();
    EText = obj->EText();
    FColor->SetActiveGPColor(EFontColor);
}

void TFormTextInput::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FRichEdit->setFocus();
    FColor->SetActiveGPColor(EFontColor);
    QFont f = FRichEdit->font();
    if (!EFontName.empty())
        f.setFamily(QString::fromStdString(EFontName));
    f.setPointSize(EFontSize > 0 ? EFontSize : 12);
    f.setBold(EFontStyle & fsBold);
    f.setItalic(EFontStyle & fsItalic);
    f.setUnderline(EFontStyle & fsUnderline);
    f.setStrikeOut(EFontStyle & fsStrikeOut);
    FRichEdit->setFont(f);
    // No colour chosen (ARGB 0) edits in black.
    QPalette pal = FRichEdit->palette();
    pal.setColor(QPalette::Text, ToQColor(ARGBToColor(EFontColor)));
    FRichEdit->setPalette(pal);
    FRichEdit->setPlainText(QString::fromStdString(EText));
    FRichEdit->setAlignment(ToQtAlignment(EAlignment));
    FRichEdit->selectAll();
    {
        const QSignalBlocker b1(Action("TEXT_BOLD")), b2(Action("TEXT_ITALIC")), b3(Action("TEXT_UNDERLINE"));
        Action("TEXT_BOLD")->setChecked(EFontStyle & fsBold);
        Action("TEXT_ITALIC")->setChecked(EFontStyle & fsItalic);
        Action("TEXT_UNDERLINE")->setChecked(EFontStyle & fsUnderline);
    }
    Action(EAlignment == 1 ? "ALIGN_RIGHT" : EAlignment == 2 ? "ALIGN_CENTER" : "ALIGN_LEFT")->setChecked(true);
    const QSignalBlocker b4(FFamilies), b5(FSizes);
    if (!EFontName.empty())
        FFamilies->setCurrentText(QString::fromStdString(EFontName));
    FSizes->setCurrentText(QString::number(EFontSize));
}

void TFormTextInput::ApplyFamily()
{
    QFont f = FRichEdit->font();
    f.setFamily(FFamilies->currentText());
    FRichEdit->setFont(f);
    EFontName = FFamilies->currentText().toStdString();
}

void TFormTextInput::ApplySize()
{
    bool ok = false;
    const int size = FSizes->currentText().trimmed().toInt(&ok);
    EFontSize = (ok && size > 0) ? size : 12;
    QFont f = FRichEdit->font();
    f.setPointSize(EFontSize);
    FRichEdit->setFont(f);
}

void TFormTextInput::ApplyStyle()
{
    QFont f = FRichEdit->font();
    f.setBold(Action("TEXT_BOLD")->isChecked());
    f.setItalic(Action("TEXT_ITALIC")->isChecked());
    f.setUnderline(Action("TEXT_UNDERLINE")->isChecked());
    FRichEdit->setFont(f);
    EFontStyle = (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
                 (f.strikeOut() ? fsStrikeOut : 0);
}

void TFormTextInput::ApplyAlignment(int32_t alignment)
{
    EAlignment = alignment;
    QTextCursor c = FRichEdit->textCursor();
    FRichEdit->selectAll();
    FRichEdit->setAlignment(ToQtAlignment(alignment));
    FRichEdit->setTextCursor(c);
}

void TFormTextInput::ApplyColor()
{
    EFontColor = FColor->ActiveGPColor();
    QPalette pal = FRichEdit->palette();
    pal.setColor(QPalette::Text, ToQColor(ARGBToColor(EFontColor)));
    FRichEdit->setPalette(pal);
}

void TFormTextInput::OKClick()
{
    EText = FRichEdit->toPlainText().toStdString();
    if (FTextObj) {
        FTextObj->SetText(EText);
        FTextObj->SetFontName(EFontName);
        FTextObj->SetFontSize(EFontSize);
        FTextObj->SetFontStyle(EFontStyle);
        FTextObj->SetFontColor(EFontColor);
        FTextObj->SetAlignment(EAlignment);
        FTextObj->UpdateObject();
    }
    accept();
}

} // namespace qv
