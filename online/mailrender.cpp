// Rendering a template for one guest: the Mustache context from the guest, seat, table
// and event; the template's pictures and per-guest QR codes; the texts of an SMTP mail,
// a message for the mail web service or a document for the merge service.

#include "online/mailmodule.h"

#include "core/dataset.h"
#include "core/odata.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/seats.h"
#include "model/tables.h"
#include "online/mailhooks.h"
#include "online/mailmessages.h"

#include <png.h>
#include <unicode/smpdtfmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <zint.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

// Field names are identifiers: folded alike in every user's locale (a Turkish "I" too).
std::string LowerFieldName(const std::string& s)
{
    // The root locale makes "TICKET_ID" into "ticket_id" everywhere. Under Turkish rules "I" would
    // become a dotless letter, and a template tag would no longer find its entry.
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Returns empty text when the user's date pattern cannot be used, so a rendering goes on without
// the date instead of failing.
std::string ShortDateText(TDateTime value)
{
    UErrorCode err = U_ZERO_ERROR;
    icu::SimpleDateFormat df(icu::UnicodeString::fromUTF8(UserFormatSettings().ShortDateFormat), err);
    if (U_FAILURE(err))
        return {};
    // The stored value is a local date and time: format it without a zone shift.
    df.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString out;
    // ICU counts milliseconds from 1 January 1970, which is day 25569 of the TDateTime count. A
    // value of 25570.5 becomes 1.5 days or 129600000 ms, noon on 2 January 1970. The UTC zone set
    // above keeps that clock time unchanged.
    df.format((value - 25569.0) * 86400000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

TQV_Guest& AsGuest(TQV_GuestBase* context)
{
    // The cast also yields null for a null context, so both a missing guest and another kind of
    // guest object end in the exception, and callers can use the reference without a test.
    auto* guest = dynamic_cast<TQV_Guest*>(context);
    if (!guest)
        throw EMailInvalidType("a mail is rendered for a guest only");
    return *guest;
}

// A picture is named by a plain file name in the "mail" images folder: a template
// (or a template service) must not make the program read and send another file.
std::string ReadPicture(const std::string& name)
{
    // The names "." and ".." hold no separator and therefore need their own tests. Both slash and
    // backslash are refused, whichever one the platform uses.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." ||
        IsFullPath(name))
        throw EMailFileError("the mail picture \"" + name + "\" is not a plain file name");
    const std::string path = GetImagePath(name, "mail");
    // Binary mode keeps the bytes of the picture as they are; text mode on Windows would change
    // line-end bytes inside it.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EMailFileError("the mail picture \"" + name + "\" cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithoutExtension(const std::string& name)
{
    // Cuts at the last dot: "logo.v2.png" gives "logo.v2", and a name without a dot comes back
    // whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    // libpng hands over the file in pieces, in order. The io pointer is the string given to
    // png_set_write_fn, so that string must outlive the write struct.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// A string needs no flushing, but the function must exist: given null, libpng uses its own flush,
// which takes the io pointer for a FILE*.
void PngFlush(png_structp) {}

// A black-and-white picture (one byte a pixel, 0 black) as a one-bit grey PNG: a QR
// code has two colours, and an eighth of the data keeps deflate cheap per guest.
std::string EncodeBilevelPNG(const std::vector<uint8_t>& pixels, int width, int height)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        throw EMailRenderError("the QR picture cannot be written");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        throw EMailRenderError("the QR picture cannot be written");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Row filters predict a byte from its neighbours, which gains little when a byte packs eight
    // black-or-white pixels.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // zlib's memory level runs from 1 to 9. A low one keeps the deflate tables small, and they are
    // set up anew for each picture.
    png_set_compression_mem_level(png, 2);
    png_write_info(png, info);
    // Rounded up to whole bytes: a width of 305 needs 39 bytes, whose last 7 bits are padding and
    // stay 0.
    std::vector<uint8_t> row(size_t(width + 7) / 8);
    for (int y = 0; y < height; ++y) {
        // The buffer is reused for each row and the loop below only sets bits, so white pixels of
        // the row above would remain without this.
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* src = pixels.data() + size_t(y) * size_t(width);
        // The leftmost pixel sits in the highest bit: x = 10 goes to byte 1 with mask 0x20. A set
        // bit is white, as one-bit grey demands.
        for (int x = 0; x < width; ++x)
            if (src[x])
                row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

// Drops the characters that file names or header-like lists cannot hold, without a substitute:
// "Ball: 1/2" becomes "Ball 12". The listed characters are ASCII, so working byte by byte leaves
// UTF-8 letters whole. The result can be empty.
std::string SanitizeFileName(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (std::strchr("<>:\"/\\|?*;&", c) == nullptr && c != '\0' && c != '\1')
            out += c;
    return out;
}

// Encodes the text with zint at one pixel a module, then enlarges the modules by a whole factor
// into a fixed 305 by 305 picture. The size stays the same for short and long texts; only the
// module width changes. Text that cannot be drawn legibly throws instead of giving a poor picture.
std::string MakeQRCodeImage(const std::string& text)
{
    // The quiet margin of 20 pixels on both sides leaves 265 pixels for the modules.
    constexpr int kSize = 305, kQuiet = 20, kInner = kSize - 2 * kQuiet;
    if (text.empty())
        throw EMailRenderError("the barcode text is empty: there is nothing to put into the QR code");
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        throw EMailRenderError("the QR code cannot be made");
    sym->symbology = BARCODE_QRCODE;
    sym->input_mode = UNICODE_MODE;
    // Marked as UTF-8: unmarked, readers take the bytes of a name like "Bär" for another
    // character set.
    sym->eci = 26;
    sym->scale = 0.5f; // one pixel a module: the modules are read off the bitmap
    const int rc = ZBarcode_Encode_and_Buffer(sym.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                              int(text.size()), 0);
    // Codes below ZINT_ERROR are warnings and still come with a usable symbol, so they are let
    // through.
    if (rc >= ZINT_ERROR || !sym->bitmap)
        throw EMailRenderError("the barcode text does not fit a QR code (" + std::string(sym->errtxt) + ")");
    const int modules = std::max(sym->bitmap_width, sym->bitmap_height);
    // Module width between 2 and 10 pixels, whole pixels so that the code stays sharp.
    const int px = std::min(10, kInner / std::max(1, modules));
    // From 133 modules on, 265 / 133 leaves one pixel, too fine to scan from a mail or a print.
    if (px < 2)
        throw EMailRenderError("the barcode text is too long for the QR picture");
    // Centres what the whole-pixel width leaves over: 77 modules of 3 pixels take 231, so the code
    // starts at 20 + 34 / 2 = 37.
    const int offset = kQuiet + (kInner - modules * px) / 2;
    std::vector<uint8_t> pixels(size_t(kSize) * kSize, 0xFF);
    for (int y = 0; y < sym->bitmap_height; ++y)
        for (int x = 0; x < sym->bitmap_width; ++x) {
            // The zint bitmap has three bytes a pixel, red, green and blue. Black and white differ
            // in all three, so the red one is enough.
            const unsigned char* p = sym->bitmap + (size_t(y) * size_t(sym->bitmap_width) + size_t(x)) * 3;
            if (p[0] >= 128)
                continue;
            // One dark module becomes a block of px by px zero bytes; light modules keep the 0xFF
            // fill.
            for (int dy = 0; dy < px; ++dy)
                std::memset(pixels.data() + size_t(offset + y * px + dy) * kSize + size_t(offset + x * px), 0,
                            size_t(px));
        }
    return EncodeBilevelPNG(pixels, kSize, kSize);
}

std::string TMailTemplate::RenderText(const std::unique_ptr<TMustacheTemplate>& tmpl,
                                      const TMustacheContext& context) const
{
    return tmpl ? tmpl->Render(context) : std::string();
}

// Fills the context in a fixed order: the guest's database fields under lower-case names, then the
// computed entries the kind needs. The barcode template is rendered from the context itself, so
// "barcodedata" must come after the entries it may use.
TMustacheContext TMailTemplate::BuildContext(TQV_Guest& guest, TRendering kind)
{
    if (!FSourceError.empty())
        throw EMailRenderError(FSourceError);
    TMustacheContext c;
    std::unique_ptr<TGenericDataSet> data;
    guest.GetDBData(data);
    if (data)
        for (const std::string& name : data->GetFieldList())
            c.Add(LowerFieldName(name), data->GetField(name));

    // The guest's own event goes first, then the open one. With neither, "eventid" is present but
    // empty.
    IQVEvent* event = guest.GetEvent() ? guest.GetEvent() : OpenEvent();
    const std::string guestid = GUIDToRESTString(guest.GetGUID());
    const std::string eventid = event ? GUIDToRESTString(event->GetEGUID()) : std::string();
    TQV_Seat* seat = guest.GetSeat();
    const TDateTime mailed = guest.GetTicketMailTimeStamp();
    auto seatEntries = [&](bool withArea) {
        if (!seat)
            return;
        c.Add("tableid", seat->GetFieldValue("TABLEID"));
        c.Add("seatnumber", seat->GetFieldValue("SEATNUMBER"));
        if (withArea && seat->FTable) {
            const std::string area = seat->FTable->GetMetaData("TABLE_SEATINGAREA");
            if (!area.empty())
                c.Add("seatingarea", area);
        }
    };
    // A guest without a seat gets neither this entry nor those of seatEntries.
    auto seatId = [&] {
        if (seat)
            c.Add("seatid", GUIDToRESTString(seat->GetUniqueID()));
    };

    switch (kind) {
    case TRendering::Render:
        c.Add("guestid", guestid);
        seatId();
        c.Add("eventid", eventid);
        // A time of 0 means no ticket mail yet, and the entry is then left out; the MailJet case
        // adds it as empty text.
        if (mailed != 0)
            c.Add("ticket_mailtimestamp", ShortDateText(mailed));
        seatEntries(false);
        c.Add("barcodedata", RenderText(FBarcodeDataTemplate, c));
        break;
    case TRendering::MailJet:
        c.Add("guestid", guestid);
        seatId();
        c.Add("eventid", eventid);
        seatEntries(true);
        c.Add("ticket_mailtimestamp", mailed != 0 ? ShortDateText(mailed) : std::string());
        {
            // Rendered before "warntext" joins the context.
            const std::string barcode = RenderText(FBarcodeDataTemplate, c);
            // The tag inside this text is not filled in here; the entry carries it as written.
            c.Add("warntext", "Attention: Your originally assigned seat has changed since your last booking "
                              "confirmation received on {{ticket_mailtimestamp}}.");
            c.Add("barcodedata", barcode);
        }
        break;
    case TRendering::QVDBMailJet:
        // This kind has no "barcodedata": the message takes the ticket code itself, and its
        // rendering prepares no pictures.
        c.Add("ticket_code", guest.GetFieldValue("TICKET_CODE"));
        c.Add("guestid", guestid);
        c.Add("eventid", eventid);
        seatId();
        seatEntries(true);
        break;
    case TRendering::DocxMerge: {
        c.Add("guestid", guestid);
        c.Add("eventid", eventid);
        // Builds the address lines without blank ones for company and second street: a blank
        // company, "Elm 1" and "Floor 2" give two lines, not three.
        std::string streets;
        const std::string company = guest.GetFieldValue("COMPANY");
        if (!TrimView(company).empty())
            streets = company + "\r\n";
        streets += guest.GetFieldValue("STREET");
        const std::string street2 = guest.GetFieldValue("STREET2");
        if (!TrimView(street2).empty())
            streets += "\r\n" + street2;
        c.Add("streets", streets);
        seatId();
        seatEntries(true);
        if (FBarcodeDataTemplate && !FBarcodeDataTemplate->IsEmpty())
            c.Add("barcodedata", RenderText(FBarcodeDataTemplate, c));
        break;
    }
    }
    return c;
}

// Must run after BuildContext, which supplies "barcodedata", and before a template that shows
// pictures is rendered. QR codes are redrawn for each guest, while picture files are read once and
// kept in the template. The streams therefore belong to the guest rendered last.
void TMailTemplate::PrepareImages(TMustacheContext& context)
{
    // Empty text does no harm to a template without a barcode picture; with one, MakeQRCodeImage
    // throws.
    const std::string barcode = context.Text("barcodedata");
    for (auto& img : FTemplateImages) {
        if (img->typ == titBarcode) {
            img->stream = std::make_unique<std::string>(MakeQRCodeImage(barcode));
        } else if (!img->stream) {
            // Kept empty when the file fails: later renderings name the file instead.
            img->stream = std::make_unique<std::string>();
            *img->stream = ReadPicture(img->filename);
        }
        // The picture "logo.png" is reached in a template as "logo_imgdata".
        context.Add(WithoutExtension(img->imgname) + "_imgdata", img->GetAsBase64Data());
    }
}

void TMailTemplate::AddVariables(const TMustacheContext& context,
                                 const std::function<void(const std::string&, const std::string&)>& add) const
{
    if (!FMappedValues)
        return;
    // A line reads "name=entry" and is split at the first "=": "place=seatnumber" sends the seat
    // number as "place". Without "=" the whole line is the name and the entry looked up is the
    // empty one.
    for (const std::string& line : *FMappedValues) {
        const size_t eq = line.find('=');
        const std::string name = line.substr(0, eq);
        const std::string entry = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        add(name, context.Text(entry));
    }
}

// The pointers in images stay owned by the template. Use them before the next rendering, which
// replaces the QR codes behind them.
void TMailTemplate::Render(TQV_GuestBase* context, std::string& html, std::string& plain, std::string& subject,
                           std::string& barcodeData, std::vector<TImageRec*>& images)
{
    TQV_Guest& guest = AsGuest(context);
    TMustacheContext c = BuildContext(guest, TRendering::Render);
    barcodeData = c.Text("barcodedata");
    PrepareImages(c);
    html = RenderText(FHTMLTemplate, c);
    plain = RenderText(FPlainTemplate, c);
    subject = RenderText(FSubjectTemplate, c);
    images.clear();
    for (auto& img : FTemplateImages)
        images.push_back(img.get());
}

// Returns null after telling the user when the mail settings are incomplete, so callers must test
// the result. Without a test receiver and without a guest address the message comes back with no
// recipient.
std::unique_ptr<TMailJetMessage> TMailTemplate::RenderMailJetMessage(TQV_GuestBase* context)
{
    TQV_Guest& guest = AsGuest(context);
    TMustacheContext c = BuildContext(guest, TRendering::MailJet);
    PrepareImages(c);
    const TMailConfig& cfg = MailConfig();
    std::string errmsg;
    if (!cfg.CheckConfig(errmsg)) {
        MailPromptError("MAIL_CONFIG_ERROR", {errmsg});
        return nullptr;
    }
    auto m = std::make_unique<TMailJetMessage>();
    m->Subject(RenderText(FSubjectTemplate, c));
    m->From(cfg.FMailFromAddr, cfg.FMailFromName);
    const std::string name = guest.GetFieldValue("NAME");
    const bool testMode = !TrimView(cfg.FMailTestReceiver).empty();
    const std::string email(TrimView(guest.GetFieldValue("EMAIL")));
    if (testMode)
        m->_To(cfg.FMailTestReceiver, name);
    else if (!email.empty())
        m->_To(email, name);
    // The configured Cc and Bcc receivers are added in test mode too; only the guest's and
    // co-guest's addresses are held back.
    if (!TrimView(cfg.FMailCcReceiver).empty())
        m->CC(cfg.FMailCcReceiver, "");
    // A test mailing reaches no guest: the co-guest's address stays out too.
    const std::string coEmail(TrimView(guest.GetFieldValue("CO_EMAIL")));
    if (!testMode && !coEmail.empty())
        m->CC(coEmail, "");
    if (!TrimView(cfg.FMailBccReceiver).empty())
        m->Bcc(cfg.FMailBccReceiver, "");
    m->ReplyTo(cfg.FMailReplyToAddr, "");
    m->TemplateID(int32_t(FTemplateID));
    m->ContextId(GUIDToRESTString(guest.GetGUID()));
    for (auto& img : FTemplateImages)
        if (img->HasBytes())
            m->AddInlinedAttachment(img->filename, "image/png", img->GetAsBase64(), img->imgname);
    // A picture marked attach goes out twice, inline for the body and again as a separate
    // attachment.
    for (auto& img : FTemplateImages)
        if (img->HasBytes() && img->attach)
            m->AddAttachment(img->filename, "image/png", img->GetAsBase64());
    AddVariables(c, [&](const std::string& n, const std::string& v) { m->AddVariable(n, v); });
    return m;
}

// The service fills the template, so the subject goes out unrendered and no pictures are sent. A
// preview shows the guest's real receivers even when a test receiver is set, and leaves out the
// configured Bcc.
std::unique_ptr<TMailJetMessage> TMailTemplate::RenderQVDBMailjetMessage(TQV_GuestBase* context, bool preview)
{
    TQV_Guest& guest = AsGuest(context);
    TMustacheContext c = BuildContext(guest, TRendering::QVDBMailJet);
    const TMailConfig& cfg = MailConfig();
    auto m = std::make_unique<TMailJetMessage>();
    m->Subject(FSubject);
    m->From(cfg.FMailFromAddr, cfg.FMailFromName);
    const std::string nameField = FToNameField.empty() ? "NAME" : FToNameField;
    const std::string name = guest.GetFieldValue(nameField);
    const bool testOnly = !preview && !TrimView(cfg.FMailTestReceiver).empty();
    auto trimmed = [&guest](const std::string& field) { return std::string(TrimView(guest.GetFieldValue(field))); };
    if (testOnly) {
        m->_To(cfg.FMailTestReceiver, name);
    } else if (!FToFields.empty()) {
        for (const std::string& f : FToFields)
            if (std::string v = trimmed(f); !v.empty())
                m->_To(v, name);
    } else {
        m->_To(guest.GetFieldValue("EMAIL"), guest.GetFieldValue("NAME"));
    }
    // A test mailing gets no copies at all here, not even the configured Bcc.
    if (!testOnly) {
        for (const std::string& f : FCcFields)
            if (std::string v = trimmed(f); !v.empty())
                m->CC(v, "");
        for (const std::string& a : FCcFixed)
            if (std::string v(TrimView(a)); !v.empty())
                m->CC(v, "");
        if (!preview && !TrimView(cfg.FMailBccReceiver).empty())
            m->Bcc(cfg.FMailBccReceiver, "");
        for (const std::string& f : FBccFields)
            if (std::string v = trimmed(f); !v.empty())
                m->Bcc(v, "");
        for (const std::string& a : FBccFixed)
            if (std::string v(TrimView(a)); !v.empty())
                m->Bcc(v, "");
    }
    m->ReplyTo(cfg.FMailReplyToAddr, "");
    m->QVDBTemplateID(FTemplateName);
    m->TemplateLanguage(FTemplatelanguage);
    m->ContextId(GUIDToRESTString(guest.GetGUID()));
    AddVariables(c, [&](const std::string& n, const std::string& v) { m->AddVariable(n, v); });
    return m;
}

// Returns null after a message to the user when the merge settings are incomplete.
std::unique_ptr<TDocxMergeMessage> TMailTemplate::RenderDocxMergeMessage(TQV_GuestBase* context)
{
    TQV_Guest& guest = AsGuest(context);
    TMustacheContext c = BuildContext(guest, TRendering::DocxMerge);
    PrepareImages(c);
    const TDocxConfig& cfg = DocxConfig();
    std::string errmsg;
    if (!cfg.CheckConfig(errmsg)) {
        MailPromptError("DOCX_CONFIG_ERROR", {errmsg});
        return nullptr;
    }
    auto d = std::make_unique<TDocxMergeMessage>();
    d->TemplateID(FTemplateName);
    const bool hasSubject = FSubjectTemplate && !FSubjectTemplate->IsEmpty();
    // The rendered subject can carry guest data such as "A/B", which would not do as a file name.
    d->FileName(hasSubject ? SanitizeFileName(RenderText(FSubjectTemplate, c)) : FSubject);
    for (auto& img : FTemplateImages)
        if (img->HasBytes())
            d->AddImage(img->filename, "image/png", img->GetAsBase64(), img->imgname);
    // Without a mapping no variables are sent, whatever FAddContextVars says. The context entries
    // go first, including the "_imgdata" ones from PrepareImages, then the mapped names.
    if (FMappedValues) {
        if (FAddContextVars)
            for (const auto& e : c.Entries())
                d->AddVariable(e.Name, e.Text);
        AddVariables(c, [&](const std::string& n, const std::string& v) { d->AddVariable(n, v); });
    }
    return d;
}

void TMailTemplate::ShowMail(TQV_GuestBase* context)
{
    std::string html, plain, subject, barcode;
    std::vector<TImageRec*> images;
    // Needs the complete rendering although only the HTML is shown, so a bad picture or barcode
    // throws before a preview opens.
    Render(context, html, plain, subject, barcode, images);
    ShowHTMLInWebView(html, "MAIL_PREVIEW", "Mail Preview");
}

void TMailTemplate::PrintMail(TQV_GuestBase* context)
{
    std::string html, plain, subject, barcode;
    std::vector<TImageRec*> images;
    Render(context, html, plain, subject, barcode, images);
    PrintHTMLInWebView(html);
}

} // namespace qv
