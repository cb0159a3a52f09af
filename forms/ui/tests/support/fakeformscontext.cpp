/*
 * Answers the forms' queries from in-memory lists, one for each picker kind. Construction
 * remembers the current context and puts this one in its place, and destruction puts the old one
 * back, so nested instances must go in reverse order. The calls that change a list do so first and
 * send the notice last, so a listener that asks back finds the new state. RunCommand adds through
 * the same AddGuest and AddGroup that tests call directly.
 */
#include "fakeformscontext.h"

#include "forms/ui/formscontext.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace qv::test {

TFakeFormsContext::TFakeFormsContext() : FPrevious(FormsContext()) { SetFormsContext(this); }
TFakeFormsContext::~TFakeFormsContext() { SetFormsContext(FPrevious); }

// The number is padded to eight digits: 1001 gives 00001001-0000-4000-8000-000000000000.
std::string TFakeFormsContext::Key(int n)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-000000000000", n);
    return buf;
}

std::vector<TPickerEntry> TFakeFormsContext::Entries(TPickerKind kind)
{
    std::vector<TPickerEntry> out;
    // Roles leave out key 0 and the group roles. Role keys must be numeric text, as std::stoi
    // throws on anything else.
    for (const TPickerEntry& e : Objects[kind])
        if (kind != TPickerKind::Role ||
            (e.Key != "0" && std::find(GroupRoles.begin(), GroupRoles.end(), std::stoi(e.Key)) == GroupRoles.end()))
            out.push_back(e);
    return out;
}

bool TFakeFormsContext::Exists(TPickerKind kind, const std::string& key)
{
    // Both sides are folded before comparing. Unlike Entries this filters nothing, so a group role
    // still exists.
    const std::string k = PickerKeyFold(key);
    for (const TPickerEntry& e : Objects[kind])
        if (PickerKeyFold(e.Key) == k)
            return true;
    return false;
}

std::string TFakeFormsContext::RunCommand(const std::string& action)
{
    Commands.push_back(action);
    if (NextNewName.empty())
        return {};
    // The name serves one command only, whatever its action, so the next add is cancelled unless
    // the name is set again.
    const std::string name = NextNewName;
    NextNewName.clear();
    if (action == "ADDPERSON_QUICK")
        return AddGuest(name);
    if (action == "ADDGROUP")
        return AddGroup(name);
    return {};
}

QPixmap TFakeFormsContext::Image(const std::string& list, int32_t index)
{
    if (index < 0 || index > 9)
        return {};
    QPixmap pm(12, 12);
    // The index is 0 to 9 here, so the hue runs from 0 to 324 and stays below 360.
    pm.fill(list == "RelMatrixImages" ? (index == 2 ? QColor(Qt::darkGreen) : QColor(Qt::red))
                                      : QColor::fromHsv(index * 36, 200, 220));
    return pm;
}

std::string TFakeFormsContext::AddGuest(const std::string& name, int32_t image)
{
    // Guests and groups share the counter, so their keys never coincide; the first one made is
    // 1001.
    const std::string key = Key(++Made);
    Objects[TPickerKind::Guest].push_back({key, name, image});
    FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    return key;
}

void TFakeFormsContext::RemoveGuest(const std::string& key)
{
    std::erase_if(Objects[TPickerKind::Guest], [&](const TPickerEntry& e) { return e.Key == key; });
    FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListChange);
}

void TFakeFormsContext::ClearGuests()
{
    Objects[TPickerKind::Guest].clear();
    FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListClear);
}

std::string TFakeFormsContext::AddGroup(const std::string& name)
{
    const std::string key = Key(++Made);
    Objects[TPickerKind::Group].push_back({key, name, 1});
    FListeners.Send(TListenerKind::GroupList, TListNotice::GroupListChange);
    return key;
}

void TFakeFormsContext::RemoveGroup(const std::string& key)
{
    std::erase_if(Objects[TPickerKind::Group], [&](const TPickerEntry& e) { return e.Key == key; });
    FListeners.Send(TListenerKind::GroupList, TListNotice::GroupListChange);
}

void TFakeFormsContext::AddRole(int32_t id, const std::string& name, bool groupRole)
{
    // The remainder keeps the image of a non-negative id within the ten that Image draws: 27 gives
    // 7.
    Objects[TPickerKind::Role].push_back({std::to_string(id), name, id % 10});
    if (groupRole)
        GroupRoles.push_back(id);
    ++RoleChanges;
    FListeners.Send(TListenerKind::RoleList, TListNotice::RoleListChange);
}

}  // namespace qv::test
