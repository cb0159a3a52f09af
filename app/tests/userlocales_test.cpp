// The program under a German, a French and a Turkish user's locale: texts, stored
// amounts, selections, card files, codes and mail headers must not change with it.
// Each locale runs in a child process of its own, as the program would start in it:
// the C library's locale from the environment and ICU's default locale alike.

#include "cards/cardobjs.h"
#include "core/dataset.h"
#include "core/qvlangini.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/tests/support/core_fakes.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "eventxmlfixture.h"
#include "model/guests.h"
#include "online/mailsmtp.h"
#include "online/restinifile.h"
#include "platform/mustache.h"
#include "reports/reportcmds.h"
#include "reports/reports.h"
#include "reports/selections.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// The locales compiled once for all tests into a scratch folder (LOCPATH), as a machine
// without them installed needs.
const fs::path& CompiledLocales()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("qvlocales-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::string cmd;
        for (const char* name : {"de_DE", "fr_FR", "tr_TR"})
            cmd += "localedef -i " + std::string(name) + " -f UTF-8 '" + (d / (std::string(name) + ".UTF-8")).string() +
                   "' >/dev/null 2>&1 & ";
        cmd += "wait";
        std::system(cmd.c_str());
        return d;
    }();
    return dir;
}

class Recorder : public IQVReportOutput {
public:
    void StartElement(uint32_t, const std::string&) override {}
    void EndElement(uint32_t, const std::string&) override {}
    void SetAttribute(uint32_t, const std::string&, const std::string&) override {}
    void PrintText(uint32_t, const std::string& text) override { Text += text; }
    void PrintXml(uint32_t, const std::string& xml) override { Xml += xml; }
    std::string Text, Xml;
};

class FakeLanguageField : public IQVLanguageField {
public:
    std::string field;
    std::string ReadLanguageField() const override { return field; }
    void WriteLanguageField(const std::string& code) override { field = code; }
};

std::string Digits(const std::string& s)
{
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9')
            d += c;
    return d;
}

// The shipped English text of a key, read from the file itself.
std::string ShippedEnglish(const std::string& section, const std::string& key)
{
    TQVLangInifile file;
    file.AddInifile(GetInstallConfigPath("qvlang_en.ini"), TQVLangType::qvlMain);
    std::string text;
    return file.TryGetString(section, key, text) ? text : "(not shipped)";
}

struct TLocaleRun {
    fs::path scratch;
    std::string report(const std::string& body, TGenericDataSet& settings, Recorder& out)
    {
        const fs::path file = scratch / "t.xml";
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_REPORT>" << body << "</QV_REPORT>\n";
        TQV_Document doc(&settings, file.string());
        doc.SetOutput(&out);
        doc.Run(1);
        doc.SetOutput(nullptr);
        return out.Text;
    }
};

struct TCase {
    const char* name;
    std::function<std::string()> got;
    std::function<std::string()> want;
};

// Runs every case in the locale and reports each difference on stderr; ends the process.
[[noreturn]] void RunInLocale(const std::string& locale)
{
    ::setenv("LOCPATH", CompiledLocales().c_str(), 1);
    ::setenv("LC_ALL", locale.c_str(), 1);
    std::string problems;
    if (!std::setlocale(LC_ALL, ""))
        problems += "the locale " + locale + " is not available\n";
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale.substr(0, locale.find('.')).c_str()), err);

    TLocaleRun run{fs::temp_directory_path() / ("qvlocalerun-" + std::to_string(::getpid()))};
    fs::create_directories(run.scratch);
    qv::testing::TFakeGuestDatasetFields fields;
    fields.Add("FEE", TQVDatatype::qvAmount);
    fields.Add("FIRSTNAME", TQVDatatype::qvString);
    CoreServices().GuestDatasetFields = &fields;
    qv::testing::EventXmlEnvironment env;
    TQV_Event event;
    env.host.SetOpenEvent(&event);
    TGenericDataSet* ivo = event.AddNewGuest()->GetDataset();
    ivo->SetField("FIRSTNAME", "Ivo");
    ivo->SetField("FEE", "100.00");
    FakeLanguageField host;

    const std::time_t wednesday = 1716988245;  // 2024-05-29 13:10:45 UTC
    const TCase cases[] = {
        {"a language without its file shows English",
         [] {
             SetUILanguage(GetDefaultUILanguage());
             return GetCurrentUILanguageCode() + " " + GetUILText("ACTION_CAPTIONS", "NEWEVENT", "NEWEVENT") + " | " +
                    GetUILText("MENU_CAPTIONS", "MENU_FILE", "MENU_FILE") + " | " +
                    GetUILText("ACTION_CAPTIONS", "FLT_MALE", "FLT_MALE");
         },
         [] {
             return "EN " + ShippedEnglish("ACTION_CAPTIONS", "NEWEVENT") + " | " +
                    ShippedEnglish("MENU_CAPTIONS", "MENU_FILE") + " | " + ShippedEnglish("ACTION_CAPTIONS", "FLT_MALE");
         }},
        {"a stored LANGUAGE=DE shows English and is stored as English",
         [&] {
             host.field = "DE";
             SetLanguageFieldHost(&host);
             SetUILanguage(GetUILanguage());
             SetLanguageFieldHost(nullptr);
             return GetCurrentUILanguageCode() + " " + host.field + " " +
                    GetUILText("ACTION_CAPTIONS", "SAVEEVENT", "SAVEEVENT");
         },
         [] { return "EN EN " + ShippedEnglish("ACTION_CAPTIONS", "SAVEEVENT"); }},
        {"a stored amount in a report",
         [&] {
             TGenericDataSet settings;
             settings.SetField("AMOUNT", "1234.50");
             Recorder out;
             return run.report("<QV_FIELD field-name=\"AMOUNT\" format=\"MONEY\"/>", settings, out);
         },
         [] { return FormatCurrencyText(1234.5); }},
        {"a cost sum in a report",
         [&] {
             TGenericDataSet settings;
             Recorder out;
             return run.report("<set var=\"S\" value=\"1234.50\"/><add var=\"S\" value=\"100.25\"/>"
                               "<add var=\"S\" value=\"@S\"/><QV_FIELD field-name=\"S\" format=\"MONEY\"/>",
                               settings, out);
         },
         [] { return FormatCurrencyText(2669.5); }},
        {"the event's cost sum of stored prices",
         [&] {
             event.SetField("EVT_DJ_PRICE", "1234.50");
             event.SetField("EVT_PHO_PRICE", "100.25");
             return Digits(event.GetField("COSTSUM_DJ"));
         },
         [] { return std::string("133475"); }},
        {"a selection on an amount",
         [&] {
             std::string picked;
             for (const char* fee : {"100.00", "19.99", "20", "5"}) {
                 TSelections sel(TConditionKind::Guest, nullptr);
                 sel.AddConditions("FEE>=20");
                 if (sel.IsSelected([fee](const std::string& f) { return f == "FEE" ? fee : ""; }, false))
                     picked += std::string(fee) + " ";
             }
             return picked;
         },
         [] { return std::string("100.00 20 "); }},
        {"a card file with an image and a help line",
         [] {
             std::unique_ptr<TQV_CardFormats> formats = std::make_unique<TQV_CardFormats>();
             std::unique_ptr<TQV_CardLayouts> layouts;
             SetMainCardFormats(formats.get());
             ParseCardConfig("<card-config><card-layouts><card-layout name=\"Star\"><card left=\"0mm\" top=\"0mm\" "
                             "width=\"90mm\" height=\"50mm\"><image left=\"1mm\" top=\"1mm\" width=\"9mm\" "
                             "height=\"9mm\" filename=\"star.png\"/></card><help-line type=\"horizontal\" "
                             "position=\"12.5mm\"/></card-layout></card-layouts></card-config>",
                             formats, layouts, true, "locale");
             std::string found;
             if (TQV_CardLayout* l = layouts ? layouts->FindItemByName("Star") : nullptr) {
                 for (int i = 0; i < l->CardCanvas()->ChildCount(); ++i)
                     if (auto* image = dynamic_cast<TQV_CardImageObject*>(l->CardCanvas()->GetChild(i)))
                         found += image->FImageName + " ";
                 found += std::to_string(l->FHelpLines->Count()) + " help line";
             }
             layouts.reset();
             SetMainCardFormats(nullptr);
             return found;
         },
         [] { return std::string("star.png 1 help line"); }},
        {"{{firstname}} in a code's data",
         [&] {
             TGenericDataSet settings;
             Recorder out;
             run.report("", settings, out);
             TQV_Document doc(&settings, (run.scratch / "t.xml").string());
             return GetBarcodeData(doc, *event.GetGuestList().GetGuest(0), TMustacheTemplate("{{firstname}}|{{fee}}"));
         },
         [] { return std::string("Ivo|100.00"); }},
        {"setting names of the service",
         [] { return IniEntryKey("mailing", "firstname", "title"); },
         [] { return std::string("[MAILING]:[FIRSTNAME]:[TITLE]"); }},
        {"the mail's Date: header",
         [&] { return MailDateHeader(wednesday); },
         [&] {
             // The C locale's names are the mail standard's.
             const std::string saved = std::setlocale(LC_TIME, nullptr);
             std::setlocale(LC_TIME, "C");
             std::tm tm{};
             gmtime_r(&wednesday, &tm);
             char buf[64];
             std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
             std::setlocale(LC_TIME, saved.c_str());
             return std::string(buf);
         }},
    };
    for (const TCase& c : cases) {
        try {
            const std::string got = c.got(), want = c.want();
            if (got != want)
                problems += locale + ": " + c.name + ": got \"" + got + "\", want \"" + want + "\"\n";
        } catch (const std::exception& e) {
            problems += locale + ": " + c.name + ": " + e.what() + "\n";
        }
    }
    env.host.SetOpenEvent(nullptr);
    FreeLanguageFiles();
    fs::remove_all(run.scratch);
    std::cerr << problems;
    std::_Exit(problems.empty() ? 0 : 1);
}

class UserLocaleTest : public ::testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite() { fs::remove_all(CompiledLocales()); }
};

TEST_P(UserLocaleTest, NothingButWhatTheUserReadsFollowsTheLocale)
{
    CompiledLocales();
    EXPECT_EXIT(RunInLocale(GetParam()), ::testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Locales, UserLocaleTest, ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

} // namespace
