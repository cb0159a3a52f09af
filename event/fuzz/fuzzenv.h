#pragma once
// What the event readers' fuzz targets share: the registrations and hosts a reader needs
// (the tests' own, so the fuzzers read as the tests do), the source's data folder, a
// scratch folder for readers that only take a file, and an open event with a guest that a
// refused input must leave alone.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "eventxmlfixture.h"

namespace qv::fuzz {

// The shipped definitions (pictures, maps, templates) come from the source tree.
inline void UseSourceData()
{
    setenv("QV_DATA_DIR", QV_FUZZ_DATA_DIR, 0);
}

// One folder per process in the run's working folder (the fuzz scripts give each run its
// own), so parallel jobs never share files and a run that aborts leaves nothing in /tmp.
inline const std::filesystem::path& Scratch()
{
    // Never destroyed: the exit handler that removes the folder runs after static
    // destructors registered later than it.
    static const std::filesystem::path* dir = [] {
        std::string templ = (std::filesystem::current_path() / "qvfuzz-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        auto* path = new std::filesystem::path(templ);
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(Scratch(), ec); });
        return path;
    }();
    return *dir;
}

inline std::string WriteScratch(const std::string& name, std::string_view bytes)
{
    const std::filesystem::path p = Scratch() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
}

// Made once and kept: the readers register into it and outlive every input.
inline testing::EventXmlEnvironment& Environment()
{
    static auto* env = [] {
        UseSourceData();
        return new testing::EventXmlEnvironment;
    }();
    return *env;
}

// An event open in the host while this lives, holding one guest with the surname "Kept".
class EventWithKeptGuest {
public:
    EventWithKeptGuest()
        : event(std::make_unique<TQV_Event>())
    {
        Environment().host.SetOpenEvent(event.get());
        kept = event->AddNewGuest();
        kept->GetDataset()->SetField("SURNAME", "Kept");
    }
    ~EventWithKeptGuest() { Environment().host.FEvent = nullptr; }
    EventWithKeptGuest(const EventWithKeptGuest&) = delete;
    EventWithKeptGuest& operator=(const EventWithKeptGuest&) = delete;

    // For after a refused input: anything but the one kept guest is a finding.
    void CheckGuestsKept(const char* what) const
    {
        const TGuestList& guests = event->GetGuestList();
        if (guests.GetCount() != 1 || guests.GetGuest(0)->GetDataset()->GetField("SURNAME") != "Kept") {
            std::fprintf(stderr, "fuzz check failed: a refused %s changed the guests\n", what);
            std::abort();
        }
    }

    std::unique_ptr<TQV_Event> event;
    TQV_Guest* kept = nullptr;
};

// The importer's records become new guests of the event, as the import dialog adds them.
inline bool AddRecordsAsGuests(TQV_Event& e, std::vector<std::unique_ptr<TGenericDataSet>>& records)
{
    for (auto& r : records) {
        auto g = std::make_unique<TQV_Guest>(&e, std::make_unique<TGenericDataSet>());
        g->GetDataset()->Assign(r.get());
        e.GetGuestList().AddGuest(std::move(g));
    }
    return true;
}

} // namespace qv::fuzz
