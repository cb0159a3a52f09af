#pragma once
// What the seating windows need of the main window, which lives in a higher folder:
// colours of the colour scheme, filters and sorters, menu definitions, the current
// user's seat categories, the guest tree and the context it keeps. The main window
// registers its instance at start-up; tests register fakes. Colours, filters and menus
// have harmless answers, so a host answers only what it has; the guest tree is a duty.

#include "model/types.h"

#include <QColor>

#include <string>
#include <vector>

class QAction;

namespace qv {

class TCustomIniFile;

class TImageList;
class TQV_Filter;
class TQV_FilterSet;
class TQV_Guest;
class TQV_MenuItem;
class TQV_Object;
class TQV_Sorter;

class IQVSeatingUIHost {
public:
    virtual ~IQVSeatingUIHost() = default;
    // The background colour of the main window's colour settings.
    virtual QColor FormBackgroundColor() const = 0;
    // The colour scheme's base, selected and highlight colours, the tool bar colour.
    virtual QColor SchemeBaseColor() const { return QColor(236, 240, 246); }
    virtual QColor SchemeSelectedColor() const { return QColor(180, 200, 235); }
    virtual QColor SchemeHighlightColor() const { return QColor(255, 236, 170); }
    virtual QColor ToolbarColor() const { return FormBackgroundColor(); }

    // The filters and sorters of "filters.xml"; none when not read.
    virtual const TQV_FilterSet* FilterSet() const { return nullptr; }
    TQV_Filter* GetFilter(const std::string& id) const;
    TQV_Sorter* GetSorter(const std::string& id) const;
    // A definition of "menus.xml" by id; none when unknown.
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id) const { (void)id; return nullptr; }
    // Captions, hints, shortcuts and images of the actions from the language texts.
    virtual void TranslateActionList(const std::vector<QAction*>& actions);

    // The user settings and the layered program configuration; none when absent.
    virtual TCustomIniFile* UserSettings() { return nullptr; }
    virtual const TCustomIniFile* ProgramConfig() const;

    // Whether the logged-in user may change the object (always, with nobody logged in).
    virtual bool CanModifyObject(TQV_Object* object) { (void)object; return true; }
    // The main window forgets its current report, report view and room view pane.
    virtual void ForgetContext() = 0;

    // The guest tree window: visible or not, and selecting a guest in it (others
    // cleared) while the select-from-grid flag is set. SelectingFromList is true while
    // the guest tree itself selects in a grid, which must then not select back.
    virtual bool GuestTreeVisible() const = 0;
    virtual bool SelectingFromList() const = 0;
    virtual void SetSelectFromGrid(bool on) = 0;
    virtual void SelectGuestInTree(TQV_Guest* guest) = 0;
};

void SetSeatingUIHost(IQVSeatingUIHost* host);
IQVSeatingUIHost* GetSeatingUIHost();

} // namespace qv
