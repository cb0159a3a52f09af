#pragma once
// What the guest editor and the quick-entry grid need of the main window and of the
// guest trees. The main window implements it and registers it; without one, the
// defaults answer (everything allowed, nothing shown elsewhere).

#include <QColor>

#include <string>
#include <vector>

class QAction;

namespace qv {

class IQV_RESTObject;
class TCustomIniFile;
class TQV_Defaulter;
class TQV_Guest;
class TQV_MenuItem;

class IQVGuestWindowsHost {
public:
    virtual ~IQVGuestWindowsHost() = default;

    // The main window's command GUESTDATACHANGE run for the guest.
    virtual void GuestDataChange(TQV_Guest* guest) = 0;
    // Rights of the logged-in user; both true without one.
    virtual bool CheckAuthorization(const std::string& right) { (void)right; return true; }
    virtual bool CanModifyObject(IQV_RESTObject* object) { (void)object; return true; }
    // A definition of "menus.xml"; none when unknown.
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id);
    // None: the windows keep their layout for this run only.
    virtual TCustomIniFile* UserSettings() { return nullptr; }
    // The layered program configuration (value sets, defaults, field types).
    virtual const TCustomIniFile* ProgramConfig();
    // The defaulting script; none when the program has none.
    virtual TQV_Defaulter* Defaulter();
    // Captions, hints and shortcuts from the language files.
    virtual void TranslateActionList(const std::vector<QAction*>& actions);
    virtual QColor ColorMapColor() const { return QColor(226, 226, 240); }

    // ---- the guest trees (the defaults reach the tree windows directly) ----
    virtual bool GuestTreeVisible();
    // Refreshes the guest's node in both trees.
    virtual void UpdateGuestNode(TQV_Guest* guest);
    // Rebuilds the group tree of the guest tree window.
    virtual void RefillGroupTree();
    // A window adding guests: between Begin and End both trees leave the guest-list
    // notices alone, and AddGuestNode gives them each new guest's node where a refill
    // would put it (a tree told of no guest refills at the end).
    virtual void BeginGuestListEdit();
    virtual void EndGuestListEdit();
    virtual void AddGuestNode(TQV_Guest* guest);
    // Selects the guest in the guest tree (others deselected, scrolled into view);
    // the main window sets its grid-selection flag around it.
    virtual void SelectGuestInTree(TQV_Guest* guest);
    // True while the main window selects from the tree (the grid must not answer).
    virtual bool SelectingFromTree() = 0;
};

// The registered host, or the defaults.
IQVGuestWindowsHost& GuestWindowsHost();
// nullptr goes back to the defaults; not owned.
void SetGuestWindowsHost(IQVGuestWindowsHost* host);

} // namespace qv
