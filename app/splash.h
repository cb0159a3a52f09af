#pragma once
// The splash window shown while the main window is built, with the stage texts.

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace qv {

class TSplash : public QWidget {
    Q_OBJECT
public:
    explicit TSplash(QWidget* owner = nullptr);
    ~TSplash() override;
    QImage FImage;
    QLabel* Label1 = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The splash window while it exists, else nullptr.
TSplash* Splash();
// Sets the sub-folder layers of the program folders from the configuration's
// partner id; runs before anything reads pictures, forms or texts.
void SetProgramFolderLayers();
// Shows the stage text (UI_LABELS, the id itself by default) at once; nothing
// without a splash window.
void ShowStartupStage(const std::string& id);
// Called with each stage shown (the test hook takes its picture); may be empty.
void SetStartupStageObserver(std::function<void(const std::string& id)> observer);

} // namespace qv
