// The HTML view window on the real browser engine (offscreen, its sandbox off for the
// test's root user): one window for every preview, captions, printing once to a PDF
// printer, no scripts, no outside loads, only web addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QPrinter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "online/mailhooks.h"
#include "reports/webview/webview.h"

// The browser engine's own code deletes some objects through a base of another size.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace qv {
namespace {

class TBrowserEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "webview_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        TFormWebView::Free();
        app.reset();
    }
    std::unique_ptr<QApplication> app;
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new TBrowserEnvironment);

std::string Home() { return std::getenv("HOME"); }

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The page's text as the browser has it.
QString PageText(TFormWebView& w)
{
    QString text;
    bool done = false;
    w.Browser().page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    for (int i = 0; i < 3000 && !done; ++i)
        QTest::qWait(20);
    return text;
}

bool Load(TFormWebView& w, const std::function<void()>& start)
{
    QSignalSpy done(&w, &TFormWebView::NavigationCompleted);
    start();
    return done.wait(90000) && done.front().front().toBool();
}

TEST(WebView, PrintFirstThenTwoShowsInOneWindow)
{
    int chosen = 0;
    const std::string pdf = Home() + "/ticket.pdf";
    TFormWebView::PrinterChooser() = [&](QPrinter& printer) {
        ++chosen;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    EXPECT_FALSE(TFormWebView::Exists());
    QSignalSpy printed(&TFormWebView::Instance(), &TFormWebView::Printed);
    ASSERT_TRUE(Load(TFormWebView::Instance(), [] {
        TFormWebView::PrintHTMLInWebView("<html><body><h1>Ticket 00042</h1><p>Row 3, seat 7</p></body></html>");
    }));
    TFormWebView& w = TFormWebView::Instance();
    EXPECT_EQ(w.windowTitle(), "Ticket Preview");
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(printed.wait(120000)); // the browser prints on its own thread; slow on a busy machine
    EXPECT_TRUE(printed.front().front().toBool());
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(w.PrintPending());
    EXPECT_NE(Shell("pdfinfo '" + pdf + "'").find("Pages:           1"), std::string::npos);
    // The browser prints a picture of the page: ink where the heading is.
    Shell("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + Home() + "/ticket'");
    QImage page(QString::fromStdString(Home() + "/ticket.png"));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height() / 6; ++y)
        for (int x = 0; x < page.width() / 2; ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);

    ASSERT_TRUE(Load(w, [] { TFormWebView::ShowHTMLInWebView("<p>first preview</p>", "MAIL_PREVIEW", "Mail Preview"); }));
    EXPECT_EQ(w.windowTitle(), "Mail Preview");
    ASSERT_TRUE(Load(w, [] { TFormWebView::ShowHTMLInWebView("<p>second preview</p>", "MAIL_PREVIEW", "Mail Preview"); }));
    EXPECT_EQ(&TFormWebView::Instance(), &w);
    EXPECT_EQ(PageText(w).trimmed(), "second preview");
    QTest::qWait(500); // the compositor's next frame
    w.grab().save(QString::fromStdString(Home() + "/webview.png"));
    EXPECT_EQ(chosen, 1) << "showing does not print again";
    // The mail module's previews come to the same window.
    RegisterWebView();
    ASSERT_TRUE(Load(w, [] { ShowHTMLInWebView("<p>mail preview</p>", "MAIL_PREVIEW", "Mail Preview"); }));
    EXPECT_EQ(PageText(w).trimmed(), "mail preview");
    EXPECT_EQ(&TFormWebView::Instance(), &w);
    MailHooks().ShowHTMLInWebView = nullptr;
    MailHooks().PrintHTMLInWebView = nullptr;
}

TEST(WebView, ScriptsDoNotRunAndNothingLoadsFromOutside)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const std::string port = std::to_string(server.serverPort());
    TFormWebView& w = TFormWebView::Instance();
    ASSERT_TRUE(Load(w, [&] {
        TFormWebView::ShowHTMLInWebView("<html><head><title>kept</title></head><body onload=\"document.title='ran'\">"
                                        "<script>document.title='ran';document.write('script ran')</script>"
                                        "<img src=\"http://127.0.0.1:" + port + "/pixel.png\">"
                                        "<img src=\"file:///etc/hostname\"><p>body</p></body></html>",
                                        "MAIL_PREVIEW", "Mail Preview");
    }));
    EXPECT_EQ(w.Browser().page()->title(), "kept");
    EXPECT_EQ(PageText(w).trimmed(), "body");
    QTest::qWait(200);
    EXPECT_FALSE(server.hasPendingConnections()) << "the preview reached out to a server";
}

// A text longer than the browser takes at once (pictures written into a mail) is shown
// too, with the same limits.
TEST(WebView, LongTextIsShown)
{
    TFormWebView& w = TFormWebView::Instance();
    const std::string padding(3 << 20, 'x');
    ASSERT_TRUE(Load(w, [&] {
        TFormWebView::ShowHTMLInWebView("<html><body><!-- " + padding + " --><p>long letter</p>"
                                        "<script>document.write('script ran')</script></body></html>",
                                        "MAIL_PREVIEW", "Mail Preview");
    }));
    EXPECT_EQ(PageText(w).trimmed(), "long letter");
    ASSERT_TRUE(Load(w, [] { TFormWebView::ShowHTMLInWebView("<p>short again</p>", "MAIL_PREVIEW", "Mail Preview"); }));
    EXPECT_EQ(PageText(w).trimmed(), "short again");
}

TEST(WebView, OnlyWebAddressesAreShown)
{
    TFormWebView& w = TFormWebView::Instance();
    w.hide();
    QSignalSpy loaded(w.Browser().page(), &QWebEnginePage::loadFinished);
    w.Browser().page()->setHtml("<p>before</p>");
    ASSERT_TRUE(loaded.wait(90000));
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x", "data:text/html,x", ""})
        EXPECT_FALSE(w.ShowURL(url, "MAIL_PREVIEW", "Mail Preview")) << url;
    EXPECT_FALSE(w.PrintURL("file:///etc/passwd"));
    EXPECT_FALSE(w.isVisible()) << "a refused address shows nothing";
    EXPECT_FALSE(w.PrintPending());
    EXPECT_EQ(PageText(w).trimmed(), "before");
    // A web address is taken (the test does not wait for the outside world).
    EXPECT_TRUE(w.ShowURL("https://example.org/", "MAIL_PREVIEW", "Mail Preview"));
    EXPECT_FALSE(w.isVisible());
    w.Browser().page()->triggerAction(QWebEnginePage::Stop);
}

} // namespace
} // namespace qv
