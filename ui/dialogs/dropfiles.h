#pragma once
// Makes a window control accept files dropped from the desktop and reports each drop
// with its files, point and time.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qv {

struct TDropFilesInfo {
    QPointer<QWidget> FControl;                     // the control the files were dropped on
    std::chrono::system_clock::time_point FStamp;   // when
    QPoint FPoint;                                  // in the control's client coordinates
    std::vector<std::string> FFiles;                // full file names, in the order given

    void Assign(const TDropFilesInfo& other) { *this = other; }
};

class TDropFilesTarget : public QObject {
    Q_OBJECT
public:
    using TDropFilesEvent = std::function<void(TDropFilesTarget* sender, const TDropFilesInfo& info)>;

    explicit TDropFilesTarget(QObject* owner = nullptr);
    ~TDropFilesTarget() override;

    QWidget* TargetControl() const { return FTargetControl; }
    void SetTargetControl(QWidget* control);  // not owned; forgotten when it is destroyed
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    TDropFilesEvent OnDropFiles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Attach();
    void Detach();

    QPointer<QWidget> FTargetControl;
    bool FEnabled = true;
    bool FAttached = false;
    bool FOldAcceptDrops = false;
    QMetaObject::Connection FDestroyed;
};

}  // namespace qv
