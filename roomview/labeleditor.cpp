#include "roomview/labeleditor.h"

#include "core/fonts.h"
#include "core/uil.h"
#include "model/infolabels.h"
#include "roomview/labelfields.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/textinput.h"
#include "ui/imagelist.h"
#include "ui/namedimagelist.h"

#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

QStringList LabelEditorFamilies()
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
QIcon LabelEditorGlyph(const QString& name)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    if (name.startsWith(QLatin1String("ALIGN_"))) {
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
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, name.mid(5, 1));
    }
    return QIcon(pm);
}

Qt::Alignment LabelQtAlignment(int32_t a)
{
    return a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
}

std::string LabelDisplayName(const std::string& name)
{
    const TLabelNameMap& map = LabelFieldToDisplay();
    const auto it = map.find(name);
    return it == map.end() ? name : it->second;
}

} // namespace

TQVFieldMenuItem::TQVFieldMenuItem(const std::string& name, QObject* parent)
    : QAction(QString::fromStdString(LabelDisplayName(name)), parent), FFieldName(name)
{
}

TFormLabelInput::TFormLabelInput(QWidget* parent) : QDialog(parent), FImages(std::make_unique<TNamedImageList>())
{
    setObjectName(QStringLiteral("FormLabelInput"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    resize(700, 340);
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
    FFamilies->setMinimumWidth(150);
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
    // The field button only opens its menu.
    QAction* addField = makeAction("ADD_TEXTFIELD", "Field", false);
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
    FToolBar->addSeparator();

    FFieldMenu = new QMenu(this);
    FFieldMenu->setObjectName(QStringLiteral("PopupMenu1"));
    FFieldButton = new QToolButton(this);
    FFieldButton->setObjectName(QStringLiteral("ADD_TEXTFIELD_BUTTON"));
    FFieldButton->setDefaultAction(addField);
    FFieldButton->setMenu(FFieldMenu);
    FFieldButton->setPopupMode(QToolButton::InstantPopup);
    FFieldButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FToolBar->addWidget(FFieldButton);

    FRichEdit = new QTextEdit(this);
    FRichEdit->setObjectName(QStringLiteral("RichEdit1"));
    FRichEdit->setAcceptRichText(false);
    FRichEdit->setLineWrapMode(QTextEdit::NoWrap);

    FObjectLabel = new QLabel(QStringLiteral("Object"), this);
    FObjectLabel->setObjectName(QStringLiteral("ObjectLabel"));
    FObjects = new QComboBox(this);
    FObjects->setObjectName(QStringLiteral("ObjectCombobox"));
    FObjects->setMinimumWidth(200);
    FOK = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "OK_BUTTON", "OK")), this);
    FOK->setObjectName(QStringLiteral("OKButton"));
    FOK->setDefault(true);
    FCancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), this);
    FCancel->setObjectName(QStringLiteral("CancelButton"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FObjectLabel);
    bottom->addWidget(FObjects);
    bottom->addStretch(1);
    bottom->addWidget(FOK);
    bottom->addWidget(FCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(FToolBar);
    lay->addWidget(FRichEdit, 1);
    lay->addLayout(bottom);

    connect(FOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QAction* a : {bold, italic, underline})
        connect(a, &QAction::toggled, this, [this] { ApplyStyle(); });
    connect(left, &QAction::triggered, this, [this] { ApplyAlignment(0); });
    connect(centre, &QAction::triggered, this, [this] { ApplyAlignment(2); });
    connect(right, &QAction::triggered, this, [this] { ApplyAlignment(1); });
    connect(FFamilies, &QComboBox::currentTextChanged, this, [this] { ApplyFamily(); });
    connect(FSizes, &QComboBox::currentTextChanged, this, [this] { ApplySize(); });
    connect(FFieldMenu, &QMenu::aboutToShow, this, [this] { ShowFieldMenu(); });
    FColor->OnChanged = [this] { ApplyColor(); };

    // Arial is Liberation Sans here.
    const QStringList families = LabelEditorFamilies();
    FFamilies->addItems(families);
    if (!families.isEmpty()) {
        int i = FFamilies->findText(QStringLiteral("Arial"));
        if (i < 0)
            i = FFamilies->findText(QStringLiteral("Liberation Sans"));
        FFamilies->setCurrentIndex(i < 0 ? 0 : i);
        ApplyFamily();
    }
    MakeImageList32Bit(FImages.get());
    TranslateActionListImages(FImages.get(), FActions);
    for (QAction* a : FActions)
        if (a->icon().isNull())
            a->setIcon(LabelEditorGlyph(a->objectName()));
    FSizes->setCurrentText(QStringLiteral("18"));
    ApplySize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_TEXT", "EDIT_TEXT")));
    BuildFieldMenu();
}

TFormLabelInput::~TFormLabelInput() = default;

QAction* TFormLabelInput::Action(const char* name) const
{
    for (QAction* a : FActions)
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

void TFormLabelInput::ApplyLanguage()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_LABEL", "EDIT_LABEL")));
    TranslateActionListImages(FImages.get(), FActions);
    InitLabelFieldDict();
    BuildFieldMenu();
}

void TFormLabelInput::BuildFieldMenu()
{
    // Every entry goes first, so that a reload never adds to the old ones.
    FFieldMenu->clear();
    for (TQVFieldMenuItem* item : FContextItems) {
        delete item->menu();
        delete item;
    }
    FContextItems.clear();
    TLabelFieldDict& dict = LabelFieldDict();
    for (const std::string& ctxt : dict.Contexts()) {
        auto* item = new TQVFieldMenuItem(ctxt, this);
        item->setObjectName(QString::fromStdString("FieldContextAction:" + ctxt));
        auto* sub = new QMenu(FFieldMenu);
        for (const std::string& field : dict.GetFields(ctxt)) {
            auto* f = new TQVFieldMenuItem(field, sub);
            f->setObjectName(QString::fromStdString("InsertFieldAction:" + field));
            connect(f, &QAction::triggered, this, [this, f] { InsertField(f); });
            sub->addAction(f);
        }
        item->setMenu(sub);
        FFieldMenu->addAction(item);
        FContextItems.push_back(item);
    }
}

void TFormLabelInput::ShowFieldMenu()
{
    const TQV_Object* owner = FLabelObj ? FLabelObj->GetLinkedObject() : nullptr;
    const TObjectType type = owner ? owner->FObjType : qvUnknown;
    for (TQVFieldMenuItem* item : FContextItems)
        item->setVisible(LabelContextOffered(type, item->FFieldName));
}

void TFormLabelInput::InsertField(TQVFieldMenuItem* field)
{
    if (!field)
        return;
    // The field's context is the top-level entry whose menu holds it.
    const TQVFieldMenuItem* context = nullptr;
    for (TQVFieldMenuItem* item : FContextItems)
        if (item->menu() && item->menu()->actions().contains(field))
            context = item;
    if (!context)
        return;
    const std::string text =
        LabelFieldInsertText(LabelDisplayName(context->FFieldName), LabelDisplayName(field->FFieldName));
    FRichEdit->textCursor().insertText(QString::fromStdString(text));
}

void TFormLabelInput::SetELabelObj(TQV_LabelObject* label)
{
    FLabelObj = label;
    if (!label) {
        EText = "Text";
        return;
    }
    EFontName = label->GetFontName();
    EFontSize = label->GetFontSize();
    EFontStyle = label->GetFontStyle();
    EFontColor = label->GetFontColor();
    EAlignment = label->GetAlignment();
    EText = label->GetText();
    FColor->SetActiveGPColor(EFontColor);
}

void TFormLabelInput::FillObjects()
{
    const QSignalBlocker b(FObjects);
    FObjects->clear();
    FObjectList.clear();
    TQV_Object* owner = FLabelObj ? FLabelObj->GetLinkedObject() : nullptr;
    TQV_Object* top = owner ? owner->GetTopGroup() : nullptr;
    if (!top)
        return;
    top->GetTreeObjects(FObjectList, TObjectTypes{qvGroup, qvChair, qvTable});
    for (TQV_Object* o : FObjectList)
        FObjects->addItem(QString::fromStdString(o->GetDisplayName()));
    for (size_t i = 0; i < FObjectList.size(); ++i)
        if (FObjectList[i] == owner)
            FObjects->setCurrentIndex(int(i));
}

void TFormLabelInput::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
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
    QPalette pal = FRichEdit->palette();
    pal.setColor(QPalette::Text, ToQColor(ARGBToColor(EFontColor)));
    FRichEdit->setPalette(pal);
    // Labels keep CR LF line breaks; the text box has plain line feeds.
    QString shown = QString::fromStdString(TranslateLabelText(EText, LabelFieldToDisplay()));
    FRichEdit->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    FRichEdit->selectAll();
    FRichEdit->setAlignment(LabelQtAlignment(EAlignment));
    {
        const QSignalBlocker b1(Action("TEXT_BOLD")), b2(Action("TEXT_ITALIC")), b3(Action("TEXT_UNDERLINE"));
        Action("TEXT_BOLD")->setChecked(EFontStyle & fsBold);
        Action("TEXT_ITALIC")->setChecked(EFontStyle & fsItalic);
        Action("TEXT_UNDERLINE")->setChecked(EFontStyle & fsUnderline);
    }
    Action(EAlignment == 1 ? "ALIGN_RIGHT" : EAlignment == 2 ? "ALIGN_CENTER" : "ALIGN_LEFT")->setChecked(true);
    {
        const QSignalBlocker b4(FFamilies), b5(FSizes);
        if (!EFontName.empty())
            FFamilies->setCurrentText(QString::fromStdString(EFontName));
        FSizes->setCurrentText(QString::number(EFontSize));
    }
    FObjectLabel->setText(QString::fromStdString(
        GetUILText("UI_LABELS", "OBJECT_LABEL", FObjectLabel->text().toStdString())));
    FillObjects();
}

void TFormLabelInput::ApplyFamily()
{
    QFont f = FRichEdit->font();
    f.setFamily(FFamilies->currentText());
    FRichEdit->setFont(f);
    EFontName = FFamilies->currentText().toStdString();
}

void TFormLabelInput::ApplySize()
{
    EFontSize = LabelFontSizeFromText(FSizes->currentText().toStdString());
    QFont f = FRichEdit->font();
    f.setPointSize(EFontSize);
    FRichEdit->setFont(f);
}

void TFormLabelInput::ApplyStyle()
{
    QFont f = FRichEdit->font();
    f.setBold(Action("TEXT_BOLD")->isChecked());
    f.setItalic(Action("TEXT_ITALIC")->isChecked());
    f.setUnderline(Action("TEXT_UNDERLINE")->isChecked());
    FRichEdit->setFont(f);
    EFontStyle = (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
                 (f.strikeOut() ? fsStrikeOut : 0);
}

void TFormLabelInput::ApplyAlignment(int32_t alignment)
{
    EAlignment = alignment;
    QTextCursor c = FRichEdit->textCursor();
    FRichEdit->selectAll();
    FRichEdit->setAlignment(LabelQtAlignment(alignment));
    FRichEdit->setTextCursor(c);
}

void TFormLabelInput::ApplyColor()
{
    EFontColor = FColor->ActiveGPColor();
    QPalette pal = FRichEdit->palette();
    pal.setColor(QPalette::Text, ToQColor(ARGBToColor(EFontColor)));
    FRichEdit->setPalette(pal);
}

void TFormLabelInput::OKClick()
{
    QString typed = FRichEdit->toPlainText();
    EText = TranslateLabelText(typed.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString(),
                               LabelFieldFromDisplay());
    if (FLabelObj) {
        const int i = FObjects->currentIndex();
        if (i >= 0 && size_t(i) < FObjectList.size() && FObjectList[size_t(i)] != FLabelObj->GetLinkedObject() &&
            FLabelObj->GetLinkedObject())
            FLabelObj->SetLinkedObject(FObjectList[size_t(i)]);
        FLabelObj->SetText(EText);
        FLabelObj->SetFontName(EFontName);
        FLabelObj->SetFontSize(EFontSize);
        FLabelObj->SetFontStyle(EFontStyle);
        FLabelObj->SetFontColor(EFontColor);
        FLabelObj->SetAlignment(EAlignment);
        FLabelObj->UpdateObject();
        FLabelObj->ResetCache();
    }
    accept();
}

namespace {
QPointer<TFormLabelInput>& KeptLabelEditor()
{
    static QPointer<TFormLabelInput> editor;
    return editor;
}
// Runs first in the application's destructor, while widgets can still go.
void FreeKeptLabelEditor() { delete KeptLabelEditor().data(); }
} // namespace

TFormLabelInput& LabelEditor()
{
    QPointer<TFormLabelInput>& editor = KeptLabelEditor();
    if (!editor) {
        if (LabelFieldDict().Contexts().empty())
            InitLabelFieldDict();
        editor = new TFormLabelInput(nullptr);
        qAddPostRoutine(FreeKeptLabelEditor);
    }
    return *editor;
}

bool EditObjectLabel(TQV_LabelObject& label)
{
    TFormLabelInput& dlg = LabelEditor();
    dlg.SetELabelObj(&label);
    const bool ok = dlg.exec() == QDialog::Accepted;
    dlg.SetELabelObj(nullptr);
    return ok;
}

} // namespace qv
