#pragma once
// Actions of the event data layer: one carrying a context object, one carrying a file
// name (visible only with a name), and the actions of the guest filters (group index
// 85) and sorters (group index 86).

#include <QAction>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class TQV_FilterSet;

class QVContextAction : public QAction {
    Q_OBJECT
public:
    // An action of owner carrying context (not owned).
    static QVContextAction* CreateContext(QObject* owner, void* context);
    void* FContext = nullptr;

protected:
    explicit QVContextAction(QObject* owner) : QAction(owner) {}
};

class QVFilenameAction : public QAction {
    Q_OBJECT
public:
    explicit QVFilenameAction(QObject* owner) : QAction(owner) {}
    // Visible exactly when FFileName is not empty.
    void Update() { setVisible(!FFileName.empty()); }
    std::string FFileName;
};

class TGuestFilterAction : public QAction {
    Q_OBJECT
public:
    TGuestFilterAction(QObject* owner, std::string filterid) : QAction(owner), FFilterID(std::move(filterid)) {}
    const std::string FFilterID;
};

class TGuestSortAction : public QAction {
    Q_OBJECT
public:
    TGuestSortAction(QObject* owner, std::string sorterid) : QAction(owner), FSorterID(std::move(sorterid)) {}
    const std::string FSorterID;
};

// A filter or sorter id that is no component name, or repeats in one owner.
class EComponentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int32_t kFilterActionGroup = 85;
constexpr int32_t kSorterActionGroup = 86;

// Handlers by filter or sorter type ("PERSONLIST_FILTER", "SEATLIST_FILTER",
// "ROOMVIEW_FILTER", "RELMATRIX_H_SORTER" ...; looked up ignoring case). A filter of
// a type without handler uses the "PERSONLIST_FILTER" one; sorters without one stay
// unbound. Each gets the action's id; Update is called once when the action is bound.
struct TFilterActionHandler {
    std::function<void(const std::string& id)> Execute;
    std::function<void(QAction* action, const std::string& id)> Update;
};
using TFilterActionHandlers = std::map<std::string, TFilterActionHandler>;

// One action per filter and per sorter of set, in file order, owned by owner, named
// (objectName) by the id. Raises EComponentError for an id that is no component name
// (letters, digits, "_", not starting with a digit) or repeats within owner.
std::vector<QAction*> CreateActions(const TQV_FilterSet& set, QObject* owner, const TFilterActionHandlers& handlers);

} // namespace qv
