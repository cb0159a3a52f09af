#pragma once
// The template manager's own requests to the template service: uploads, metadata,
// placeholder mappings, image settings and images, deletion and content. Each request
// runs on its own libcurl handle with the address and account of the service it goes
// to (the mail API, or the DOCX API for a DOCX template's delete and content).

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qv {

struct TTemplateApiAnswer {
    long Status = 0;         // 0: no request made or no answer (Error says why)
    std::string Body;
    std::string StatusText;  // "Not Found" of "HTTP/1.1 404 Not Found"
    std::string Error;
    // The service counts a request done only with status 200.
    bool Ok() const { return Status == 200; }
};

// One field of a multipart form: a text, or a file read from FilePath.
struct TTemplateFormPart {
    std::string Name;
    std::string Value;
    std::string FilePath;
    std::string MimeType;
    bool IsFile() const { return !FilePath.empty(); }
};

// A template id goes into paths: only letters, digits, "-", "_" and "." (not "." or
// ".." alone); anything else is refused before a request.
bool IsSafeTemplateId(const std::string& id);
// Whether the template type names the DOCX API ("docx" without regard to case).
bool IsDocxTemplateType(const std::string& type);
// HTML of a preview made inert: a content policy that lets no script run and nothing
// load from elsewhere (pictures only as data addresses).
std::string InertPreviewHtml(const std::string& html);

namespace TemplateAPI {

TTemplateApiAnswer UploadDocxTemplate(const std::string& docxFile, const std::string& id, const std::string& displayName);
TTemplateApiAnswer UploadMailTemplate(const std::string& id, const std::string& displayName,
                                      const std::string& htmlFile, const std::string& txtFile);
TTemplateApiAnswer UpdateTemplateMetadata(const std::string& id, const std::string& displayName,
                                          const std::string& subject, const std::string& description);
TTemplateApiAnswer SavePlaceholderMappings(const std::string& id,
                                           const std::vector<std::pair<std::string, std::string>>& mappings);
TTemplateApiAnswer SaveImageConfig(const std::string& id, const nlohmann::ordered_json& config);
TTemplateApiAnswer UploadTemplateImage(const std::string& id, const std::string& imageFile,
                                       const std::string& placeholder);
TTemplateApiAnswer DeleteTemplate(const std::string& id, const std::string& type);
// The content on success; empty otherwise.
std::string GetTemplateContent(const std::string& id, const std::string& type);
TTemplateApiAnswer SaveTemplateContent(const std::string& id, const std::string& type, const std::string& content,
                                       const std::string& subject);

} // namespace TemplateAPI

} // namespace qv
