/*
 * Loads the mail and document settings and judges whether they are complete. Each UpdateConfig
 * copies fields of the host's system data set into plain members, while passwords come through the
 * ReadSecret hook. CheckConfig then looks only at those members and collects readable complaints.
 * One shared instance of each class is created on first access, which also loads it, so later
 * changes to the data set show only after another UpdateConfig or after FreeMailConfigs.
 */
#include "online/mailconfig.h"

#include "core/dataset.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/eventhost.h"
#include "online/mailhooks.h"

#include <charconv>
#include <memory>

namespace qv {

namespace {

// Null when no host is registered. The readers below accept a null data set and fall back to their
// defaults, so the settings can be created before a host exists.
const TGenericDataSet* HostSystemData()
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetSystemData() : nullptr;
}

std::string Field(const TGenericDataSet* ds, const char* name, const std::string& def = {})
{
    return ds ? ds->GetField(name, def) : def;
}

// With no hook installed the password is simply empty.
std::string Secret(const char* name)
{
    return MailHooks().ReadSecret ? MailHooks().ReadSecret(name) : std::string();
}

// 587 for a missing field or a text that is no number; a number outside the port range
// is kept as 0 (no port), so that the check refuses it.
uint32_t PortField(const TGenericDataSet* ds)
{
    // Surrounding blanks are ignored: " 465 " gives 465, "25x" gives 587, "70000" gives 0.
    bool found = false;
    std::string text = ds ? ds->GetField("SYS_SMTP_PORT", found) : std::string();
    if (!found)
        return 587;
    std::string_view t = TrimView(text);
    long long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Tested before the syntax check, because a number too long for long long also sets ec and
    // would otherwise be taken for text and get 587.
    if (ec == std::errc::result_out_of_range)
        return 0;
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return 587;
    return value >= 1 && value <= 65535 ? uint32_t(value) : 0;
}

void Complain(std::string& errmsg, const char* key, const char* text)
{
    errmsg += GetUILText("PROMPT_TEXTS", key, text) + "\r\n";
}

bool Blank(const std::string& s) { return TrimView(s).empty(); }

// The holder is a static inside a function, so it is built on first call and does not depend on
// the initialisation order of other files.
std::unique_ptr<TMailConfig>& MailInstance()
{
    static std::unique_ptr<TMailConfig> instance;
    return instance;
}
std::unique_ptr<TDocxConfig>& DocxInstance()
{
    static std::unique_ptr<TDocxConfig> instance;
    return instance;
}

} // namespace

void TMailConfig::UpdateConfig() { UpdateConfig(HostSystemData()); }

void TMailConfig::UpdateConfig(const TGenericDataSet* ds)
{
    FSMTPServer = Field(ds, "SYS_SMTP_SERVER");
    FSMTPPort = PortField(ds);
    FSMTPUser = Field(ds, "SYS_SMTP_USERNAME");
    FSMTPPassword = Secret("SYS_SMTP_PASSWORD");
    // Trimmed because the text is used as a file path, where a stray blank would name a different
    // file.
    FSMTPCAFile = std::string(TrimView(Field(ds, "SYS_SMTP_CAFILE")));
    // Only "1" switches verification off; a missing field or another text leaves it on.
    FSMTPTLSNoVerify = TrimView(Field(ds, "SYS_SMTP_TLS_NOVERIFY")) == "1";
    FMailFromAddr = Field(ds, "SYS_MAIL_FROM_ADDR");
    FMailFromName = Field(ds, "SYS_MAIL_FROM_NAME");
    FMailReplyToAddr = Field(ds, "SYS_MAIL_REPLYTO");
    FMailTestReceiver = Field(ds, "SYS_MAIL_TESTRECEIVER");
    FMailCcReceiver = Field(ds, "SYS_MAIL_CCRECEIVER");
    FMailBccReceiver = Field(ds, "SYS_MAIL_BCCRECEIVER");
    FAPIBaseURL = Field(ds, "SYS_MAILAPI_BASEURL");
    FAPIUser = Field(ds, "SYS_MAILAPI_USERNAME");
    FAPIPassword = Secret("SYS_MAILAPI_PASSWORD");
    FAPICAFile = std::string(TrimView(Field(ds, "SYS_MAILAPI_CAFILE")));
    FAPITLSNoVerify = TrimView(Field(ds, "SYS_MAILAPI_TLS_NOVERIFY")) == "1";
}

bool TMailConfig::CheckConfig(std::string& errmsg) const
{
    errmsg.clear();
    bool ok = true;
    // Records the complaint and makes the result false. Checking goes on afterwards, so the user
    // sees all the gaps at once.
    auto fail = [&](const char* key, const char* text) {
        Complain(errmsg, key, text);
        ok = false;
    };
    if (Blank(FSMTPServer))
        fail("SMTP_SERVER_NOT_CONFIGURED", "The SMTP server is not configured");
    // 0 is what PortField returns for a number out of range. The upper bound matters because the
    // member is public and can be set without PortField.
    if (FSMTPPort == 0 || FSMTPPort > 65535)
        fail("SMTP_PORT_NOT_CONFIGURED", "The SMTP port is not configured");
    if (Blank(FSMTPUser))
        fail("SMTP_USER_NOT_CONFIGURED", "The SMTP username is not configured");
    if (Blank(FMailFromAddr))
        fail("MAIL_FROM_ADDR_NOT_CONFIGURED", "The sender address is not configured");
    if (Blank(FMailFromName))
        fail("MAIL_FROM_NAME_NOT_CONFIGURED", "The sender name is not configured");
    // Calls Complain directly rather than fail: a missing Reply-To address is reported but does
    // not make the configuration unusable. A caller must therefore go by the result, not by
    // whether errmsg is empty.
    if (Blank(FMailReplyToAddr))
        Complain(errmsg, "MAIL_REPLY_TO_NOT_CONFIGURED", "The Reply-To address is not configured.");
    return ok;
}

void TDocxConfig::UpdateConfig() { UpdateConfig(HostSystemData()); }

void TDocxConfig::UpdateConfig(const TGenericDataSet* ds)
{
    bool found = false;
    FOutputPath = ds ? ds->GetField("SYS_DOCX_OUTPUTPATH", found) : std::string();
    // The user data folder replaces only a missing field. A field that is present but blank is
    // kept, and CheckConfig then refuses it.
    if (!found)
        FOutputPath = GetUserDataFolder("");
    // The three output ways are on unless the data set says otherwise. The text is compared
    // untrimmed here, so " 1" counts as off.
    FSaveAsPDF = Field(ds, "SYS_DOCX_SAVEASPDF", "1") == "1";
    FSaveAsDocx = Field(ds, "SYS_DOCX_SAVEASDOCX", "1") == "1";
    FSendToPrinter = Field(ds, "SYS_DOCX_PRINTER", "1") == "1";
    FAPIBaseURL = Field(ds, "SYS_DOCXAPI_BASEURL");
    FAPIUser = Field(ds, "SYS_DOCXAPI_USERNAME");
    FAPIPassword = Secret("SYS_DOCXAPI_PASSWORD");
}

bool TDocxConfig::CheckConfig(std::string& errmsg) const
{
    errmsg.clear();
    bool ok = true;
    // Only the service URL and the output path are required; an empty user or password passes.
    if (Blank(FAPIBaseURL)) {
        Complain(errmsg, "DOCX_API_URL_NOT_CONFIGURED", "The DocxMerge API URL is not configured");
        ok = false;
    }
    if (Blank(FOutputPath)) {
        Complain(errmsg, "DOCX_OUTPUTPATH_NOT_CONFIGURED", "The document output path is not configured");
        ok = false;
    }
    return ok;
}

TMailConfig& MailConfig()
{
    // The constructor runs UpdateConfig, so the instance is already filled when it is first handed
    // out.
    if (!MailInstance())
        MailInstance() = std::make_unique<TMailConfig>();
    return *MailInstance();
}

TDocxConfig& DocxConfig()
{
    if (!DocxInstance())
        DocxInstance() = std::make_unique<TDocxConfig>();
    return *DocxInstance();
}

void FreeMailConfigs()
{
    // References obtained earlier from MailConfig or DocxConfig dangle after this, so callers
    // should fetch them anew instead of keeping them.
    MailInstance().reset();
    DocxInstance().reset();
}

} // namespace qv
