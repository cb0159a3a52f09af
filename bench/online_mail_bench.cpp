// Mail rendering for 1,000 guests (10 KB HTML, plain text, subject, one QR code, one
// 30 KB picture) beside the same texts without images, and template routing with send
// conditions for 10,000 guests and 100 rules beside a bare loop over the same fields.
// Yardsticks: rendering under 5 s for the 1,000 guests, images under 3 ms a guest,
// memory flat (the resident size is reported after each run); routing and conditions
// under 50 ms for the 10,000 guests.

#include "fakeevent.h"

#include "core/tests/support/temphome.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace qv;
using namespace qv::Testing;

namespace {

long ResidentKB()
{
    // The line looks like "VmRSS:    1234 kB". Cutting off six characters leaves the number, and
    // stol skips the leading blanks and stops before the unit. Without such a line, or without the
    // file, the result is 0.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

struct World {
    World(int guests)
    {
        root = qv::testing::MakeTempHome("mailbench");
        // The folder must exist before the picture is written into it, as an ofstream creates
        // files but no directories.
        std::filesystem::create_directories(root / "inst/images/mail");
        std::mt19937 rng(7);
        std::string logo(30 * 1024, '\0');
        for (char& c : logo)
            c = char(rng());
        // The stream is a temporary that closes at the end of this statement, so the 30,720 bytes
        // are in the file before any template asks for them. The fixed seed makes them the same on
        // each run.
        std::ofstream(root / "inst/images/mail/logo.png", std::ios::binary) << logo;
        MailHooks().DebugLog = [](const std::string&) {};
        const char* langs[] = {"de", "en", "fr", "it", "nl"};
        for (int i = 0; i < guests; ++i) {
            TQV_Guest* g = scope.Event.NewGuest("First" + std::to_string(i), "Last" + std::to_string(i));
            g->FGuestData->SetField("EMAIL", "guest" + std::to_string(i) + "@example.org");
            g->FGuestData->SetField("LANGUAGE", langs[i % 5]);
            // The category repeats after 20 guests and the language after 5, so a category always
            // meets the same language: guest 7 and guest 27 are both "fr" and "cat7". CONFIRMED is
            // "0" for each third guest, starting with guest 0.
            g->FGuestData->SetField("CATEGORY", "cat" + std::to_string(i % 20));
            g->FGuestData->SetField("CONFIRMED", i % 3 ? "1" : "0");
        }
    }
    ~World()
    {
        // The templates and hooks are global and would outlast this object, so they are reset here
        // for the next benchmark. The scope member with its event goes after this body has run.
        TMailTemplate::FreeAll();
        MailHooks() = TMailHooks();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
    EventFixtureScope scope;
};

std::string HtmlText()
{
    std::string html = "<html><body><img src=\"{{{logo_imgdata}}}\"><p>Dear {{firstname}} {{surname}},</p>";
    // Paragraphs are added until 10,240 bytes are reached, so the text ends slightly above that
    // size.
    while (html.size() < 10 * 1024)
        html += "<p>Your seat {{seatnumber}} at table {{tableid}} awaits you; the event {{eventid}} begins soon.</p>";
    return html + "<img src=\"{{{ticket_imgdata}}}\"></body></html>";
}

void RenderGuests(benchmark::State& state, bool withImages)
{
    World world(1000);
    TMailTemplate t;
    t.SetTemplates(HtmlText(), "Dear {{{firstname}}} {{{surname}}},\nyour ticket is attached.\n",
                   "Ticket for {{{firstname}}}", "{{eventid}}/{{guestid}}");
    // Both variants render the same texts, placeholders for the pictures included. The difference
    // between their times is therefore the cost of the images.
    if (withImages) {
        t.AddImage("logo.png", "logo.png", "", false);
        t.AddImage("ticket.png", "", "qrcode", true);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (auto& g : world.scope.Event.Guests) {
            std::string html, plain, subject, barcode;
            std::vector<TImageRec*> images;
            t.Render(g.get(), html, plain, subject, barcode, images);
            bytes += html.size();
        }
        // Set anew after each pass, so the value of the last one is what gets reported.
        state.counters["rss_kb"] = double(ResidentKB());
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["guests"] = 1000;
}

void BM_Render1000GuestsWithImages(benchmark::State& state) { RenderGuests(state, true); }
void BM_Render1000GuestsTextOnly(benchmark::State& state) { RenderGuests(state, false); }

// One QR picture alone: the per-guest part of the image cost.
void BM_QRCodePicture(benchmark::State& state)
{
    int i = 0;
    // The running number makes each text different, so no pass repeats the picture of the one
    // before.
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeQRCodeImage("3f1c0b8e-1111-4a2b-9c3d-0123456789ab/" + std::to_string(i++)));
}

const char* const kLangs[] = {"de", "en", "fr", "it", "nl"};

std::string RoutingContent()
{
    std::string json = R"({"fields": ["LANGUAGE", "CATEGORY"], "default": "general", "mappings": {)";
    // Joins each of five languages with each of 20 categories, 100 keys in all. Rule 37 is
    // kLangs[2] with 37 / 5 = 7, giving "fr|cat7": "t37", the pair that guest 7 carries. The comma
    // goes before all entries but the first, which keeps the JSON valid.
    for (int r = 0; r < 100; ++r)
        json += std::string(r ? "," : "") + "\"" + kLangs[r % 5] + "|cat" + std::to_string(r / 5) + "\": \"t" +
                std::to_string(r) + "\"";
    return json + "}}";
}

void BM_Routing10000Guests100Rules(benchmark::State& state)
{
    World world(10000);
    TMailTemplate route;
    route.FRouting = TMailTemplate::ParseTemplateRouting(RoutingContent());
    // The guests differ on these conditions: each third has CONFIRMED "0", and "nl" is not in the
    // language list, so both outcomes are timed.
    route.FSendConditions.Conditions = {{"EMAIL", scoNotEmpty, {}, ""},
                                        {"CONFIRMED", scoEquals, {"1"}, "not confirmed"},
                                        {"LANGUAGE", scoIn, {"de", "en", "fr", "it"}, ""}};
    size_t matched = 0;
    for (auto _ : state)
        for (auto& g : world.scope.Event.Guests) {
            std::string err;
            matched += route.FRouting.ResolveTemplateId(g.get()).size();
            matched += route.EvaluateSendConditions(g.get(), err) ? 1 : 0;
        }
    benchmark::DoNotOptimize(matched);
}

// The yardstick: the same five field reads per guest, nothing else.
void BM_BareFieldLoop10000Guests(benchmark::State& state)
{
    World world(10000);
    size_t n = 0;
    for (auto _ : state)
        for (auto& g : world.scope.Event.Guests)
            for (const char* f : {"LANGUAGE", "CATEGORY", "EMAIL", "CONFIRMED", "LANGUAGE"})
                n += g->GetFieldValue(f).size();
    benchmark::DoNotOptimize(n);
}

} // namespace

// Three passes are fixed for the rendering, as one pass already covers 1,000 guests; the library
// chooses the number for the benchmarks without this setting.
BENCHMARK(BM_Render1000GuestsWithImages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Render1000GuestsTextOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QRCodePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Routing10000Guests100Rules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFieldLoop10000Guests)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
