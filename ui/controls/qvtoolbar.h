#pragma once
// The toolbar the menu definitions fill, and its buttons.

#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace qv {

// Fills its own rectangle with its colour before the handlers draw, as the main
// window's toolbar looks.
class TQVToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit TQVToolbar(QWidget* parent = nullptr);
    // Default drawing runs unless a handler says otherwise.
    std::function<void(QPainter&, bool& defaultDraw)> OnCustomDraw;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TQVToolbutton : public QToolButton {
    Q_OBJECT
public:
    enum class TStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator };
    explicit TQVToolbutton(QWidget* parent = nullptr) : QToolButton(parent) {}
    TStyle Style = TStyle::tbsButton;
    bool Grouped = false;
    bool AllowAllUp = true;
};

} // namespace qv
