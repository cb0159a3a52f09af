#pragma once
// The room pane's commands: named actions with their update and execute handlers,
// the radio groups of tools, seat colouring, guest labels and modes, and the
// seam to room printing and the label editor.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;

namespace qv {

class TNamedImageList;
class TQV_LabelObject;
class TQV_ViewControl;
class TTableView;

// Room printing and the label editor; the real ones unless another is registered.
class IQVRoomPaneDialogs {
public:
    virtual ~IQVRoomPaneDialogs() = default;
    // The print settings dialog, then printing (Print) or a PDF file (SavePDF).
    virtual void PrintRoom(TQV_ViewControl& view) = 0;
    virtual void SavePDF(TQV_ViewControl& view) = 0;
    // The label editor on a label; true on OK.
    virtual bool EditLabel(TQV_LabelObject& label) = 0;
};
void SetRoomPaneDialogs(IQVRoomPaneDialogs* dialogs);
IQVRoomPaneDialogs& GetRoomPaneDialogs();

class TRoomViewCommands {
public:
    explicit TRoomViewCommands(TTableView& pane);
    ~TRoomViewCommands();
    TRoomViewCommands(const TRoomViewCommands&) = delete;
    TRoomViewCommands& operator=(const TRoomViewCommands&) = delete;

    const std::vector<QAction*>& Actions() const { return FActions; }
    // By name, ignoring case; none when there is none.
    QAction* Find(const std::string& name) const;
    // The update handler of one action, and of all.
    void Update(QAction* action);
    void UpdateAll();
    // Captions, hints and shortcuts from the language file.
    void Translate();
    QActionGroup* Group(int index) const;

private:
    struct TCommand {
        std::function<void()> Execute;
        std::function<void(QAction*)> Update;
        bool ChangesModel = false;
    };
    QAction* add(const std::string& name, const char* category, TCommand cmd, int group = 0, bool checkable = false);
    void createActions();

    TTableView& FPane;
    std::vector<QAction*> FActions;
    std::map<QAction*, TCommand> FCommands;
    std::map<int, QActionGroup*> FGroups;
    std::unique_ptr<TNamedImageList> FImages; // the actions' pictures
};

} // namespace qv
