// SMTP delivery over libcurl: STARTTLS required on 587, implicit TLS elsewhere, the
// server's chain and name checked, SASL only with an account, no protocol trace (it
// would show the AUTH exchange).

#include "online/mailsmtp.h"

#include "core/dataset.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/guests.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

namespace qv {

namespace {

constexpr long kConnectTimeoutMs = 30000;

// Header lines, addresses and the server name pass through here, since a line break inside one
// would start a new header or command; "a\r\nb" becomes "ab".
std::string NoLineBreaks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

// True when the text can stand in a header unencoded. The loop variable is unsigned so that a
// UTF-8 byte compares as 0x80 or more even where char is signed. An empty text passes.
bool PlainAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\t'))
            return false;
    return true;
}

std::string Base64(const std::string& bytes)
{
    static const char tab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += tab[v >> 18];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += tab[v & 63];
    }
    // One or two bytes are left over and padded to four characters: "Hi" is 0x48 0x69, so v is
    // 0x486900 and the digits 18, 6 and 36 give "SGk="; "H" alone gives "SA==".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += tab[v >> 18];
        out += tab[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? tab[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A line longer than SMTP allows (998 octets) cannot go as "8bit".
bool HasLongLine(const std::string& text)
{
    size_t run = 0;
    for (char c : text) {
        run = (c == '\n' || c == '\r') ? 0 : run + 1;
        if (run > 998)
            return true;
    }
    return false;
}


// Two random 32-bit numbers and the clock's tick count make the ID unique. The domain is what
// follows the sender's last "@"; if that is empty, not plain ASCII or would break the
// angle-bracket form, "localhost" stands in.
std::string MessageId(const std::string& from)
{
    std::random_device rd;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x%08x.%lld", rd(), rd(),
                  (long long)std::chrono::system_clock::now().time_since_epoch().count());
    const size_t at = from.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : from.substr(at + 1);
    if (domain.empty() || !PlainAscii(domain) || domain.find_first_of("<> ") != std::string::npos)
        domain = "localhost";
    return "<" + std::string(buf) + "@" + domain + ">";
}

// Frees a MIME tree on every way out of SendHtmlMail, exceptions included. Freeing the root also
// frees its parts and the subtrees handed to it.
struct TCurlMime {
    curl_mime* Mime = nullptr;
    ~TCurlMime()
    {
        if (Mime)
            curl_mime_free(Mime);
    }
};

// Owns a libcurl string list. curl_slist_append copies the line, so Add can take temporaries. List
// stays null until the first Add, which is how SendHtmlMail notices a mail without recipients.
struct TSlist {
    curl_slist* List = nullptr;
    ~TSlist() { curl_slist_free_all(List); }
    void Add(const std::string& line) { List = curl_slist_append(List, line.c_str()); }
};

// Every line break as CR LF. libcurl doubles a leading dot only after CR LF, and a
// receiver that splits lines at a bare LF would take LF "." CR LF as the end of the mail
// and run what follows (a guest's name, say) as commands of the session.
std::string CrLfLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // CR LF counts as one break, so its LF is skipped: "a\r\nb\nc" becomes "a\r\nb\r\nc".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Adds one text body to a multipart. curl_mime_data copies the bytes, so the local string may end
// before the transfer. An overlong line goes as quoted-printable, which folds it into short ones.
void TextPart(curl_mime* mime, const std::string& text, const char* type)
{
    const std::string lines = CrLfLines(text);
    curl_mimepart* p = curl_mime_addpart(mime);
    curl_mime_data(p, lines.data(), lines.size());
    curl_mime_type(p, type);
    curl_mime_encoder(p, HasLongLine(lines) ? "quoted-printable" : "8bit");
}

// What went wrong, in words the planner can act on; libcurl's own text goes to the
// debug log.
std::string FailureReason(CURLcode rc, const std::string& detail, const std::string& server, bool startTls)
{
    const std::string at = "the server at " + server;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "the server name in " + server + " is not known";
    case CURLE_COULDNT_CONNECT:
        return at + " cannot be reached";
    case CURLE_OPERATION_TIMEDOUT:
        return at + " did not answer in time";
    case CURLE_USE_SSL_FAILED:
        return at + " does not offer STARTTLS";
    case CURLE_SSL_CONNECT_ERROR:
        // The TLS library uses these phrases when the peer's bytes are not TLS records, as with a
        // plain-text greeting on a port taken for implicit TLS. Other handshake failures get the
        // general message below.
        if (detail.find("wrong version number") != std::string::npos ||
            detail.find("packet length too long") != std::string::npos ||
            detail.find("record layer failure") != std::string::npos)
            return at + (startTls ? " answered STARTTLS without TLS" : " does not speak TLS") +
                   " (is the port or the TLS setting wrong?)";
        return at + " could not agree on TLS (" + detail + ")";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "the certificate of " + at + " cannot be trusted (" + detail + ")";
    case CURLE_LOGIN_DENIED:
        return at + " refused the user name or password";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        // libcurl reports a refused SMTP command with the same codes as a broken connection, so
        // the command's name in the detail tells them apart: "RCPT failed: 550" is a refusal.
        if (detail.find("RCPT") != std::string::npos || detail.find("MAIL") != std::string::npos ||
            detail.find("DATA") != std::string::npos)
            return at + " refused the mail (" + detail + ")";
        return "the connection to " + at + " broke off (" + detail + ")";
    default:
        return at + ": " + detail;
    }
}

} // namespace

std::vector<std::string> SplitAddressList(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that the piece after the last comma is taken too; there comma becomes
    // list.size() and start passes the end. "a, ,b" yields "a" and "b", an empty list nothing.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string one = NoLineBreaks(std::string(TrimView(list.substr(start, comma - start))));
        if (!one.empty())
            out.push_back(one);
        start = comma + 1;
    }
    return out;
}

std::string EncodeHeaderText(const std::string& text)
{
    const std::string flat = NoLineBreaks(text);
    // Plain text goes as it is while it fits a line; longer, as encoded words on lines of
    // their own, since a line over 998 octets makes the server refuse the mail.
    if (PlainAscii(flat) && flat.size() <= 900)
        return flat;
    // Encoded words of at most 45 source bytes each, never splitting a UTF-8 sequence.
    std::string out;
    size_t i = 0;
    while (i < flat.size()) {
        // 45 bytes make 60 Base64 digits, 72 characters with the frame, within the 75 that RFC
        // 2047 allows. If the cut would fall on a continuation byte (10xxxxxx), end moves back to
        // the start of that character: with 44 ASCII letters before a two-byte "é", the first word
        // takes 44 bytes.
        size_t end = std::min(flat.size(), i + 45);
        while (end < flat.size() && end > i && (uint8_t(flat[end]) & 0xC0) == 0x80)
            --end;
        // Folds the header. A reader drops white space between neighbouring encoded words, so the
        // text joins up again.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(flat.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

TSSLEmail::TSSLEmail(const std::string& server, uint32_t port, const std::string& user, const std::string& password)
    : FedSMTPPort(port), FedSMTPServer(server), FedPassword(password), FedUserName(user)
{
}

// Sets up one libcurl handle: connection, TLS, account, envelope, headers, MIME tree, then the
// transfer. Locals are destroyed in reverse order, so the MIME tree and the lists are freed before
// the handle that refers to them.
void TSSLEmail::SendHtmlMail(const std::string& plain, const std::string& html, const std::vector<TImageRec*>& images)
{
    static std::once_flag once;
    // curl_global_init sets up state for the whole process, so it runs once, whichever thread
    // sends first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h)
        throw ESMTPError("SMTP: cannot create a connection");
    CURL* c = h.get();
    const std::string host = NoLineBreaks(std::string(TrimView(FedSMTPServer)));
    // These characters end or split the host part of a URL: what stands before an "@", for one,
    // would be read as a user name and the rest as the host.
    if (host.empty() || host.find_first_of("/@?#") != std::string::npos)
        throw ESMTPError("SMTP: the server name \"" + host + "\" is not valid");
    // By port, 465 gives implicit TLS and 587 STARTTLS; an explicit mode wins over the port. The
    // smtps scheme selects implicit TLS, smtp with CURLOPT_USE_SSL selects STARTTLS.
    const bool implicit = FTLSMode == stmImplicit || (FTLSMode == stmByPort && FedSMTPPort != 587);
    const bool tls = FedSSLConnection;
    const std::string scheme = tls && implicit ? "smtps://" : "smtp://";
    const std::string hostPart = host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
    const std::string url = scheme + hostPart + ":" + std::to_string(FedSMTPPort);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // A server that stops answering must not hold the program forever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With the limit above, less than 1 byte per second for 60 seconds ends the transfer with a
    // timeout error.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    if (tls) {
        // Never falls back to plain text when STARTTLS fails.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (FTLSNoVerify) {
            MailDebugLog("SMTP: the server certificate of " + host + " is not verified (SYS_SMTP_TLS_NOVERIFY)");
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
        } else {
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
            // 2 demands that the certificate names this host; VERIFYPEER alone would accept a
            // valid certificate issued for another server.
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!FCAFile.empty())
                curl_easy_setopt(c, CURLOPT_CAINFO, FCAFile.c_str());
        }
    }
    // SASL only with a whole account; libcurl offers no ANONYMOUS mechanism.
    if (!FedUserName.empty() && !FedPassword.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, FedUserName.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, FedPassword.c_str());
    }

    const std::string from = NoLineBreaks(std::string(TrimView(FedSenderEmail)));
    const std::string envelopeFrom = "<" + from + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    const auto to = SplitAddressList(FedToEmail);
    const auto cc = SplitAddressList(FedCCEmail);
    const auto bcc = SplitAddressList(FedBCCEmail);
    // The envelope names To, Cc and Bcc alike, while the headers below list To and Cc; that keeps
    // the Bcc addresses out of the message.
    TSlist rcpt;
    for (const auto* list : {&to, &cc, &bcc})
        for (const std::string& a : *list)
            rcpt.Add("<" + a + ">");
    if (!rcpt.List)
        throw ESMTPError("SMTP: the mail has no recipient");
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.List);

    auto join = [](const std::vector<std::string>& list) {
        std::string s;
        for (const std::string& a : list)
            s += (s.empty() ? "" : ", ") + a;
        return s;
    };
    TSlist headers;
    headers.Add("Date: " + MailDateHeader(std::time(nullptr)));
    headers.Add("From: " + from);
    if (!to.empty())
        headers.Add("To: " + join(to));
    if (!cc.empty())
        headers.Add("Cc: " + join(cc));
    headers.Add("Subject: " + EncodeHeaderText(FedSubject));
    headers.Add("Message-ID: " + MessageId(from));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.List);

    TCurlMime mime{curl_mime_init(c)};
    // alt has no owner until curl_mime_subparts hands it to the root, which then frees it. Plain
    // text comes before HTML because multipart/alternative runs from the simplest version to the
    // richest, and readers prefer the last they can show.
    curl_mime* alt = curl_mime_init(c);
    TextPart(alt, plain, "text/plain; charset=UTF-8");
    TextPart(alt, html, "text/html; charset=UTF-8");
    curl_mimepart* altPart = curl_mime_addpart(mime.Mime);
    curl_mime_subparts(altPart, alt);
    curl_mime_type(altPart, "multipart/alternative");
    // The 0 passed to curl_mime_headers leaves ownership here, so these lists must live until the
    // transfer is over.
    std::vector<std::unique_ptr<TSlist>> partHeaders;
    for (const TImageRec* img : images) {
        if (!img || !img->attach || !img->HasBytes())
            continue;
        curl_mimepart* p = curl_mime_addpart(mime.Mime);
        curl_mime_data(p, img->stream->data(), img->stream->size());
        curl_mime_type(p, "image/png");
        const std::string name = NoLineBreaks(img->imgname);
        curl_mime_filename(p, name.c_str());
        curl_mime_encoder(p, "base64");
        auto hl = std::make_unique<TSlist>();
        hl->Add("Content-ID: <" + name + ">");
        curl_mime_headers(p, hl->List, 0);
        partHeaders.push_back(std::move(hl));
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.Mime);

    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // The buffer holds the detail of this transfer; where libcurl left it empty, the general
        // text of the code is used.
        std::string detail = err[0] ? err : curl_easy_strerror(rc);
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
            detail.pop_back();
        const std::string server = hostPart + ":" + std::to_string(FedSMTPPort);
        MailDebugLog("SMTP " + server + ": " + detail);
        throw ESMTPError(FailureReason(rc, detail, server, tls && !implicit));
    }
}

// Renders first, then checks the configuration, then picks the recipients. Configuration trouble
// and a missing address come back as outcomes after a prompt; a failure in SendHtmlMail leaves as
// ESMTPError.
TMailSendOutcome TMailTemplate::SendSMTPMail(TQV_GuestBase* context)
{
    std::string html, plain, subject, barcode;
    std::vector<TImageRec*> images;
    Render(context, html, plain, subject, barcode, images);
    const TMailConfig& cfg = MailConfig();
    std::string errmsg;
    if (!cfg.CheckConfig(errmsg)) {
        MailPromptError("MAIL_CONFIG_ERROR", {errmsg});
        return {mssFailed, errmsg};
    }
    auto* guest = dynamic_cast<TQV_Guest*>(context);
    TSSLEmail mail(cfg.FSMTPServer, cfg.FSMTPPort, cfg.FSMTPUser, cfg.FSMTPPassword);
    mail.FedSenderEmail = cfg.FMailFromAddr;
    mail.FCAFile = cfg.FSMTPCAFile;
    mail.FTLSNoVerify = cfg.FSMTPTLSNoVerify;
    // A test receiver takes the place of the guest's address and of the Cc receivers; a configured
    // Bcc still applies. In normal use a configured Cc replaces CO_EMAIL, it is not added to it.
    if (!TrimView(cfg.FMailTestReceiver).empty()) {
        mail.FedToEmail = cfg.FMailTestReceiver;
    } else {
        mail.FedToEmail = std::string(TrimView(guest->GetFieldValue("EMAIL")));
        const std::string co(TrimView(guest->GetFieldValue("CO_EMAIL")));
        if (!co.empty())
            mail.FedCCEmail = co;
        if (!TrimView(cfg.FMailCcReceiver).empty())
            mail.FedCCEmail = cfg.FMailCcReceiver;
    }
    if (!TrimView(cfg.FMailBccReceiver).empty())
        mail.FedBCCEmail = cfg.FMailBccReceiver;
    mail.FedSubject = subject;
    // Split rather than tested for empty, so that commas and blanks alone count as no address.
    // SendHtmlMail's own check would be satisfied by a Cc or Bcc without any To.
    if (SplitAddressList(mail.FedToEmail).empty()) {
        const std::string name = guest->GetFieldValue("NAME");
        MailPromptError("MAIL_NOT_SENT_EMPTY_RECEIVER", {name});
        std::string text = GetUILText("PROMPT_TEXTS", "MAIL_NOT_SENT_EMPTY_RECEIVER",
                                      "No mail was sent to %s: the guest has no e-mail address.");
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name);
        return {mssSkipped, text};
    }
    mail.SendHtmlMail(plain, html, images);
    return {mssSent, {}};
}

// Moment 0 is weekday 4 and month 0, hence "Thu" and "Jan". The fixed "+0000" holds because
// gmtime_r fills tm in UTC.
std::string MailDateHeader(std::time_t when)
{
    // The mail standard's own names: strftime would write the user's language.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&when, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace qv
