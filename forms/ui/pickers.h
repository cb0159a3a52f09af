#pragma once
// Guest, group and role pickers: a drop-down list of the open event's objects that
// stores the object's key, with a small button running the main window's add
// command. The lists are shared per kind and follow changes made elsewhere.

#include "forms/ui/dynframe.h"
#include "forms/ui/formscontext.h"

#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>


namespace qv {

void RegisterPickerFields();

// The small push button beside a picker: hot while the pointer is over it, pushed
// while pressed; a click runs the action, then OnButtonClicked.
class TBtnActionPaintBox : public QWidget {
public:
    explicit TBtnActionPaintBox(QWidget* owner);
    std::string Action;  // the main-window command; none draws nothing
    std::function<void()> OnButtonClicked;
    std::function<bool()> CanPaint;  // the field and form are enabled
    bool Hot() const { return FHot; }
    bool Pushed() const { return FPushed; }
    void Click();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QTimer FTimer;
    bool FHot = false;
    bool FPushed = false;
};

// A combo box over a shared sorted list with one item of its own first (none,
// or a command). Selection is held as a key; a refill of the shared list puts the
// same key back without reporting a change.
class TPickerCombo : public QComboBox {
public:
    TPickerCombo(QWidget* parent, TPickerKind kind, const QString& firstItem);
    ~TPickerCombo() override;
    TPickerListModel& List() const { return *FList; }
    // Rebuilds the shared list when stale.
    void RefreshList();
    // The key of the selected item; empty for none or the first item.
    std::string SelectedKey() const;
    // Selects the key's item; false (nothing selected) when it is not listed.
    bool SelectKey(const std::string& key);
    void SelectFirst() { setCurrentIndex(0); }
    bool FirstSelected() const { return currentIndex() == 0; }
    void showPopup() override;
    // After a refill, a selected object that is gone selects the first item
    // (else nothing).
    bool GoneSelectsFirst = false;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::shared_ptr<TPickerListModel> FList;
    QAbstractListModel* FModel;
    std::string FKeptKey;
    int FKeptIndex = -1;
};

}  // namespace qv
