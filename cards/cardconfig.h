#pragma once
// The program's card lists: scanned from the shipped and the user's card files and
// an event container, written back to the user's card file and to a container, and
// their names published for the selection fields.

#include "cards/cardobjs.h"

#include <functional>
#include <memory>
#include <string>

namespace qv {

class TCardConfig {
public:
    TCardConfig();
    ~TCardConfig();

    std::unique_ptr<TQV_CardFormats> FCardFormats;
    std::unique_ptr<TQV_CardLayouts> FCardLayouts;
    // Shown to the user when a file cannot be written.
    std::function<void(const std::string&)> OnError;

    // Reads every ".qvc" file of programFolder as built-in cards, then (unless the
    // online service is configured) every ".qvc" of userFolder as user-defined cards,
    // then the container's card text when given.
    void ScanForCards(const std::string& programFolder, const std::string& userFolder, bool serviceConfigured,
                      const std::string* containerCardText);
    void ReadContainerCards(const std::string& containerCardText);
    // Writes the file through a replacement; the old file becomes ".qvc.bak" only
    // after success. A failure keeps the old file, is shown and answers false.
    bool SaveCardConfig(const std::string& fileName, bool userdef);
    // The document as text (UTF-8, as the container keeps it).
    std::string SaveCardConfigStream(bool userdef) const;
    std::string AvailableCardFormats() const;
    std::string AvailableCardLayouts() const;
    TQV_CardFormat* GetDefaultCardFormat() const;

private:
    void ReadFile(const std::string& path, bool userdef);
    // Items of a user file that was not read this run, kept before it is replaced.
    void KeepUnreadItems(const std::string& fileName);
    std::string FUserFolderRead;
};

// The one instance of the program (created on first use).
TCardConfig& ProgramCards();
// Merges the user's cards with the online service's (nothing unless it is online):
// user cards the service lacks by name are sent, and the service's cards join the lists.
void SyncCardConfigWithService(TCardConfig& cards);
// Hands the card calls to the shell's slots (qvdesk calls it before the main window).
void RegisterCardSeams();

} // namespace qv
