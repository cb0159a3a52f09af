/*
 * Tests the binding that loads the layout engine's shared library at the first call and wraps its
 * functions for UTF-8 strings. Most tests use a small substitute library that lacks one export and
 * records what it is called with; one test runs against the real engine. They follow a call from
 * loading, version reading and the start-up hook to its result, and check what callers get when
 * the library or a function cannot be found. The substitute keeps its records in static variables,
 * so tests that read its counter first reset it through icu_translit_create.
 */
#include "reports/layoutdll.h"

#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Counts the load-failure notices and restores the default afterwards.
struct NoticeCounter {
    int count = 0;
    std::string last;
    // Member initialisers run before the constructor body, so this copies the handler that was in
    // place before the counting one is set.
    std::function<void(const std::string&)> saved = LayoutDLLFailureNotice();
    NoticeCounter()
    {
        // The handler holds a pointer to this object, so the object must stay where it is until
        // the destructor has put the old handler back.
        LayoutDLLFailureNotice() = [this](const std::string& m) {
            ++count;
            last = m;
        };
    }
    ~NoticeCounter() { LayoutDLLFailureNotice() = saved; }
};

// A global because OnInitialize is given a plain function, which cannot capture a local counter.
// The test that uses it sets it to 0 first.
int gHookRuns = 0;
void CountHook(TVIRidaruDLL&) { ++gHookRuns; }

// A private handle on the stand-in library, to read what it recorded.
template <typename F>
F FakeExport(const char* name)
{
    // Opening a library that is already loaded returns the same instance, so the variables read
    // through this handle are those the binding's calls change. The handle is not closed, which
    // keeps the returned function pointers valid.
    void* lib = dlopen(QV_FAKE_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return reinterpret_cast<F>(dlsym(lib, name));
}

} // namespace

TEST(LayoutDLL, FirstCallLoadsReadsVersionAndRunsTheHookOnce)
{
    gHookRuns = 0;
    TVIRidaruDLL dll(QV_FAKE_ENGINE_LIBRARY);
    dll.OnInitialize = &CountHook;
    EXPECT_FALSE(dll.Loaded());
    // The first call triggers the load; 7 is the fixed handle the substitute returns for a
    // document.
    EXPECT_EQ(dll.doc_create("doc", "GVX"), 7u);
    EXPECT_TRUE(dll.Loaded());
    // The substitute reports "2, 0, 193, 24"; the binding turns the commas and blanks into dots.
    EXPECT_EQ(dll.DLLVersion(), "2.0.193.24");
    EXPECT_EQ(gHookRuns, 1);
    EXPECT_EQ(dll.doc_create("doc2", "GVX"), 7u);
    EXPECT_EQ(dll.LoadAttempts(), 1);
    EXPECT_EQ(gHookRuns, 1);
    EXPECT_EQ(dll.ErrorState(), dllOk);
}

TEST(LayoutDLL, RealEngineLoadsWithVersionAndDataFolder)
{
    TVIRidaruDLL dll(QV_ENGINE_LIBRARY);
    dll.OnInitialize = &InitializeProgramEngine;
    int hooks = 0;
    // Installed before the first call, since that call loads the engine and runs the hook. The
    // hook itself calls the binding while the start-up is still going on.
    LayoutEngineInitHook() = [&hooks](IQVLayoutEngineBinding& b) {
        ++hooks;
        b.setfontconfig("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fonts>\n</fonts>");
    };
    const uint32_t doc = dll.doc_create("bindingtest", "PDF");
    // Cleared before the first ASSERT, which may leave the test early: the hook refers to the
    // local counter.
    LayoutEngineInitHook() = nullptr;
    ASSERT_NE(doc, 0u) << dll.geterror();
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(dll.ErrorState(), dllOk);
    EXPECT_EQ(dll.doc_find("bindingtest"), doc);
    EXPECT_EQ(dll.doc_find("nothing"), 0u);
    // The engine's version, numbers joined by dots.
    EXPECT_FALSE(dll.DLLVersion().empty());
    EXPECT_NE(dll.DLLVersion().find('.'), std::string::npos);
    EXPECT_EQ(dll.DLLVersion().find(' '), std::string::npos);
    // Handle 0 asks for a setting of the engine as a whole. The data folder is expected beside the
    // library file.
    EXPECT_EQ(dll.getproperty(0, "XSIPATH"), (fs::path(QV_ENGINE_LIBRARY).parent_path() / "data").string());
    EXPECT_TRUE(fs::exists(fs::path(dll.getproperty(0, "XSIPATH")) / "A4.XSI"));
    EXPECT_EQ(dll.doc_destroy(doc), 0);

    // Regular expressions and the ASCII transliteration through the engine's ICU.
    const uint32_t re = dll.icu_regex_create("^a.c$", 0);
    ASSERT_NE(re, 0u);
    EXPECT_TRUE(dll.icu_regex_match(re, "abc"));
    EXPECT_FALSE(dll.icu_regex_match(re, "abcd"));
    // Handle 0 stands for an expression that could not be created and must simply not match.
    EXPECT_FALSE(dll.icu_regex_match(0, "abc"));
    dll.icu_regex_close(re);
    const uint32_t tr = dll.icu_translit_create("Latin-ASCII", "");
    ASSERT_NE(tr, 0u);
    // Lengths on both sides of the first buffer of 200 units. The letter takes two bytes in UTF-8
    // but one unit in UTF-16, so 199 letters and the terminator just fit.
    for (size_t n : {199u, 250u}) {
        std::string in, expected;
        for (size_t i = 0; i < n; ++i) {
            in += "\xC3\xA9"; // é
            expected += 'e';
        }
        std::string out = "unchanged";
        EXPECT_EQ(dll.icu_translit_exec(tr, in, out), 0) << n;
        EXPECT_EQ(out, expected) << n;
    }
    dll.icu_translit_close(tr);
}

TEST(LayoutDLL, TransliterationBufferGrowsOnlyWhenNeeded)
{
    TVIRidaruDLL dll(QV_FAKE_ENGINE_LIBRARY);
    auto capacity = FakeExport<int32_t (*)(int32_t)>("fake_capacity");
    auto calls = FakeExport<int32_t (*)()>("fake_calls");
    struct Case {
        size_t length;
        // The substitute returns the needed length when the text and its terminator do not fit. So
        // 199 succeeds at once with 200, while 250 is refused and tried again with 251. A second
        // of 0 means no second call.
        int32_t calls, first, second;
    } cases[] = {{199, 1, 200, 0}, {250, 2, 200, 251}};
    for (const Case& c : cases) {
        // Creating a transliterator resets the substitute's call counter, so capacity(0) belongs
        // to this case.
        const uint32_t h = dll.icu_translit_create("Latin-ASCII", "");
        const std::string in(c.length, 'x');
        std::string out;
        EXPECT_EQ(dll.icu_translit_exec(h, in, out), 0);
        EXPECT_EQ(out, in);
        EXPECT_EQ(calls(), c.calls) << c.length;
        EXPECT_EQ(capacity(0), c.first);
        if (c.second)
            EXPECT_EQ(capacity(1), c.second);
    }
    std::string out = "kept";
    // An invalid handle is an error from the engine itself, so the result is -1 and the old output
    // is cleared. Without a library the output is left alone, as the next test shows.
    EXPECT_EQ(dll.icu_translit_exec(0, "abc", out), -1);
    EXPECT_EQ(out, "");
}

TEST(LayoutDLL, MissingLibraryGivesNeutralResultsOneNoticeAndLoadsOnceItAppears)
{
    NoticeCounter notices;
    const fs::path dir = qv::testing::MakeTempFolder("layoutdll-missing");
    const fs::path lib = dir / "libqvtypeset.so";
    TVIRidaruDLL dll(lib.string());
    // Two rounds, because the load is tried again on later calls but the user must be told just
    // once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dll.doc_create("doc", "GVX"), 0u);
        EXPECT_EQ(dll.ErrorState(), dllInitFailure);
        EXPECT_EQ(dll.getproperty(0, "XSIPATH"), "");
        std::string out = "kept";
        // Without a library the wrapper returns 0 and does not touch the output.
        EXPECT_EQ(dll.icu_translit_exec(1, "abc", out), 0);
        EXPECT_EQ(out, "kept");
    }
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(notices.last, "Fatal error: Unable to load libqvtypeset.so");
    EXPECT_GE(dll.LoadAttempts(), 2);

    // The same object must recover once the file exists, without being created anew.
    fs::copy_file(QV_FAKE_ENGINE_LIBRARY, lib);
    EXPECT_EQ(dll.doc_create("doc", "GVX"), 7u);
    EXPECT_EQ(dll.ErrorState(), dllOk);
    EXPECT_EQ(notices.count, 1);
    fs::remove_all(dir);
}

TEST(LayoutDLL, MissingExportRaisesItsNameAndOtherCallsKeepWorking)
{
    TVIRidaruDLL dll(QV_FAKE_ENGINE_LIBRARY);
    for (int i = 0; i < 2; ++i) { // the look-up is tried again each time
        try {
            dll.doc_finish(7);
            // Reached if no exception came. The substitute has no lyt_doc_finish, so the look-up
            // by name has to fail.
            FAIL() << "doc_finish of an engine without lyt_doc_finish must raise";
        } catch (const ELayoutDLLError& e) {
            EXPECT_STREQ(e.what(), "Function lyt_doc_finish could not be resolved!");
        }
        EXPECT_EQ(dll.ErrorState(), dllUnresolvedFnc);
    }
    // The two wrappers that keep an earlier state keep it when they succeed.
    dll.setfontconfig("<fonts/>");
    EXPECT_EQ(dll.ErrorState(), dllUnresolvedFnc);
    // Most other wrappers are not tested here, but doc_create replaces the earlier error state
    // with dllOk when it succeeds.
    EXPECT_EQ(dll.doc_create("doc", "GVX"), 7u);
    EXPECT_EQ(dll.ErrorState(), dllOk);
}

TEST(LayoutDLL, EmptyPrintTextCallsNothing)
{
    TVIRidaruDLL dll(QV_FAKE_ENGINE_LIBRARY);
    auto calls = FakeExport<int32_t (*)()>("fake_calls");
    dll.icu_translit_create("x", ""); // resets the fake's counter
    // The substitute counts each print call, so a count of 0 proves that the empty text was
    // dropped inside the binding.
    EXPECT_EQ(dll.rpt_printtext(7, ""), 0);
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(dll.rpt_printtext(7, "text"), 0);
    EXPECT_EQ(calls(), 1);
}

TEST(LayoutDLL, PlantedLibraryInTheCurrentFolderIsIgnored)
{
    NoticeCounter notices;
    const fs::path dir = qv::testing::MakeTempFolder("layoutdll-planted");
    fs::copy_file(QV_FAKE_ENGINE_LIBRARY, dir / "libqvtypeset.so");
    // The current folder belongs to the whole process, so it is saved here and restored before the
    // temporary folder is deleted.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    // A bare name must not load, even though a usable copy lies in the current folder and the
    // search path names that folder.
    TVIRidaruDLL bare("libqvtypeset.so");
    EXPECT_EQ(bare.doc_create("doc", "GVX"), 0u);
    EXPECT_EQ(bare.ErrorState(), dllInitFailure);
    // The program's own path is absolute and lies beside the program, not here.
    EXPECT_TRUE(fs::path(DefaultLayoutLibraryPath()).is_absolute());
    EXPECT_NE(fs::path(DefaultLayoutLibraryPath()).parent_path(), dir);
    fs::current_path(old);
    ::unsetenv("LD_LIBRARY_PATH");
    fs::remove_all(dir);
}

TEST(LayoutDLL, EngineCallbacksReachTheShellsResolvers)
{
    TVIRidaruDLL dll(QV_FAKE_ENGINE_LIBRARY);
    std::string family, key, value;
    int32_t weight = 0;
    bool italic = false;
    IQVLayoutEngineBinding& binding = dll;
    // The resolvers write into local variables, so the engine may call them just while this test
    // runs.
    binding.setresolver_font([&](const std::string& f, int32_t w, bool i) {
        family = f;
        weight = w;
        italic = i;
        return 0;
    });
    binding.setresolver_imagedata([&](const std::string& k, const std::string& v) {
        key = k;
        value = v;
        return 0;
    });
    binding.setresolver_image(
        [](const std::string& partition, const std::string&, const std::string& name) { return partition + "/" + name + ".jpg"; });
    dll.rpt_printtext(7, "F");
    dll.rpt_printtext(7, "D");
    dll.rpt_printtext(7, "I");
    EXPECT_EQ(family, "Unknown Sans");
    EXPECT_EQ(weight, 700);
    // The engine passes italic as the number 1; the binding hands it on as a bool.
    EXPECT_TRUE(italic);
    EXPECT_EQ(key, "PDF_EXT_ROOM_0");
    EXPECT_EQ(value, "ROOM_0");
    auto lastImage = FakeExport<const char16_t* (*)()>("fake_lastimage");
    // The substitute copies the path after the resolver has returned, so the binding must keep the
    // converted UTF-16 text alive beyond the callback.
    EXPECT_EQ(Utf16ToUtf8(lastImage()), "images/logo.jpg");
}

TEST(LayoutDLL, Utf16RoundTrip)
{
    // The last text starts with a character outside the 16-bit range, which takes a surrogate pair
    // in UTF-16 and four bytes in UTF-8.
    for (const std::string s : {"", "abc", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x8E\x89 x"})
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s).c_str()), s);
}
