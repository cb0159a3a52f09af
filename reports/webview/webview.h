#pragma once
// The HTML view window: shows an HTML text (mail and template previews) or a web
// address, and prints what it shows. One window per process, hidden between uses.
// Pages run no scripts, load nothing from outside (a shown address may load its own
// http(s) parts), read no files and never navigate away.

#include <functional>
#include <memory>
#include <string>

#include <QUrl>
#include <QWidget>

class QPrinter;
class QTemporaryDir;
class QWebEngineView;

namespace qv {

class TFormWebView : public QWidget {
    Q_OBJECT
public:
    explicit TFormWebView(QWidget* parent = nullptr);
    ~TFormWebView() override;

    // Shows the window with html; the caption is the language text of captionKey
    // (captionDefault when missing).
    void ShowHTML(const std::string& html, const std::string& captionKey, const std::string& captionDefault);
    // Shows html and prints it once it is loaded; the caption stays as it was.
    void PrintHTML(const std::string& html);
    // Loads an http(s) address without showing the window; false (and nothing loaded)
    // for any other kind of address.
    bool ShowURL(const std::string& url, const std::string& captionKey, const std::string& captionDefault);
    bool PrintURL(const std::string& url);

    bool PrintPending() const { return FPrint; }
    QWebEngineView& Browser() { return *EdgeBrowser1; }

    // The window of the process, made on first use.
    static TFormWebView& Instance();
    static bool Exists();
    static void Free();
    static void ShowHTMLInWebView(const std::string& html, const std::string& captionKey,
                                  const std::string& captionDefault);
    static void PrintHTMLInWebView(const std::string& html);
    // Where a print goes: by default the print dialog asks the user; false cancels.
    static std::function<bool(QPrinter&)>& PrinterChooser();

signals:
    void NavigationCompleted(bool ok);
    void Printed(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateCaption();
    void navigateHtml();
    void navigateUrl(const QUrl& url);
    void EdgeBrowser1NavigationCompleted(bool ok);

    class TPage;
    class TInterceptor;
    QWebEngineView* EdgeBrowser1 = nullptr;
    TPage* fpage = nullptr;
    TInterceptor* finterceptor = nullptr;
    std::unique_ptr<QPrinter> fprinter;
    std::unique_ptr<QTemporaryDir> ftemp;
    std::string FHtml;
    bool FPrint = false;
    bool fprinting = false; // the printer stays until the browser is done with it
    std::string FCaptionKey, FCaptionDefault;
};

// Serves the mail module's previews and mail printing with the window.
void RegisterWebView();

} // namespace qv
