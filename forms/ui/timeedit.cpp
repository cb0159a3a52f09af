#include "forms/ui/timeedit.h"

#include "ui/controls/numericedit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace qv {

TTimeEdit::TTimeEdit(QWidget* parent) : QLineEdit(parent)
{
    SetRange(4, 2);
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
    const int selStart = hasSelectedText() ? selectionStart() : -1;
    const int selLength = hasSelectedText() ? int(selectedText().size()) : 0;
    FMask.SetCaret(selLength > 1 ? selStart : cursorPosition());
    if (e->key() == Qt::Key_Escape) {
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
    QString typed;
    if (e->matches(QKeySequence::Paste))
        typed = QApplication::clipboard()->text();
    else if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        typed = e->text();
    if (typed.isEmpty() || !typed[0].isPrint()) {
        QLineEdit::keyPressEvent(e);  // moves, selection, Enter
        return;
    }
    for (int i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c.unicode() > 127 || !FMask.Type(char(c.unicode()), i == 0 ? selStart : -1, i == 0 ? selLength : 0)) {
            Beep();
            break;
        }
    }
    Show();
}

}  // namespace qv
