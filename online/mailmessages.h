#pragma once
// Builders of the requests to the mail web service (one message in the shape of a
// Mailjet Send API 3.1 message) and to the document-merge service (one document).
// Members keep the order of the calls; a JSON object never holds a member twice: a
// single-valued member set again is replaced in place, a variable added again keeps
// its first value, as context look-ups do.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qv {

class TMailJetMessage {
public:
    TMailJetMessage& From(const std::string& email, const std::string& name);
    TMailJetMessage& Sender(const std::string& email, const std::string& name);
    TMailJetMessage& _To(const std::string& email, const std::string& name);
    TMailJetMessage& CC(const std::string& email, const std::string& name);
    TMailJetMessage& Bcc(const std::string& email, const std::string& name);
    TMailJetMessage& ReplyTo(const std::string& email, const std::string& name);
    TMailJetMessage& Subject(const std::string& subjectline);
    TMailJetMessage& TextPart(const std::string& textpart);
    TMailJetMessage& HTMLPart(const std::string& htmlpart);
    TMailJetMessage& TemplateID(int32_t templateid);
    TMailJetMessage& QVDBTemplateID(const std::string& templateid);
    TMailJetMessage& TemplateLanguage(bool tmpllan);
    TMailJetMessage& TemplateErrorReporting(const std::string& email, const std::string& name);
    TMailJetMessage& TemplateErrorDeliver(bool deliver);
    TMailJetMessage& AddAttachment(const std::string& filename, const std::string& contenttype,
                                   const std::string& base64content);
    TMailJetMessage& AddInlinedAttachment(const std::string& filename, const std::string& contenttype,
                                          const std::string& base64content, const std::string& cid);
    TMailJetMessage& Priority(int32_t prio);
    TMailJetMessage& AddVariable(const std::string& name, const std::string& value);
    TMailJetMessage& ContextId(const std::string& contextid);

    // Hands the JSON object over (logged first); the message is empty afterwards.
    nlohmann::ordered_json BuildMessage();
    const nlohmann::ordered_json& Json() const { return FObject; }

private:
    nlohmann::ordered_json FObject = nlohmann::ordered_json::object();
};

class TDocxMergeMessage {
public:
    TDocxMergeMessage& TemplateID(const std::string& templateid);
    TDocxMergeMessage& FileName(const std::string& filename);
    TDocxMergeMessage& AddImage(const std::string& filename, const std::string& contenttype,
                                const std::string& base64content, const std::string& imageId);
    TDocxMergeMessage& AddVariable(const std::string& name, const std::string& value);

    nlohmann::ordered_json BuildMessage();
    const nlohmann::ordered_json& Json() const { return FObject; }

private:
    nlohmann::ordered_json FObject = nlohmann::ordered_json::object();
};

} // namespace qv
