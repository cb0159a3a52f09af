#pragma once
// Menu actions that switch the user-interface language.

#include <QAction>

#include <string>

namespace qv {

class TUILAction : public QAction {
    Q_OBJECT
public:
    TUILAction(const std::string& code, QObject* owner);
    std::string fUIL;  // the language code the action switches to
    // Asks the main window to refresh the action's state (checked, enabled).
    void Update();
};

// What the language actions need of the main window; registered at start-up.
class IQVLanguageActionHost {
public:
    virtual ~IQVLanguageActionHost() = default;
    virtual QObject* ActionOwner() = 0;
    virtual QAction* FindAction(const std::string& name) = 0;  // in the main action manager
    virtual void AddAction(QAction* action) = 0;
    virtual void LanguageChangeExecute(TUILAction* sender) = 0;
    virtual void LanguageChangeUpdate(TUILAction* sender) = 0;
};
void SetLanguageActionHost(IQVLanguageActionHost* host);

// The action "LANGUAGE_" + code of the main window, made when missing; nullptr
// without a registered main window.
QAction* GetLanguageAction(const std::string& code);

}  // namespace qv
