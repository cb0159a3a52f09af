/*
 * Creates language actions on demand and routes their trigger and update calls to the one
 * registered host, whose pointer is kept in a function-local static and is not owned.
 */
#include "core/widgets/uilaction.h"

#include "core/uil.h"

namespace qv {

namespace {

IQVLanguageActionHost*& host()
{
    static IQVLanguageActionHost* h = nullptr;
    return h;
}

}  // namespace

TUILAction::TUILAction(const std::string& code, QObject* owner) : QAction(owner), fUIL(code) {}

void TUILAction::Update()
{
    if (host())
        host()->LanguageChangeUpdate(this);
}

void SetLanguageActionHost(IQVLanguageActionHost* h)
{
    host() = h;
}

QAction* GetLanguageAction(const std::string& code)
{
    IQVLanguageActionHost* h = host();
    if (!h)
        return nullptr;
    const std::string name = "LANGUAGE_" + code;
    if (QAction* existing = h->FindAction(name))
        return existing;
    auto* action = new TUILAction(code, h->ActionOwner());
    action->setObjectName(QString::fromStdString(name));
    action->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)));
    // The host is read again on each trigger instead of being captured, so an action that outlives
    // the registration does nothing.
    QObject::connect(action, &QAction::triggered, action, [action] {
        if (host())
            host()->LanguageChangeExecute(action);
    });
    h->AddAction(action);
    return action;
}

}  // namespace qv
