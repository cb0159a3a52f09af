#pragma once
// Typing as on the keyboard of the user's locale. Header only: the test programs of other
// folders include it without linking this folder's fixtures, which bring their own
// application.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace qv::Testing {

// Sends each character of text to the widget as a key press and release carrying it:
// the test tool's own key clicks know ASCII only, a locale's keyboard types its own
// digits and marks.
inline void TypeOnTheLocalesKeyboard(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace qv::Testing
