/*
 * One browser window serves both previews and printing, for HTML text or a web address. Each
 * request stores its caption and print flag, then navigateHtml or navigateUrl sets what TPage and
 * TInterceptor let through before the load starts. The end of the load comes back to
 * EdgeBrowser1NavigationCompleted, which starts a print if FPrint is still set. The static methods
 * reach the window through TheWindow, and RegisterWebView connects the mail module to them.
 */
#include "reports/webview/webview.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "core/logger.h"
#include "core/uil.h"
#include "online/mailhooks.h"

namespace qv {

// Requests a page may make: its own text, and for a shown address that address's
// http(s) parts; never files or other schemes.
class TFormWebView::TInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Every request of the profile's pages is tested here, pictures and style sheets included.
    // With fallowRemote false, an http picture in a mail text is blocked, while a data: picture
    // inside the text still appears.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        const bool allowed = scheme == "data" || scheme == "about" ||
                             (fallowRemote && (scheme == "http" || scheme == "https")) ||
                             (!flocalFile.isEmpty() && info.requestUrl() == flocalFile);
        if (!allowed)
            info.block(true);
    }
    bool fallowRemote = false;
    QUrl flocalFile; // the window's own copy of a long text
};

// The main frame goes only where the window sends it.
class TFormWebView::TPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    // Link clicks and form submissions are refused first, in any frame, so even a link back to the
    // shown address does nothing. Inner frames may hold only data: or about: content.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted)
            return false;
        if (!isMainFrame)
            return url.scheme() == "data" || url.scheme() == "about";
        // setHtml arrives here as a data: address, so HTML mode must admit that scheme; furl is
        // set in this mode only when the text goes through the file. In address mode nothing but
        // furl itself passes.
        return fhtml ? (url.scheme() == "data" || (!furl.isEmpty() && url == furl)) : url == furl;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    bool fhtml = true;
    QUrl furl;
};

namespace {

// QPointer turns null by itself when the window is deleted, whoever deletes it, so Exists and
// Instance never see a dangling pointer.
QPointer<TFormWebView>& TheWindow()
{
    static QPointer<TFormWebView> window;
    return window;
}

bool WebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

} // namespace

TFormWebView::TFormWebView(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("FormWebView"));
    resize(635, 336);
    // Off the record: nothing of a preview stays on disk.
    auto* profile = new QWebEngineProfile(this);
    // The profile owns the interceptor and the window owns the profile, so the raw pointer stays
    // valid as long as pages can load.
    finterceptor = new TInterceptor(profile);
    profile->setUrlRequestInterceptor(finterceptor);
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    EdgeBrowser1 = new QWebEngineView(this);
    // The view is the page's parent, so deleting the view deletes the page too; the destructor
    // relies on this.
    fpage = new TPage(profile, EdgeBrowser1);
    EdgeBrowser1->setPage(fpage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(EdgeBrowser1);
    connect(fpage, &QWebEnginePage::loadFinished, this, &TFormWebView::EdgeBrowser1NavigationCompleted);
    connect(EdgeBrowser1, &QWebEngineView::printFinished, this, [this](bool ok) {
        // Cleared before the signal, so a receiver of Printed can already ask for the next print.
        fprinting = false;
        emit Printed(ok);
    });
}

// The profile was made a child before the view, so the deletion is done by hand rather than left
// to the base class. fprinter and ftemp are members and go after this body, when the browser no
// longer uses them.
TFormWebView::~TFormWebView()
{
    // The page goes before its profile.
    delete EdgeBrowser1;
}

void TFormWebView::showEvent(QShowEvent* event)
{
    updateCaption();
    QWidget::showEvent(event);
}

// An empty key means that no caption was ever given, as when the first request is PrintHTML; the
// ticket caption then applies.
void TFormWebView::updateCaption()
{
    const std::string caption = FCaptionKey.empty()
                                    ? GetUILText("FORM_CAPTIONS", "TICKET_PREVIEW", "Ticket Preview")
                                    : GetUILText("FORM_CAPTIONS", FCaptionKey, FCaptionDefault);
    setWindowTitle(QString::fromStdString(caption));
}

// The limits of an earlier web address are taken back before anything loads, because the page and
// the interceptor consult them during the load.
void TFormWebView::navigateHtml()
{
    fpage->fhtml = true;
    fpage->furl = QUrl();
    finterceptor->fallowRemote = false;
    finterceptor->flocalFile = QUrl();
    // The browser takes at most 2 MB of text directly; a longer one (pictures written
    // into the mail) goes through a file of the window's own, readable by the user alone.
    constexpr size_t kDirectLimit = 1500000;
    // The size counts bytes: a text of 3 MB (3145728 bytes) takes the file path, a short mail goes
    // directly.
    if (FHtml.size() <= kDirectLimit) {
        fpage->setHtml(QString::fromStdString(FHtml), QUrl(QStringLiteral("about:blank")));
        return;
    }
    // The folder is made once and kept for the window's life; each long text overwrites the same
    // preview.html.
    if (!ftemp)
        ftemp = std::make_unique<QTemporaryDir>();
    const QString path = ftemp->isValid() ? ftemp->filePath(QStringLiteral("preview.html")) : QString();
    QFile file(path);
    // An empty path, when the folder could not be made, stops the test before the file is opened.
    // A short write counts as a failure too, so a cut-off text is not shown.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(FHtml.data(), static_cast<qint64>(FHtml.size())) != static_cast<qint64>(FHtml.size())) {
        TQVLogger::Log("Web view: the text could not be prepared for showing");
        fpage->setHtml(QStringLiteral("<p>The text could not be shown.</p>"), QUrl(QStringLiteral("about:blank")));
        return;
    }
    // Closing writes out what is still buffered, which must happen before the browser reads the
    // file.
    file.close();
    const QUrl url = QUrl::fromLocalFile(path);
    // Both objects need the address: TPage admits the navigation and TInterceptor the request for
    // the file. With either one unset the long text would not load.
    fpage->furl = url;
    finterceptor->flocalFile = url;
    fpage->load(url);
}

void TFormWebView::navigateUrl(const QUrl& url)
{
    fpage->fhtml = false;
    fpage->furl = url;
    finterceptor->fallowRemote = true;
    finterceptor->flocalFile = QUrl();
    fpage->load(url);
}

void TFormWebView::ShowHTML(const std::string& html, const std::string& captionKey, const std::string& captionDefault)
{
    FHtml = html;
    // Also drops a print that was requested earlier and whose page has not finished loading.
    FPrint = false;
    FCaptionKey = captionKey;
    FCaptionDefault = captionDefault;
    // A window already on screen gets no new show event from show(), so its caption is set here; a
    // hidden one gets it in showEvent.
    if (isVisible())
        updateCaption();
    show();
    raise();
    navigateHtml();
}

void TFormWebView::PrintHTML(const std::string& html)
{
    FHtml = html;
    FPrint = true;
    show();
    navigateHtml();
}

bool TFormWebView::ShowURL(const std::string& url, const std::string& captionKey, const std::string& captionDefault)
{
    const QUrl u(QString::fromStdString(url));
    // Tested before any field changes, so a refused address leaves the caption, a pending print
    // and the loaded page as they were.
    if (!WebAddress(u)) {
        TQVLogger::Log("Web view: not a web address, not shown: " + url);
        return false;
    }
    FCaptionKey = captionKey;
    FCaptionDefault = captionDefault;
    FPrint = false;
    navigateUrl(u);
    return true;
}

bool TFormWebView::PrintURL(const std::string& url)
{
    const QUrl u(QString::fromStdString(url));
    if (!WebAddress(u)) {
        TQVLogger::Log("Web view: not a web address, not printed: " + url);
        return false;
    }
    // The address has passed the test by now, so a refused one does not bring up the window.
    show();
    FPrint = true;
    navigateUrl(u);
    return true;
}

void TFormWebView::EdgeBrowser1NavigationCompleted(bool ok)
{
    emit NavigationCompleted(ok);
    if (!ok || !FPrint)
        return;
    // One print per request.
    FPrint = false;
    // Replacing fprinter now would delete the printer that the running print still draws on, so
    // this request is dropped and only logged.
    if (fprinting) {
        TQVLogger::Log("Web view: a print is still running, the page is not printed again");
        return;
    }
    fprinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // On cancel fprinting stays false and Printed is not emitted, so a caller waiting for that
    // signal gets none.
    if (!PrinterChooser()(*fprinter))
        return;
    fprinting = true;
    // print() returns before the work is done; fprinter has to live until printFinished arrives.
    EdgeBrowser1->print(fprinter.get());
}

// Returned by reference so that a caller can put in its own chooser, for instance one that sets a
// PDF file without asking.
std::function<bool(QPrinter&)>& TFormWebView::PrinterChooser()
{
    static std::function<bool(QPrinter&)> chooser = [](QPrinter& printer) {
        QPrintDialog dlg(&printer, TheWindow());
        return dlg.exec() == QDialog::Accepted;
    };
    return chooser;
}

TFormWebView& TFormWebView::Instance()
{
    QPointer<TFormWebView>& w = TheWindow();
    if (!w) {
        w = new TFormWebView();
        // Frees the window while the application object still exists. If it is already gone, Free
        // deletes a null pointer, which does nothing.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Free(); });
    }
    return *w;
}

bool TFormWebView::Exists() { return !TheWindow().isNull(); }

void TFormWebView::Free() { delete TheWindow().data(); }

void TFormWebView::ShowHTMLInWebView(const std::string& html, const std::string& captionKey,
                                     const std::string& captionDefault)
{
    Instance().ShowHTML(html, captionKey, captionDefault);
}

void TFormWebView::PrintHTMLInWebView(const std::string& html) { Instance().PrintHTML(html); }

void RegisterWebView()
{
    // The hooks hold no window; it is made only when one of them is first called.
    MailHooks().ShowHTMLInWebView = [](const std::string& html, const std::string& captionId,
                                       const std::string& defaultCaption) {
        TFormWebView::ShowHTMLInWebView(html, captionId, defaultCaption);
    };
    MailHooks().PrintHTMLInWebView = [](const std::string& html) { TFormWebView::PrintHTMLInWebView(html); };
}

} // namespace qv
