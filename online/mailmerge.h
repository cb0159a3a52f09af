#pragma once
// Letters merged by the document-merge web service: one request per guest, the merged
// files fetched from the service itself, saved below the output folder, converted and
// printed as the settings say.

#include "online/mailmodule.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace qv {

class TDocxMergeMessage;

class TDocxMergeJob {
public:
    virtual ~TDocxMergeJob() = default;
    void AddMessage(std::unique_ptr<TDocxMergeMessage> message);
    // The merge request's HTTP status, 0 without an answer; Error() says what failed,
    // empty when every document was saved (and converted and printed as asked).
    // Raises EMailInvalidType for "documents" of the wrong shape.
    virtual long Execute();
    const std::string& Error() const { return FError; }
    const nlohmann::ordered_json& Body() const { return FBody; }

private:
    void Fail(const std::string& reason);
    void HandleDocument(const std::string& url, const std::string& fileName);
    nlohmann::ordered_json FBody = nlohmann::ordered_json::object();
    std::string FError;
};

// The name a returned file is saved under: its last path element, without characters
// a path cannot hold; empty when nothing usable is left.
std::string MergeOutputName(const std::string& fileName);
// True when the download address may be fetched with the service's credentials: a
// path below the base address, or https on the base address's host and port.
bool IsSameOriginDownload(const std::string& baseURL, const std::string& url);

// The letter for one guest when tmpl is a merge template; false with error when it
// was not made.
bool MergeDocxLetter(TQV_Guest* guest, TMailTemplate* tmpl, std::string& error);

} // namespace qv
