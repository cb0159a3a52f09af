// The simple field kinds: text, password, memo, check, label, button and folder.

#include "forms/ui/dynframe.h"
#include "forms/ui/fieldhelpers.h"

#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "platform/xmlparser.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <filesystem>

namespace qv {

// isVisibleTo looks at hidden states only up to the window, so a field can take the focus of a
// window that is not shown yet. False tells the caller that the focus was not moved.
bool TFormField::SetFocus()
{
    QWidget* c = Control();
    if (!c || !c->isEnabled() || c->focusPolicy() == Qt::NoFocus || !c->isVisibleTo(c->window()))
        return false;
    c->setFocus();
    return true;
}

void ValidateWhenLeft(TdynamicFrame* frame, TFormFieldBase* field, QWidget* control)
{
    // The check waits for the event loop, so the focus change at hand is finished first. Enter
    // also sends editingFinished, but then the focus is still on the control and nothing is
    // validated. With the control as the timer's context, the call is dropped when the control is
    // destroyed before it.
    QPointer<QWidget> c = control;
    QTimer::singleShot(0, control, [frame, field, c] {
        // Only when the focus went to another control of the window, not to a message box.
        QWidget* now = QApplication::focusWidget();
        if (c && now && now != c && now->window() == c->window())
            frame->RunHandler([&] { frame->ValidateField(*field); });
    });
}

QLabel* MakeCaptionLabel(const TFormFieldBase& f, QWidget* parent, TLayoutPoint pos)
{
    auto* l = new QLabel(QString::fromStdString(f.fdesc), parent);
    // The caption sits 3 below the field's top to line up with the text in the edit. Callers add
    // these 3 to the label's height when they work out the space used.
    l->setGeometry(pos.x, pos.y + 3, f.flwidth, 16);
    l->setWordWrap(f.flwordwrap);
    if (f.flwordwrap)
        l->adjustSize();
    return l;
}

namespace {

// A memo taller than this many lines is a damaged template, not a wish.
constexpr int kMaxMemoLines = 1000;

// One class serves several kinds: FType decides in Instantiate which widget is made, and the data
// methods find out by qobject_cast which one they have. A null control fails every cast, so the
// methods also work before Instantiate.
class TSimpleField : public TFormField {
public:
    // The line count is held within 0 and kMaxMemoLines: 5000 becomes 1000 and -3 becomes 0, which
    // stands for no count, so that the memo takes its height from fheight.
    TSimpleField(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FAlignRight(XmlSameName(FormAttribute(p.attribs, "align"), "right")),
          FDefault(TextToBool(FormAttribute(p.attribs, "default"), false)),
          FLineCount(std::clamp(TextToInt(FormAttribute(p.attribs, "linecount")), 0, kMaxMemoLines))
    {
    }
    // The control belongs to its parent widget and may outlive the field. Its handlers capture
    // this, so they are cut here; otherwise a later signal would call into a destroyed field.
    ~TSimpleField() override
    {
        if (FControl)
            FControl->disconnect();
    }

    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        const int x = pos.x + flwidth, y = pos.y;
        const int h = std::max(fheight, 20);
        // Check, button and label show their description themselves. Check and button still start
        // after the caption width, which keeps them in line with the other fields; a label starts
        // at pos.x.
        if (FType != fftLabel && FType != fftButton && FType != fftCheck && flwidth > 0)
            FLabel = MakeCaptionLabel(*this, parent, pos);
        switch (FType) {
        case fftBlock: {
            auto* m = new QPlainTextEdit(parent);
            const int lines = FLineCount > 0 ? FLineCount : 0;
            // Four lines of 16 make 70, the 6 being room for the frame. The product is taken in 64
            // bits so that it cannot overflow before ClampLayout limits it.
            m->setGeometry(x, y, fwidth,
                           lines ? ClampLayout(int64_t(QFontMetrics(m->font()).height()) * lines + 6) : h);
            m->setReadOnly(freadonly);
            QObject::connect(m, &QPlainTextEdit::textChanged, m, [this] { FFrame->RunHandler([this] { ControlChange(); }); });
            FControl = m;
            break;
        }
        case fftCheck: {
            auto* c = new QCheckBox(QString::fromStdString(DecodeLineBreaks(fdesc)), parent);
            c->setGeometry(x, y, fwidth, 20);
            QObject::connect(c, &QCheckBox::toggled, c, [this] { FFrame->RunHandler([this] { ControlChange(); }); });
            FControl = c;
            break;
        }
        case fftLabel: {
            auto* l = new QLabel(QString::fromStdString(fdesc), parent);
            l->setAlignment((FAlignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            int lh = 20;
            // Without a font of its own the label is 20 high; with one the height follows the
            // point size, so 14 gives 24.
            if (!FFontSize.empty() || !FFontName.empty()) {
                QFont f = l->font();
                if (!FFontName.empty())
                    f.setFamily(QString::fromStdString(FFontName));
                const int size = LayoutFontSize(FFontSize, 8);
                f.setPointSize(size);
                l->setFont(f);
                lh = size + 10;
            }
            l->setGeometry(pos.x, y, fwidth, lh);
            FControl = l;
            break;
        }
        case fftButton: {
            auto* b = new QPushButton(QString::fromStdString(fdesc), parent);
            // Heights below 25 become 24: a field height of 20 gives 24, one of 30 stays 30.
            b->setGeometry(x, y, fwidth, fheight >= 25 ? fheight : 24);
            b->setDefault(FDefault);
            // A button triggers the frame's action of the same id. The action is held by QPointer
            // because it can be deleted while the button still stands.
            if (QAction* a = FFrame->FindAction(fid)) {
                QPointer<QAction> pa = a;
                QObject::connect(b, &QPushButton::clicked, b, [this, pa] {
                    if (pa)
                        FFrame->RunHandler([pa] { pa->trigger(); });
                });
                // The action's state is copied now and again whenever the action changes; with the
                // button as context the connection ends when the button goes.
                b->setEnabled(a->isEnabled());
                QObject::connect(a, &QAction::changed, b, [b, a] { b->setEnabled(a->isEnabled()); });
            }
            FControl = b;
            break;
        }
        // Text and password fields come here, told apart only by the echo mode.
        default: {
            auto* e = new QLineEdit(parent);
            e->setGeometry(x, y, fwidth, h);
            if (FType == fftPassword)
                e->setEchoMode(QLineEdit::Password);
            if (fmaxlength > 0)
                e->setMaxLength(fmaxlength);
            QObject::connect(e, &QLineEdit::textChanged, e, [this] { FFrame->RunHandler([this] { ControlChange(); }); });
            QObject::connect(e, &QLineEdit::editingFinished, e, [this, e] { ValidateWhenLeft(FFrame, this, e); });
            FControl = e;
            break;
        }
        }
        FControl->setObjectName(QString::fromStdString(fid));
        // Must come after FControl is set, since without a control it returns at once.
        UpdateControlState();
        const QRect r = FControl->geometry();
        if (FType == fftLabel)
            return {r.width(), r.height()};
        // The taller of control and caption counts: an edit of 20 beside a wrapped caption of 48
        // takes 51.
        return {flwidth + r.width(), std::max(r.height(), FLabel ? FLabel->height() + 3 : 0)};
    }

    // A label's widget is reported as Label, not as Control, so callers do not take it for an
    // input.
    QWidget* Control() const override { return FType == fftLabel ? nullptr : FControl.data(); }
    QWidget* Label() const override { return FType == fftLabel ? FControl.data() : FLabel.data(); }
    bool SetFocus() override { return FType != fftLabel && TFormField::SetFocus(); }

    // Reads the live widget, so it is up to date inside a change handler. A label, or a field
    // whose control is missing, returns the text last given to SetData; a button has no data.
    std::string GetData() const override
    {
        if (auto* e = qobject_cast<QLineEdit*>(FControl))
            return e->text().toStdString();
        if (auto* m = qobject_cast<QPlainTextEdit*>(FControl)) {
            // Each line ends in CR LF, the last one too.
            std::string out;
            // "a" and "b" on two lines give "a\r\nb\r\n", while an empty memo gives an empty text
            // rather than a single line end.
            for (const QString& line : m->toPlainText().split('\n'))
                out += line.toStdString() + "\r\n";
            return m->toPlainText().isEmpty() ? std::string() : out;
        }
        if (auto* c = qobject_cast<QCheckBox*>(FControl))
            return c->isChecked() ? "1" : "0";
        if (FType == fftButton)
            return {};
        return FValue;
    }
    void SetData(const std::string& v) override
    {
        if (FType == fftButton)
            return;
        // The text is kept as given, even where the control can show it only in part. The signals
        // are blocked below because showing a value must not run ControlChange as if the user had
        // edited it.
        FValue = v;
        const QString q = QString::fromStdString(v);
        if (auto* e = qobject_cast<QLineEdit*>(FControl)) {
            QSignalBlocker b(e);
            e->setText(q);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(FControl)) {
            QSignalBlocker b(m);
            QString text = QString::fromStdString(DecodeLineBreaks(v));
            // The pairs have to be replaced first; with the lone CR first, each CR LF would turn
            // into two line breaks.
            text.replace("\r\n", "\n").replace('\r', '\n');
            // GetData ends the last line too, so one closing break is dropped here. "a\r\nb\r\n"
            // then shows two lines and reads back unchanged, instead of growing by a line each
            // time.
            if (text.endsWith('\n'))
                text.chop(1);
            m->setPlainText(text);
        } else if (auto* c = qobject_cast<QCheckBox*>(FControl)) {
            // Shows only: the stored text stays until the box is clicked.
            QSignalBlocker b(c);
            c->setChecked(TextToBool(v, false));
        } else if (auto* l = qobject_cast<QLabel*>(FControl)) {
            l->setText(q);
        }
    }
    void SetVisible(bool visible) override
    {
        if (FControl)
            FControl->setVisible(visible);
        if (FLabel)
            FLabel->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (!FControl || FType == fftLabel)
            return;
        if (FType == fftButton) {
            // With an action, the action's own state decides, unless conditions are set.
            QAction* a = FFrame->FindAction(fid);
            if (!a || HasEnableConditions())
                FControl->setEnabled(Editable());
            return;
        }
        // A memo is made read-only rather than disabled, so its text can still be scrolled,
        // selected and copied.
        if (auto* m = qobject_cast<QPlainTextEdit*>(FControl)) {
            m->setReadOnly(freadonly || !Editable());
            return;
        }
        FControl->setEnabled(Editable());
    }
    // This replaces the control's whole style sheet, so any other style set there would be lost;
    // the empty one restores the normal look.
    void UpdateError() override
    {
        if (FControl)
            FControl->setStyleSheet(ferror ? "color: red;" : "");
    }

private:
    TdynamicFrame* FFrame;
    // Qt deletes the widgets with their parent; the QPointers then turn null, which is why the
    // methods test them.
    QPointer<QWidget> FControl;
    QPointer<QLabel> FLabel;
    // The text last passed to SetData; edits by the user do not change it.
    std::string FValue;
    bool FAlignRight;
    bool FDefault;
    int FLineCount;
};

// A folder path with a browse button; a new folder is created on request when the edit is left.
class TFormField_Folder : public TFormField {
public:
    TFormField_Folder(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame)
    {
        // An attribute that is present wins even when empty; only a missing one brings in the
        // translated default.
        FBrowserTitle = HasFormAttribute(p.attribs, "browser-title")
                            ? FormAttribute(p.attribs, "browser-title")
                            : GetUILText("UI_LABELS", "BROWSE_FOLDER_TITLE", "Select a folder");
        FBrowserTitle = DecodeLineBreaks(FBrowserTitle);
    }
    ~TFormField_Folder() override
    {
        if (FEdit)
            FEdit->disconnect();
    }

    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        if (flwidth > 0)
            FLabel = MakeCaptionLabel(*this, parent, pos);
        FEdit = new QLineEdit(parent);
        FEdit->setObjectName(QString::fromStdString(fid));
        FEdit->setGeometry(pos.x + flwidth, pos.y, fwidth, std::max(fheight, 20));
        QObject::connect(FEdit, &QLineEdit::textChanged, FEdit, [this] { FFrame->RunHandler([this] { ControlChange(); }); });
        QObject::connect(FEdit, &QLineEdit::editingFinished, FEdit, [this] { Left(); });
        FBrowse = new QPushButton("...", parent);
        FBrowse->setObjectName(QString::fromStdString(fid + "_BROWSE"));
        FBrowse->setGeometry(pos.x + flwidth + fwidth, pos.y, 22, FEdit->height());
        QObject::connect(FBrowse, &QPushButton::clicked, FBrowse, [this] { FFrame->RunHandler([this] { Browse(); }); });
        UpdateControlState();
        // The browse button adds its 22 to the width: a caption of 100 and an edit of 200 take
        // 322.
        return {flwidth + fwidth + 22, std::max(FEdit->height(), FLabel ? FLabel->height() + 3 : 0)};
    }
    QWidget* Control() const override { return FEdit; }
    QWidget* Label() const override { return FLabel; }
    std::string GetData() const override { return FEdit ? FEdit->text().toStdString() : std::string(); }
    void SetData(const std::string& v) override
    {
        if (FEdit) {
            QSignalBlocker b(FEdit);
            FEdit->setText(QString::fromStdString(v));
        }
    }
    void SetVisible(bool visible) override
    {
        for (QWidget* w : {static_cast<QWidget*>(FEdit), static_cast<QWidget*>(FBrowse), static_cast<QWidget*>(FLabel)})
            if (w)
                w->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FEdit)
            FEdit->setEnabled(Editable());
        if (FBrowse)
            FBrowse->setEnabled(Editable());
    }

    // The folder check when the edit is left.
    void Left()
    {
        // Opening the folder dialog takes the focus from the edit, which also sends
        // editingFinished. The check is skipped then, as the text may be about to be replaced.
        if (FInBrowse || !FEdit)
            return;
        const std::string text = GetData();
        // A text that was already accepted is not asked about again, so passing through the field
        // stays quiet.
        if (text == FLastValue)
            return;
        // The question and the warning run while other events are handled, so the edit may be gone
        // afterwards; Restore tests this pointer.
        QPointer<QLineEdit> edit = FEdit;
        FFrame->RunHandler([&] {
            const std::string path(TrimView(text));
            // With an error code is_directory does not throw; a path that cannot be read counts as
            // no folder and leads to the question.
            std::error_code ec;
            if (!path.empty() && !std::filesystem::is_directory(path, ec)) {
                if (FFrame->AskOkCancel("CONFIRM_DIR_CREATE", path) != mrOk) {
                    Restore(edit);
                    return;
                }
                // Missing parents are made too: for "data/a/b" with only "data" there, both "a"
                // and "b" are created. The return value is no test, being false also for a folder
                // that exists already, so the error code and a second look decide.
                std::filesystem::create_directories(path, ec);
                if (ec || !std::filesystem::is_directory(path, ec)) {
                    // The user asked for it: say so, rather than accept a folder that is not there.
                    FFrame->Warn("DIR_CREATE_ERROR", path);
                    Restore(edit);
                    return;
                }
            }
            // Reached for an empty path, an existing folder or one just created. The untrimmed
            // text is stored because the next call compares it with the raw text of the edit.
            FLastValue = text;
        });
    }

private:
    void Restore(const QPointer<QLineEdit>& edit)
    {
        if (!edit)
            return;
        // The signals are not blocked here, so the change handler runs and the form's data follow
        // the text that was put back.
        edit->setText(QString::fromStdString(FLastValue));
        edit->setFocus();
    }
    void Browse()
    {
        FInBrowse = true;
        const std::string chosen = FFrame->BrowseFolder(FBrowserTitle, GetData());
        FInBrowse = false;
        // An empty result means no folder was chosen, and the edit may have been destroyed while
        // the dialog was open.
        if (chosen.empty() || !FEdit)
            return;
        FEdit->setText(QString::fromStdString(chosen));  // runs the change handler
        // Counts the chosen folder as accepted, so that leaving the edit does not check it again.
        FLastValue = chosen;
    }

    TdynamicFrame* FFrame;
    QPointer<QLineEdit> FEdit;
    QPointer<QPushButton> FBrowse;
    QPointer<QLabel> FLabel;
    std::string FBrowserTitle;
    // The last text that passed the check or came from the dialog, and what Restore goes back to.
    // It starts empty.
    std::string FLastValue;
    bool FInBrowse = false;
};

// The one-text kinds share their implementation; each is a class of its own.
class TFormField_Text final : public TSimpleField {
public:
    using TSimpleField::TSimpleField;
};
class TFormField_Block final : public TSimpleField {
public:
    using TSimpleField::TSimpleField;
};
class TFormField_Check final : public TSimpleField {
public:
    using TSimpleField::TSimpleField;
};
class TFormField_Label final : public TSimpleField {
public:
    using TSimpleField::TSimpleField;
};
class TFormField_Button final : public TSimpleField {
public:
    using TSimpleField::TSimpleField;
};

// The class travels as the template argument, so the factory needs no captures and each kind gets
// one of its own.
template <class TKind>
void RegisterSimpleKind(TFormFieldType type)
{
    RegisterFormFieldKind(type, [](const TFieldCreateParams& p) { return std::make_unique<TKind>(p); });
}

}  // namespace

void RegisterSimpleFields()
{
    RegisterSimpleKind<TFormField_Text>(fftText);
    // Password shares the text class; the registered type reaches it as FType, which switches the
    // echo mode.
    RegisterSimpleKind<TFormField_Text>(fftPassword);
    RegisterSimpleKind<TFormField_Block>(fftBlock);
    RegisterSimpleKind<TFormField_Check>(fftCheck);
    RegisterSimpleKind<TFormField_Label>(fftLabel);
    RegisterSimpleKind<TFormField_Button>(fftButton);
    RegisterSimpleKind<TFormField_Folder>(fftFilePath);
}

}  // namespace qv
