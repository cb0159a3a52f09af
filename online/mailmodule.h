#pragma once
// Mail templates: the template object and its images, the one name table filled from
// "mailtemplates.xml" and the template service, routing and send conditions, and the
// renderings of a template for one guest.

#include "online/mailconfig.h"
#include "platform/mustache.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class TQV_GuestBase;
class TQV_Guest;
class TMailJetMessage;
class TDocxMergeMessage;

// How one item of a mailing ended.
enum TMailSendStatus { mssNotSent = 0, mssSent = 1, mssFailed = 2, mssQueued = 3, mssSkipped = 4 };
struct TMailSendOutcome {
    TMailSendStatus Status = mssSent;
    std::string Error;
};

enum TMailChannel { mcSMTP = 0, mcMailJet = 1, mcQVDBMailJet = 2, mcDocxMerge = 3 };
enum TTemplateImageType { titPNG = 0, titBarcode = 1 };

// A context that is no guest, or a service answer of the wrong shape.
class EMailInvalidType : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A picture that cannot be read.
class EMailFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A template or barcode text that cannot be rendered for a guest.
class EMailRenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TImageRec {
public:
    TImageRec(std::string name, std::string fileName, const std::string& barcode, bool attach);
    // PNG bytes; none until first rendered or loaded.
    std::unique_ptr<std::string> stream;
    std::string imgname;
    std::string filename;
    TTemplateImageType typ = titPNG;
    bool attach = false;

    bool HasBytes() const { return stream && !stream->empty(); }
    // MIME Base64 (76-character lines joined by CR LF); filename when there are no bytes.
    std::string GetAsBase64() const;
    std::string GetAsBase64Data() const;
};

// MIME Base64: lines of 76 characters separated by CR LF.
std::string MimeBase64(const std::string& bytes);
// Removes < > : " / \ | ? * ; & and the characters 0 and 1.
std::string SanitizeFileName(const std::string& text);
// The QR code of text (UTF-8) as a 305 x 305 PNG, black on white with a 20-pixel quiet
// zone; throws EMailRenderError when the text does not fit.
std::string MakeQRCodeImage(const std::string& text);

// ---- routing and send conditions ----
enum TSendConditionOperator { scoEquals = 0, scoNotEquals, scoIn, scoNotIn, scoNotEmpty, scoEmpty };

struct TSendCondition {
    std::string Field;
    TSendConditionOperator Operator = scoEquals;
    std::vector<std::string> Values;
    std::string ErrorMessage;
};

struct TSendConditions {
    std::string Mode = "all";
    std::vector<TSendCondition> Conditions;
    bool IsEmpty() const { return Conditions.empty(); }
};
// The "sendConditions" object of a template description.
TSendConditions SendConditionsFromJSON(const nlohmann::ordered_json& json);

struct TTemplateRoutingRule {
    std::vector<std::string> FieldValues;
    std::string TargetTemplateId;
};

struct TTemplateRouting {
    std::vector<std::string> Fields;
    std::vector<TTemplateRoutingRule> Rules;
    std::string DefaultTemplateId;
    bool IsEmpty() const { return Fields.empty() && Rules.empty() && DefaultTemplateId.empty(); }
    // The target of the first rule matching the guest's field values, else the default;
    // empty for an empty routing or a context that is no guest.
    std::string ResolveTemplateId(const TQV_GuestBase* context) const;
};

// ---- online template descriptions ----
enum TTemplateOutputType { totAll = 0, totMail = 1, totDocx = 2 };
enum TAPIImageType { aitImage = 0, aitBarcode = 1 };
enum TAPIImageSource { aisUpload = 0, aisBackend = 1, aisGenerated = 2 };

struct TAPIImageInfo {
    std::string PlaceholderName;
    std::string Fieldname;
    TAPIImageType ImageType = aitImage;
    TAPIImageSource Source = aisUpload;
    std::string BarcodeType;
    std::string BarcodeData;
    std::string BackendPath;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Margin = 0;
};

struct TAPITemplateInfo {
    std::string Id;
    std::string DisplayName;
    std::string TemplateType;
    int64_t Size = 0;
    int64_t LastModified = 0;
    bool IsBinary = false;
    std::string Subject;
    std::vector<std::string> Placeholders;
    // "placeholder=field" lines; none unless the description maps its placeholders.
    std::unique_ptr<std::vector<std::string>> PlaceholderMappings;
    std::vector<TAPIImageInfo> ImagePlaceholders;
    std::string Description;
    std::vector<std::string> ToFields;
    std::string ToNameField;
    std::vector<std::string> CcFields;
    std::vector<std::string> BccFields;
    std::vector<std::string> CcFixed;
    std::vector<std::string> BccFixed;
    TSendConditions SendConditions;

    void FromJSON(const nlohmann::ordered_json& json);
    void Clear();
    TTemplateOutputType GetOutputType() const;
    bool MatchesOutputType(TTemplateOutputType filter) const;
    bool IsRoutingTemplate() const;
};

// ---- the template ----
class TMailTemplate {
public:
    TMailTemplate();
    ~TMailTemplate();
    TMailTemplate(const TMailTemplate&) = delete;
    TMailTemplate& operator=(const TMailTemplate&) = delete;

    // -- the name table (class-level) --
    // Fills the table on first use from the template file and the service; raises
    // EMailFileError when the file cannot be read (later calls do not retry).
    static TMailTemplate* GetTemplate(const std::string& name);
    // Stores the template under name; one stored before under that name is freed.
    static void Addtemplate(const std::string& name, std::unique_ptr<TMailTemplate> tmpl);
    static void ReloadTemplates();
    static void LoadTemplatesFromFile(const std::string& path);
    static void FreeAll();
    static void Reloadconfig();
    // The table's names in no particular order; empty while there is no table.
    static std::vector<std::string> TemplateNames();
    // The line and column of the template file's first XML error, empty when none.
    static const std::string& LastFileError();
    static std::string GetDefaultMailTemplateID(const TQV_GuestBase* context);

    // -- routing and conditions --
    static TTemplateRouting ParseTemplateRouting(const std::string& content);
    static TMailTemplate* ResolveTemplateForGuest(const std::string& templateId, const TQV_GuestBase* guest);
    bool IsRoutingTemplate() const { return !FRouting.IsEmpty(); }
    bool EvaluateSendConditions(const TQV_GuestBase* guest, std::string& errmsg) const;

    // -- building --
    void SetTemplates(const std::string& html, const std::string& plain, const std::string& subject,
                      const std::string& barcodeData);
    void AddMapping(const std::string& target, const std::string& contextName);
    void AddImage(const std::string& name, const std::string& fileName, const std::string& barcode, bool attach);

    // -- rendering --
    void Render(TQV_GuestBase* context, std::string& html, std::string& plain, std::string& subject,
                std::string& barcodeData, std::vector<TImageRec*>& images);
    std::unique_ptr<TMailJetMessage> RenderMailJetMessage(TQV_GuestBase* context);
    std::unique_ptr<TMailJetMessage> RenderQVDBMailjetMessage(TQV_GuestBase* context, bool preview);
    std::unique_ptr<TDocxMergeMessage> RenderDocxMergeMessage(TQV_GuestBase* context);
    // Renders and delivers the mail over SMTP. Incomplete settings (mssFailed) and a
    // guest without address (mssSkipped) are shown to the user and returned; delivery
    // failures raise ESMTPError.
    TMailSendOutcome SendSMTPMail(TQV_GuestBase* context);
    // Merges, saves, converts and prints the guest's letter; mssFailed with the reason
    // when any step fails.
    TMailSendOutcome MergeDocx(TQV_GuestBase* context);
    void ShowMail(TQV_GuestBase* context);
    void PrintMail(TQV_GuestBase* context);

    // -- online templates (class-level requests) --
    static std::vector<TAPITemplateInfo> FetchAPITemplates(TTemplateOutputType filter);
    static std::vector<TAPITemplateInfo> FetchMailAndDocxTemplates();
    static std::vector<TAPITemplateInfo> GetAPITemplatesForMail() { return FetchAPITemplates(totMail); }
    static std::vector<TAPITemplateInfo> GetAPITemplatesForDocx() { return FetchAPITemplates(totDocx); }
    static std::vector<TAPITemplateInfo> GetAllAPITemplates() { return FetchAPITemplates(totAll); }
    static std::vector<std::string> FetchTemplatePlaceholders(const std::string& id, const std::string& type);
    static std::string FetchTemplateContent(const std::string& id, const std::string& type);
    static TAPITemplateInfo GetTemplateInfoById(const std::string& idAndType);
    static std::unique_ptr<TMailTemplate> GetTemplateById(const std::string& idAndType);
    static std::unique_ptr<TMailTemplate> CreateTemplateFromAPIInfo(const TAPITemplateInfo& info);
    static std::vector<std::unique_ptr<TMailTemplate>> CreateTemplatesFromAPI(TTemplateOutputType filter);
    static void LoadTemplatesFromAPI(TTemplateOutputType filter);
    static std::vector<std::string> GetTemplateOptionList(TTemplateOutputType filter);
    static std::vector<std::string> GetMailTemplateOptionList() { return GetTemplateOptionList(totMail); }
    static std::vector<std::string> GetDocxTemplateOptionList() { return GetTemplateOptionList(totDocx); }
    static std::string PreviewTemplateFromAPI(const std::string& id, const nlohmann::ordered_json* variables);
    std::string GetPreviewHtmlFromAPI(TQV_GuestBase* context);
    void PreviewMailFromAPI(TQV_GuestBase* context);
    void UploadDocxTemplate(const std::string& filePath);

    // -- fields --
    TMailChannel EChannel() const { return FChannel; }
    void SetEChannel(TMailChannel c) { FChannel = c; }

    TMailChannel FChannel = mcSMTP;
    std::unique_ptr<TMustacheTemplate> FHTMLTemplate;
    std::unique_ptr<TMustacheTemplate> FPlainTemplate;
    std::unique_ptr<TMustacheTemplate> FSubjectTemplate;
    std::unique_ptr<TMustacheTemplate> FBarcodeDataTemplate;
    std::vector<std::unique_ptr<TImageRec>> FTemplateImages;
    std::string FSubject;
    std::unique_ptr<std::vector<std::string>> FMappedValues;
    uint32_t FTemplateID = 0;
    std::string FTemplateName;
    bool FTemplatelanguage = false;
    bool FAddContextVars = false;
    std::vector<std::string> FToFields;
    std::string FToNameField;
    std::vector<std::string> FCcFields;
    std::vector<std::string> FBccFields;
    std::vector<std::string> FCcFixed;
    std::vector<std::string> FBccFixed;
    TSendConditions FSendConditions;
    TTemplateRouting FRouting;
    // The texts the reader handed to SetTemplates (the parsed forms keep them too).
    std::string FSourceError;  // set when a text failed to parse: rendering refuses

private:
    // The rendering context of a guest; fills the entries in the order each rendering
    // adds them (see mailrender.cpp).
    enum class TRendering { Render, MailJet, QVDBMailJet, DocxMerge };
    TMustacheContext BuildContext(TQV_Guest& guest, TRendering kind);
    void PrepareImages(TMustacheContext& context);
    std::string RenderText(const std::unique_ptr<TMustacheTemplate>& tmpl, const TMustacheContext& context) const;
    void AddVariables(const TMustacheContext& context, const std::function<void(const std::string&, const std::string&)>& add) const;
};

} // namespace qv
