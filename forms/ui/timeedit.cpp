/*
 * Keeps a line edit's text equal to a time mask. FMask holds the digits and the caret, and Show
 * copies both to the widget; keys, cut and delete change the mask first and then call Show. Whole
 * texts from a paste, a drop or an edit made by the base class go through TakeWhole, which
 * replaces the mask only when the text is a complete valid time. FOldValue is the text Escape
 * returns to, taken when focus arrives and again whenever a setter gives a new value.
 */
#include "forms/ui/timeedit.h"

#include "ui/controls/numericedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <functional>
#include <memory>

namespace qv {

TTimeEdit::TTimeEdit(QWidget* parent) : QLineEdit(parent)
{
    SetRange(4, 2);
    // Whatever else edits the text (undo, a drag taken away, the menu's cut) is kept
    // only when it is a whole valid time; otherwise the mask's text comes back.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Show uses setText, which does not emit textEdited, so putting the mask's text back
        // cannot call this handler again.
        if (t.toStdString() == FMask.Text())
            return;
        if (!TakeWhole(t)) {
            Show();
            Beep();
        }
    });
}

// Works on a copy of the mask, so a refused text leaves FMask as it was. Against a five-character
// HH:MM mask "8:30" becomes "08:30", its digits are collected as 830, and it is taken when the
// copy shows the same text and yields a time of day.
bool TTimeEdit::TakeWhole(const QString& pasted)
{
    QString t = pasted.trimmed();
    const std::string& shape = FMask.Text();
    // A one-digit hour ("8:30") is the same time with a leading zero.
    if (t.size() + 1 == qsizetype(shape.size()) && FMask.IsEditable(0) && FMask.IsEditable(1))
        t.prepend(u'0');
    if (t.size() != qsizetype(shape.size()))
        return false;
    int64_t digits = 0;
    for (int i = 0; i < int(t.size()); ++i) {
        const QChar c = t[i];
        if (FMask.IsEditable(i)) {
            if (c < u'0' || c > u'9')
                return false;
            digits = digits * 10 + (c.unicode() - u'0');
        } else if (c.unicode() != uchar(shape[size_t(i)])) {
            return false;
        }
    }
    TTimeMask candidate = FMask;
    candidate.SetETimeComp(digits);
    // The number has lost its leading zeros, so comparing the texts proves that the mask put every
    // digit where the given text had it.
    if (candidate.Text() != t.toStdString() || !candidate.TimeOfDay())
        return false;
    FMask = candidate;
    FMask.SetCaret(int(t.size()));
    Show();
    return true;
}

void TTimeEdit::PasteWhole(const QString& text)
{
    if (isReadOnly())
        return;
    // The whole field or nothing: a part typed over the mask would be another time.
    if (!TakeWhole(text)) {
        Show();
        Beep();
    }
}

void TTimeEdit::CutSelection()
{
    if (!hasSelectedText())
        return;
    // Copied before the read-only test, so a read-only field can still fill the clipboard.
    copy();
    if (isReadOnly())
        return;
    FMask.SetCaret(selectionStart());
    FMask.Delete(selectionStart(), int(selectedText().size()));
    // Comes last because setting the cursor drops the selection that the lines above still read.
    Show();
}

void TTimeEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // The line edit's own menu would edit the text past the mask: ours goes through it.
    QMenu menu(this);
    const bool editable = !isReadOnly();
    auto add = [&](const char* name, const char* text, QKeySequence::StandardKey key, bool enabled,
                   std::function<void()> run) {
        QString caption = QCoreApplication::translate("QLineEdit", text);
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!shortcut.isEmpty())
            caption += u'\t' + shortcut;
        QAction* a = menu.addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, std::move(run));
    };
    const bool selected = hasSelectedText();
    add("edit-cut", "Cu&t", QKeySequence::Cut, selected && editable, [this] { CutSelection(); });
    add("edit-copy", "&Copy", QKeySequence::Copy, selected, [this] { copy(); });
    add("edit-paste", "&Paste", QKeySequence::Paste, editable && !QApplication::clipboard()->text().isEmpty(),
        [this] { PasteWhole(QApplication::clipboard()->text()); });
    add("edit-delete", "Delete", QKeySequence::UnknownKey, selected && editable, [this] {
        FMask.SetCaret(selectionStart());
        FMask.Delete(selectionStart(), int(selectedText().size()));
        Show();
    });
    menu.addSeparator();
    add("select-all", "Select All", QKeySequence::SelectAll, !text().isEmpty(), [this] { selectAll(); });
    menu.exec(e->globalPos());
}

void TTimeEdit::dropEvent(QDropEvent* e)
{
    // A dropped time replaces the field as a pasted one does.
    if (e->mimeData()->hasText() && !isReadOnly()) {
        // Asking for a copy keeps a source that offers a move from removing its own text.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        PasteWhole(e->mimeData()->text());
        return;
    }
    e->ignore();
}

void TTimeEdit::SetRange(int length, int decPos)
{
    FMask.SetRange(length, decPos);
    Show();
    FOldValue = text();
}

void TTimeEdit::SetETimeComp(int64_t value)
{
    FMask.SetETimeComp(value);
    Show();
    FOldValue = text();
}

void TTimeEdit::SetTime(int seconds)
{
    FMask.SetTimeOfDay(seconds);
    Show();
    FOldValue = text();  // a value given from outside is where Escape returns to
}

void TTimeEdit::Show()
{
    // setText emits textChanged and resets the undo history, so it runs only when the text
    // differs; the caret is set either way.
    if (text().toStdString() != FMask.Text())
        setText(QString::fromStdString(FMask.Text()));
    setCursorPosition(FMask.Caret());
}

void TTimeEdit::focusInEvent(QFocusEvent* e)
{
    FOldValue = text();
    QLineEdit::focusInEvent(e);
}

void TTimeEdit::keyPressEvent(QKeyEvent* e)
{
    // -1 and 0 stand for "no selection" in the calls to the mask below.
    const int selStart = hasSelectedText() ? selectionStart() : -1;
    const int selLength = hasSelectedText() ? int(selectedText().size()) : 0;
    FMask.SetCaret(selLength > 1 ? selStart : cursorPosition());
    if (e->key() == Qt::Key_Escape) {
        // The first Escape takes the edit back; with nothing to take back, the key goes on to the
        // base class. "08:30" is rebuilt from its digits as 830.
        if (text() != FOldValue) {
            // Back to the text from before editing.
            const std::string old = FOldValue.toStdString();
            FMask.SetETimeComp(0);
            int64_t v = 0;
            for (char c : old)
                if (c >= '0' && c <= '9')
                    v = v * 10 + (c - '0');
            FMask.SetETimeComp(v);
            FMask.SetCaret(0);
            Show();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Backspace) {
        FMask.Backspace(selStart, selLength);
        Show();
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        FMask.Delete(selStart, selLength);
        Show();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        PasteWhole(QApplication::clipboard()->text());
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        CutSelection();
        return;
    }
    QString typed;
    // Ctrl and Alt combinations leave typed empty and so reach the base class.
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        typed = e->text();
    if (typed.isEmpty() || !typed[0].isPrint()) {
        QLineEdit::keyPressEvent(e);  // moves, selection, Enter
        return;
    }
    for (int i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        // The selection goes with the first character; later ones pass -1 and 0. The test against
        // 127 comes before the cast to char, and the first refused character ends the loop with
        // the earlier ones kept.
        if (c.unicode() > 127 || !FMask.Type(char(c.unicode()), i == 0 ? selStart : -1, i == 0 ? selLength : 0)) {
            Beep();
            break;
        }
    }
    Show();
}

}  // namespace qv
