/*
 * Builds the start-up window and reports progress in it. A global pointer, set at the end of the
 * constructor and cleared by the destructor, lets ShowStartupStage find the window without being
 * handed it. The constructor sets the folder layers first, because the picture's path is looked up
 * after that.
 */
#include "app/splash.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/uil.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace qv {

namespace {
TSplash* gSplash = nullptr;
std::function<void(const std::string&)> gStageObserver;
} // namespace

TSplash* Splash() { return gSplash; }

void SetStartupStageObserver(std::function<void(const std::string&)> observer) { gStageObserver = std::move(observer); }

void SetProgramFolderLayers()
{
    TUTF8IniFile config(GetInstallConfigPath("qvconfig.ini"));
    SetProFolderName("pro");
    SetPartnerFolderName(config.ReadString("Product Customization", "PartnerId", "pro"));
}

TSplash::TSplash(QWidget* owner) : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("Splash");
    SetProgramFolderLayers();
    FImage.load(QString::fromStdString(GetImagePath("splash.png", "system")));
    // Without a picture the window is 480 by 328, and the label starts at y 300, in the 28-pixel
    // strip below the picture area.
    const QSize size = FImage.isNull() ? QSize(480, 300) : FImage.size();
    resize(size.width(), size.height() + 28);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(12, size.height(), size.width() - 24, 24);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    gSplash = this;
}

TSplash::~TSplash()
{
    if (gSplash == this)
        gSplash = nullptr;
}

void TSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!FImage.isNull())
        p.drawImage(0, 0, FImage);
}

void ShowStartupStage(const std::string& id)
{
    if (!gSplash)
        return;
    gSplash->Label1->setText(QString::fromStdString(GetUILText("UI_LABELS", id, id)));
    // Painted directly, without waiting for an event loop; the observer is called afterwards and
    // so finds the new text on the window.
    gSplash->repaint();
    if (gStageObserver)
        gStageObserver(id);
}

} // namespace qv
