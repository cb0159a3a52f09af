/*
 * Builds the JSON of one mail or one merge document step by step. The setters write into FObject
 * and return the object itself, so calls can be chained: a single-valued member is overwritten by
 * a later call, recipients and attachments are appended, and a variable keeps its first value.
 * BuildMessage logs a shortened copy and hands the JSON out, which leaves the message empty; a
 * send job then adds it to its request body.
 */
#include "online/mailmessages.h"

#include "online/mailhooks.h"

namespace qv {

namespace {

using json = nlohmann::ordered_json;

// An empty name is left out, so the object then holds only "Email".
json Address(const std::string& email, const std::string& name)
{
    json a = json::object();
    a["Email"] = email;
    if (!name.empty())
        a["Name"] = name;
    return a;
}

// Indexing creates a missing member as null, which is no array, so the first call for a name
// starts the list.
void Append(json& object, const char* member, json item)
{
    json& list = object[member];
    if (!list.is_array())
        list = json::array();
    list.push_back(std::move(item));
}

// The first value wins: adding "x" as "1" and then as "2" leaves "1". Callers must therefore add
// the value that takes precedence first.
void AddFirst(json& object, const char* member, const std::string& name, const std::string& value)
{
    json& vars = object[member];
    if (!vars.is_object())
        vars = json::object();
    if (!vars.contains(name))
        vars[name] = value;
}

// Pictures are logged by their size only: a mailing's log stays readable and small.
json ShortenedForLog(const json& value)
{
    // Recurses through objects and arrays and returns a copy, so the message itself keeps its
    // data. A 30000-byte picture has 40000 Base64 characters and is logged as "(40000 Base64
    // characters)".
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [k, v] : value.items())
            out[k] = k == "Base64Content" && v.is_string() ? json("(" + std::to_string(v.get_ref<const std::string&>().size()) + " Base64 characters)")
                                                          : ShortenedForLog(v);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const json& v : value)
            out.push_back(ShortenedForLog(v));
        return out;
    }
    return value;
}

json Handover(json& object)
{
    json out = std::move(object);
    // A moved-from JSON value is null. Resetting it to an empty object gives the message a defined
    // state: a second BuildMessage returns {}.
    object = json::object();
    MailDebugLog(ShortenedForLog(out).dump());
    return out;
}

} // namespace

TMailJetMessage& TMailJetMessage::From(const std::string& email, const std::string& name)
{
    FObject["From"] = Address(email, name);
    return *this;
}
TMailJetMessage& TMailJetMessage::Sender(const std::string& email, const std::string& name)
{
    FObject["Sender"] = Address(email, name);
    return *this;
}
TMailJetMessage& TMailJetMessage::_To(const std::string& email, const std::string& name)
{
    Append(FObject, "To", Address(email, name));
    return *this;
}
TMailJetMessage& TMailJetMessage::CC(const std::string& email, const std::string& name)
{
    Append(FObject, "Cc", Address(email, name));
    return *this;
}
TMailJetMessage& TMailJetMessage::Bcc(const std::string& email, const std::string& name)
{
    Append(FObject, "Bcc", Address(email, name));
    return *this;
}
TMailJetMessage& TMailJetMessage::ReplyTo(const std::string& email, const std::string& name)
{
    FObject["ReplyTo"] = Address(email, name);
    return *this;
}
TMailJetMessage& TMailJetMessage::Subject(const std::string& subjectline)
{
    FObject["Subject"] = subjectline;
    return *this;
}
TMailJetMessage& TMailJetMessage::TextPart(const std::string& textpart)
{
    // Empty text is left out rather than sent as an empty part, and does not clear a text set
    // earlier.
    if (!textpart.empty())
        FObject["TextPart"] = textpart;
    return *this;
}
TMailJetMessage& TMailJetMessage::HTMLPart(const std::string& htmlpart)
{
    // Unlike TextPart, written even when empty.
    FObject["HTMLPart"] = htmlpart;
    return *this;
}
TMailJetMessage& TMailJetMessage::TemplateID(int32_t templateid)
{
    // 0 stands for no template, and the member is then left out.
    if (templateid != 0)
        FObject["TemplateID"] = templateid;
    return *this;
}
TMailJetMessage& TMailJetMessage::QVDBTemplateID(const std::string& templateid)
{
    if (!templateid.empty())
        FObject["QVDBTemplateID"] = templateid;
    return *this;
}
TMailJetMessage& TMailJetMessage::TemplateLanguage(bool tmpllan)
{
    FObject["TemplateLanguage"] = tmpllan;
    return *this;
}
TMailJetMessage& TMailJetMessage::TemplateErrorReporting(const std::string& email, const std::string& name)
{
    FObject["TemplateErrorReporting"] = Address(email, name);
    return *this;
}
TMailJetMessage& TMailJetMessage::TemplateErrorDeliver(bool deliver)
{
    FObject["TemplateErrorDeliver"] = deliver;
    return *this;
}
TMailJetMessage& TMailJetMessage::AddAttachment(const std::string& filename, const std::string& contenttype,
                                                const std::string& base64content)
{
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    Append(FObject, "Attachments",
           json{{"Filename", filename}, {"ContentType", contenttype}, {"Base64Content", base64content}});
    return *this;
}
TMailJetMessage& TMailJetMessage::AddInlinedAttachment(const std::string& filename, const std::string& contenttype,
                                                       const std::string& base64content, const std::string& cid)
{
    // ContentID is the name by which the HTML refers to the picture, as in cid:logo.
    Append(FObject, "InlinedAttachments",
           json{{"Filename", filename},
                {"ContentType", contenttype},
                {"Base64Content", base64content},
                {"ContentID", cid}});
    return *this;
}
TMailJetMessage& TMailJetMessage::Priority(int32_t prio)
{
    FObject["Priority"] = prio;
    return *this;
}
TMailJetMessage& TMailJetMessage::AddVariable(const std::string& name, const std::string& value)
{
    AddFirst(FObject, "Variables", name, value);
    return *this;
}
TMailJetMessage& TMailJetMessage::ContextId(const std::string& contextid)
{
    if (!contextid.empty())
        FObject["ContextId"] = contextid;
    return *this;
}
nlohmann::ordered_json TMailJetMessage::BuildMessage() { return Handover(FObject); }

TDocxMergeMessage& TDocxMergeMessage::TemplateID(const std::string& templateid)
{
    // Spelled "TemplateId" here and "TemplateID" in the mail message; the value is text and is
    // written even when empty.
    FObject["TemplateId"] = templateid;
    return *this;
}
TDocxMergeMessage& TDocxMergeMessage::FileName(const std::string& filename)
{
    // Only the requested name; the file is saved under the "filename" of the service's answer,
    // passed through MergeOutputName.
    FObject["OutputName"] = filename;
    return *this;
}
TDocxMergeMessage& TDocxMergeMessage::AddImage(const std::string& filename, const std::string& contenttype,
                                               const std::string& base64content, const std::string& imageId)
{
    // The data member is named "Base64Content" as in the mail attachments, which is what lets
    // ShortenedForLog replace it.
    Append(FObject, "Images",
           json{{"Filename", filename},
                {"ContentType", contenttype},
                {"Base64Content", base64content},
                {"ContentID", imageId}});
    return *this;
}
TDocxMergeMessage& TDocxMergeMessage::AddVariable(const std::string& name, const std::string& value)
{
    AddFirst(FObject, "Variables", name, value);
    return *this;
}
nlohmann::ordered_json TDocxMergeMessage::BuildMessage() { return Handover(FObject); }

} // namespace qv
