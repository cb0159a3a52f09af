/*
 * Runs a dialog for listing, uploading, editing and deleting mail and docx templates held behind a
 * template API. Named actions connect the form's controls to the methods; these read field texts
 * with Value, call the API and write back with SetValue. Refresh fetches the templates into
 * FTemplateCache, which the detail, delete, mapping and image methods look up by id, so it has to
 * run before them; showing the dialog triggers it. Results and failures are reported through
 * Inform, and exceptions from an action are caught in one place, where the action is connected.
 */
#include "cards/ui/templatemanager.h"

#include "core/texts.h"
#include "core/uil.h"
#include "forms/ui/dynframe.h"
#include "online/mailhooks.h"
#include "online/templateapi.h"
#include "ui/controls/panels.h"
#include "ui/dialogs/prompts.h"

#include <QApplication>
#include <QListWidget>
#include <QShowEvent>

#include <filesystem>

namespace qv {

namespace {

using json = nlohmann::ordered_json;

// The error_code overload reports a file system error as false instead of throwing; a folder also
// gives false, so only an existing regular file passes.
bool TplFileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A number of the form, or def when the text is none.
uint32_t TplNumberOr(const std::string& text, uint32_t def)
{
    const std::string t(TrimView(text));
    // Nine digits give at most 999999999, which fits in uint32_t, so the loop below cannot
    // overflow. " 250 " is trimmed and builds 2, 25, 250; "-5", "12px" and a ten-digit text give
    // def.
    if (t.empty() || t.size() > 9)
        return def;
    uint32_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return def;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

// ImageSave sends this text on as the source and compares it with "backend", so the words here and
// there have to agree.
const char* TplSourceName(TAPIImageSource s)
{
    switch (s) {
    case aisBackend: return "backend";
    case aisGenerated: return "generated";
    default: return "upload";
    }
}

// Refresh blanks these after each reload, so the details do not go on showing a template from the
// previous list.
const char* const kTplDetailFields[] = {"TPL_DETAIL_ID", "TPL_DETAIL_NAME", "TPL_DETAIL_TYPE", "TPL_DETAIL_SUBJECT",
                                     "TPL_DETAIL_DESCRIPTION"};
const char* const kTplNewFields[] = {"TPL_NEW_ID",      "TPL_NEW_NAME",          "TPL_NEW_TYPE",      "TPL_NEW_DESCRIPTION",
                                  "TPL_NEW_SUBJECT", "TPL_NEW_HTML_FILE",     "TPL_NEW_TXT_FILE",  "TPL_NEW_DOCX_FILE"};

} // namespace

TTemplateManagerForm::TTemplateManagerForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("TemplateManagerForm");
    // Inform and ConfirmYes are function members, so a caller can replace the prompts after
    // construction. An empty arg is left out of the prompt's argument list.
    Inform = [](const std::string& id, const std::string& arg) {
        if (arg.empty())
            PromptInfo(id);
        else
            PromptInfo(id, {arg});
    };
    // No is the default button, and any answer other than mrYes counts as a refusal.
    ConfirmYes = [](const std::string& id, const std::string& arg) { return PromptYesNo(id, mbNo, {arg}) == mrYes; };

    // Wraps a method as a named action with a wait cursor and error report. Exceptions must end
    // here because Qt does not support them passing through its signal delivery. The cursor is
    // restored on both paths, since override cursors stack, and on failure before Inform, so the
    // error prompt does not appear under the wait cursor.
    auto add = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, run] {
            try {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                run();
                QApplication::restoreOverrideCursor();
            } catch (const std::exception& e) {
                QApplication::restoreOverrideCursor();
                MailDebugLog(std::string("Template manager: ") + e.what());
                Inform("TPL_ACTION_FAILED", e.what());
            }
        });
        TemplateManagerFormActions.append(a);
    };
    // The five actions given this empty function exist by name and do nothing when triggered;
    // their fields are read later, when a load, save or upload action runs.
    auto none = [] {};
    add("CLOSE_OK", [this] { accept(); });
    add("TEMPLATE_REFRESH", [this] { Refresh(); });
    add("TEMPLATE_FILTER_CHANGED", [this] { Refresh(); });
    add("TEMPLATE_SELECTED", [this] { ShowDetails(); });
    add("TEMPLATE_PREVIEW", [this] { Preview(); });
    add("TEMPLATE_DELETE", [this] { DeleteSelected(); });
    add("TEMPLATE_UPLOAD", [this] { Upload(); });
    add("TEMPLATE_CLEAR_FIELDS", [this] { ClearNewFields(); });
    add("TEMPLATE_TYPE_CHANGED", [this] { TypeChanged(); });
    add("TEMPLATE_EDIT_LOAD", [this] { EditLoad(); });
    add("TEMPLATE_EDIT_SAVE", [this] { EditSave(); });
    add("TEMPLATE_EDIT_PREVIEW", [this] { EditPreview(); });
    add("TEMPLATE_UPDATE_METADATA", [this] { UpdateMetadata(); });
    add("TEMPLATE_MAP_LOAD", [this] { MapLoad(); });
    add("TEMPLATE_MAP_SAVE", [this] { MapSave(); });
    add("TEMPLATE_MAP_RESET", [this] { MapReset(); });
    add("TEMPLATE_IMG_LOAD", [this] { ImageLoad(); });
    add("TEMPLATE_IMG_PLACEHOLDER_SELECTED", [this] { ImagePlaceholderSelected(); });
    add("TEMPLATE_IMG_SAVE", [this] { ImageSave(); });
    add("TEMPLATE_IMG_UPLOAD_FILE", [this] { ImageUploadFile(); });
    add("TEMPLATE_EDIT_SELECTED", none);
    add("TEMPLATE_MAP_SELECTED", none);
    add("TEMPLATE_IMG_SELECTED", none);
    add("TEMPLATE_IMG_SOURCE_CHANGED", none);
    add("TEMPLATE_IMG_TYPE_CHANGED", none);
    // Comes last because BuildFrame hands the finished action list to the frame, and does so only
    // when the frame is first created.
    BuildFrame();
}

TTemplateManagerForm::~TTemplateManagerForm() = default;

void TTemplateManagerForm::BuildFrame()
{
    // UpdateFormUIL calls this again to rebuild the form, so the frame and its actions are set up
    // once while the steps below run each time. FitSize has to precede the resize, which takes
    // over the frame's size for the dialog.
    if (!fdynform) {
        fdynform = new TdynamicFrame(this);
        fdynform->SetCustomActions(TemplateManagerFormActions);
    }
    fdynform->LoadForm2("TEMPLATE_MANAGER");
    fdynform->BuildForm();
    fdynform->FitSize();
    fdynform->move(0, 0);
    fdynform->setParent(this);
    resize(fdynform->size());
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Template Manager")));
    // Only an empty filter gets the default, so a choice already present survives a rebuild.
    // Refresh treats any text other than MAIL or DOCX as no filter.
    if (Value("TPL_FILTER_TYPE").empty())
        SetValue("TPL_FILTER_TYPE", "ALL");
    // A list box reports no selection as a change of value: its current item is the
    // selected placeholder.
    if (auto* list = fdynform->findChild<QListWidget*>("TPL_IMG_PLACEHOLDERS"))
        connect(list, &QListWidget::currentRowChanged, this, [this] {
            if (QAction* a = Action("TEMPLATE_IMG_PLACEHOLDER_SELECTED"))
                a->trigger();
        });
}

void TTemplateManagerForm::UpdateFormUIL() { BuildFrame(); }

void TTemplateManagerForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; they must neither move the dialog nor fetch the list again.
    if (e->spontaneous())
        return;
    const QPoint pos = fdynform->FPopupPos();
    if (!pos.isNull()) {
        QWidget* active = QApplication::activeWindow();
        // The configured position counts from the active window's corner if there is another
        // active window, otherwise from the screen. A position of (0, 0) is null and leaves the
        // placement alone.
        move(active && active != this ? active->mapToGlobal(pos) : pos);
    }
    // Going through the action instead of calling Refresh gives the first load the same wait
    // cursor and exception handling as a click.
    if (QAction* a = Action("TEMPLATE_REFRESH"))
        a->trigger();
}

QAction* TTemplateManagerForm::Action(const std::string& name) const
{
    for (QAction* a : TemplateManagerFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

std::string TTemplateManagerForm::Value(const std::string& field) const
{
    return fdynform->localdata()->GetField(field);
}

// The data is written first, because the control is then updated from it; setting the data alone
// would leave the old text on screen.
void TTemplateManagerForm::SetValue(const std::string& field, const std::string& value)
{
    fdynform->localdata()->SetField(field, value);
    fdynform->updatefield(field, true);
}

bool TTemplateManagerForm::IsFieldOfType(const std::string& field, int type) const
{
    TFormFieldBase* f = fdynform->GetField(field);
    return f && f->Type() == type;
}

// The pointer refers into the cache map and is valid only until the next Refresh clears it. Null
// means the id was not in the last fetched list.
const TAPITemplateInfo* TTemplateManagerForm::Cached(const std::string& id) const
{
    auto it = FTemplateCache.find(id);
    return it == FTemplateCache.end() ? nullptr : &it->second;
}

void TTemplateManagerForm::FillCombo(const std::string& field, const std::vector<TAPITemplateInfo>& list)
{
    if (!IsFieldOfType(field, fftCombo))
        return;
    TFormFieldBase* f = fdynform->GetField(field);
    f->Options().Clear();
    // An option is the id, a bar and the visible text, such as "welcome|Welcome (mail)". The id
    // part is what Value later yields for the lookups by id.
    for (const TAPITemplateInfo& t : list)
        f->Options().AddOption(t.Id + "|" + t.DisplayName + " (" + t.TemplateType + ")", "");
    fdynform->UpdateFieldOptions(field);
    fdynform->updatefield(field, true);
}

// ---- list and details --------------------------------------------------------------------

void TTemplateManagerForm::Refresh()
{
    const std::string filterText = Value("TPL_FILTER_TYPE");
    const TTemplateOutputType filter = SameAsciiNoCase(filterText, "MAIL")   ? totMail
                                       : SameAsciiNoCase(filterText, "DOCX") ? totDocx
                                                                             : totAll;
    std::vector<TAPITemplateInfo> list = TMailTemplate::FetchAPITemplates(filter);
    FTemplateCache.clear();
    // The combo must be filled before the loop below, which moves the entries out of list into the
    // cache.
    FillCombo("TPL_LIST", list);
    for (TAPITemplateInfo& t : list) {
        // The id is copied first, because t is moved from in the same call that needs the key.
        const std::string id = t.Id;
        FTemplateCache.insert_or_assign(id, std::move(t));
    }
    // The entries of list have been moved away, so the mapping and image combos are filled from a
    // second fetch with the same filter.
    const std::vector<TAPITemplateInfo> again = TMailTemplate::FetchAPITemplates(filter);
    FillCombo("TPL_MAP_SELECT", again);
    FillCombo("TPL_IMG_SELECT", again);
    // The editor handles mail templates only, so its combo ignores the chosen filter.
    FillCombo("TPL_EDIT_SELECT", TMailTemplate::FetchAPITemplates(totMail));
    for (const char* f : kTplDetailFields)
        SetValue(f, "");
}

void TTemplateManagerForm::ShowDetails()
{
    const std::string id = Value("TPL_LIST");
    if (id.empty())
        return;
    // Declared outside the if so that info may point at it until the end of the method when the id
    // is not in the cache.
    TAPITemplateInfo fetched;
    const TAPITemplateInfo* info = Cached(id);
    if (!info) {
        fetched = TMailTemplate::GetTemplateInfoById(id);
        info = &fetched;
    }
    SetValue("TPL_DETAIL_ID", info->Id);
    SetValue("TPL_DETAIL_NAME", info->DisplayName);
    SetValue("TPL_DETAIL_TYPE", info->TemplateType);
    SetValue("TPL_DETAIL_SUBJECT", info->Subject);
    SetValue("TPL_DETAIL_DESCRIPTION", info->Description);
    std::string map;
    if (info->PlaceholderMappings)
        for (const std::string& line : *info->PlaceholderMappings)
            map += line + "\r\n";
    SetValue("TPL_PLACEHOLDER_MAP", map);
}

void TTemplateManagerForm::ShowPreview(const std::string& id)
{
    const std::string html = TMailTemplate::PreviewTemplateFromAPI(id, nullptr);
    // An empty answer is the failure signal here; otherwise the text goes through InertPreviewHtml
    // before it reaches the web view.
    if (html.empty())
        Inform("TPL_PREVIEW_FAILED", id);
    else
        ShowHTMLInWebView(InertPreviewHtml(html), "MAIL_PREVIEW", "Mail Preview");
}

void TTemplateManagerForm::Preview()
{
    const std::string id = Value("TPL_LIST");
    if (!id.empty())
        ShowPreview(id);
}

void TTemplateManagerForm::DeleteSelected()
{
    const std::string id = Value("TPL_LIST");
    // The API needs the template's type besides its id, and the type comes from the cache, so an
    // id that is not cached cannot be deleted from here.
    const TAPITemplateInfo* info = id.empty() ? nullptr : Cached(id);
    if (!info)
        return;
    if (!ConfirmYes("TPL_CONFIRM_DELETE", info->DisplayName))
        return;
    if (TemplateAPI::DeleteTemplate(id, info->TemplateType).Ok()) {
        Inform("TPL_DELETED", "");
        Refresh();
    } else {
        Inform("TPL_DELETE_FAILED", "");
    }
}

// ---- new templates -----------------------------------------------------------------------

void TTemplateManagerForm::Upload()
{
    const std::string id = Value("TPL_NEW_ID"), name = Value("TPL_NEW_NAME"), type = Value("TPL_NEW_TYPE");
    const std::string description = Value("TPL_NEW_DESCRIPTION"), subject = Value("TPL_NEW_SUBJECT");
    const std::string html = Value("TPL_NEW_HTML_FILE"), txt = Value("TPL_NEW_TXT_FILE");
    const std::string docx = Value("TPL_NEW_DOCX_FILE");
    const bool overwrite = Value("TPL_NEW_OVERWRITE") == "1";
    // The checks stop at the first failure and run before any request is sent, so a rejected form
    // keeps its entries for correction. A mail template needs an HTML or a text file, and each one
    // given must exist; a docx template needs its one file.
    if (id.empty())
        return Inform("TPL_ID_MISSING", "");
    if (!IsSafeTemplateId(id))
        return Inform("TPL_ID_INVALID", id);
    if (name.empty())
        return Inform("TPL_NAME_MISSING", "");
    if (type.empty())
        return Inform("TPL_TYPE_MISSING", "");
    if (type == "mail") {
        if (html.empty() && txt.empty())
            return Inform("TPL_MAIL_FILE_MISSING", "");
        if (!html.empty() && !TplFileExists(html))
            return Inform("TPL_HTML_FILE_NOT_FOUND", html);
        if (!txt.empty() && !TplFileExists(txt))
            return Inform("TPL_TXT_FILE_NOT_FOUND", txt);
    } else if (type == "docx") {
        if (docx.empty())
            return Inform("TPL_DOCX_FILE_MISSING", "");
        if (!TplFileExists(docx))
            return Inform("TPL_DOCX_FILE_NOT_FOUND", docx);
    }
    // Existing ids are recognized from the cache of the last Refresh; ticking overwrite skips this
    // test.
    if (!overwrite && Cached(id))
        return Inform("TPL_ALREADY_EXISTS", "");
    TTemplateApiAnswer a;
    if (type == "mail")
        a = TemplateAPI::UploadMailTemplate(id, name, html, txt);
    else if (type == "docx")
        a = TemplateAPI::UploadDocxTemplate(docx, id, name);
    if (!a.Ok())
        return Inform("TPL_UPLOAD_FAILED", "");
    // The upload calls take no subject or description, so these follow in a second request, made
    // only when at least one is filled in.
    if (!description.empty() || !subject.empty())
        TemplateAPI::UpdateTemplateMetadata(id, name, subject, description);
    Inform("TPL_UPLOADED", name);
    // The new fields are cleared only after a successful upload, and the following Refresh brings
    // the new template into the lists and the cache.
    ClearNewFields();
    Refresh();
}

void TTemplateManagerForm::ClearNewFields()
{
    for (const char* f : kTplNewFields)
        SetValue(f, "");
    SetValue("TPL_NEW_OVERWRITE", "0");
}

void TTemplateManagerForm::TypeChanged()
{
    const std::string type = Value("TPL_NEW_TYPE");
    // Fields that belong to the other type are emptied, so a file chosen before the switch is not
    // left in the form. The subject counts as a mail field; a type that is neither clears nothing.
    if (type == "mail") {
        SetValue("TPL_NEW_DOCX_FILE", "");
    } else if (type == "docx") {
        SetValue("TPL_NEW_HTML_FILE", "");
        SetValue("TPL_NEW_TXT_FILE", "");
        SetValue("TPL_NEW_SUBJECT", "");
    }
    fdynform->updatefield("TPL_NEW_TYPE", true);
}

// ---- content, metadata, mappings -----------------------------------------------------------

void TTemplateManagerForm::EditLoad()
{
    const std::string id = Value("TPL_EDIT_SELECT");
    if (id.empty())
        return;
    // The type after the last dot keeps an id with dots whole.
    const TAPITemplateInfo info = TMailTemplate::GetTemplateInfoById(id + ".mail");
    const std::string content = TemplateAPI::GetTemplateContent(id, info.TemplateType);
    if (content.empty())
        return Inform("TPL_LOAD_FAILED", id);
    SetValue("TPL_EDIT_SUBJECT", info.Subject);
    SetValue("TPL_EDIT_CONTENT", content);
}

void TTemplateManagerForm::EditSave()
{
    const std::string id = Value("TPL_EDIT_SELECT");
    if (id.empty())
        return Inform("TPL_SELECT_FIRST", "");
    // The type is looked up again for the id now selected, so saving does not depend on anything
    // remembered from EditLoad.
    const TAPITemplateInfo info = TMailTemplate::GetTemplateInfoById(id + ".mail");
    const bool ok =
        TemplateAPI::SaveTemplateContent(id, info.TemplateType, Value("TPL_EDIT_CONTENT"), Value("TPL_EDIT_SUBJECT")).Ok();
    Inform(ok ? "TPL_SAVED" : "TPL_SAVE_FAILED", "");
}

void TTemplateManagerForm::EditPreview()
{
    const std::string id = Value("TPL_EDIT_SELECT");
    // ShowPreview gets the id alone and asks the API for the page; the editor's text is tested for
    // being non-empty but is not sent.
    if (!id.empty() && !Value("TPL_EDIT_CONTENT").empty())
        ShowPreview(id);
}

void TTemplateManagerForm::UpdateMetadata()
{
    // The id is the one ShowDetails put into the detail fields, not the current list choice.
    // Refresh blanks it after a successful update, so details have to be shown again before the
    // next one.
    const std::string id = Value("TPL_DETAIL_ID");
    if (id.empty())
        return Inform("TPL_SELECT_FIRST", "");
    if (TemplateAPI::UpdateTemplateMetadata(id, Value("TPL_DETAIL_NAME"), Value("TPL_DETAIL_SUBJECT"),
                                            Value("TPL_DETAIL_DESCRIPTION"))
            .Ok()) {
        Inform("TPL_METADATA_UPDATED", "");
        Refresh();
    } else {
        Inform("TPL_METADATA_FAILED", "");
    }
}

void TTemplateManagerForm::MapLoad()
{
    const TAPITemplateInfo* info = Cached(Value("TPL_MAP_SELECT"));
    if (!info)
        return;
    SetValue("TPL_CURRENT_PLACEHOLDERS", ListToCommaText(info->Placeholders));
    std::string map;
    // Entries are joined with commas because MapSave splits the same field as comma text. Without
    // mappings the field is emptied, which removes those of the previously chosen template.
    if (info->PlaceholderMappings)
        for (const std::string& e : *info->PlaceholderMappings)
            map += (map.empty() ? "" : ",") + e;
    SetValue("TPL_PLACEHOLDER_MAP", map);
}

void TTemplateManagerForm::MapSave()
{
    const std::string id = Value("TPL_MAP_SELECT");
    if (id.empty())
        return Inform("TPL_SELECT_FIRST", "");
    std::vector<std::pair<std::string, std::string>> mappings;
    for (const std::string& e : CommaTextToList(Value("TPL_PLACEHOLDER_MAP"))) {
        if (e.empty())
            continue;
        // Only the first equals sign separates: "name=a=b" gives "name" and "a=b". An entry
        // without one, such as "name", is kept whole with an empty value, since substr accepts
        // npos as a length.
        const size_t eq = e.find('=');
        mappings.emplace_back(e.substr(0, eq), eq == std::string::npos ? std::string() : e.substr(eq + 1));
    }
    Inform(TemplateAPI::SavePlaceholderMappings(id, mappings).Ok() ? "TPL_MAPPINGS_SAVED" : "TPL_MAPPINGS_FAILED", "");
}

void TTemplateManagerForm::MapReset()
{
    if (Value("TPL_MAP_SELECT").empty())
        return;
    // The mappings come back from the cache as the last Refresh fetched them, without a request;
    // edits in the field are discarded.
    MapLoad();
    Inform("TPL_MAPPINGS_RESET", "");
}

// ---- image placeholders --------------------------------------------------------------------

std::string TTemplateManagerForm::SelectedImagePlaceholder() const
{
    auto* list = fdynform->findChild<QListWidget*>("TPL_IMG_PLACEHOLDERS");
    QListWidgetItem* item = list ? list->currentItem() : nullptr;
    // The name is read from the item's UserRole data, not its visible text. No list, or no current
    // item, gives an empty name.
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

void TTemplateManagerForm::ImageLoad()
{
    const TAPITemplateInfo* info = Cached(Value("TPL_IMG_SELECT"));
    // The names are written as one comma text for a list box to split into rows, so a form whose
    // field has another type is left untouched.
    if (!info || !IsFieldOfType("TPL_IMG_PLACEHOLDERS", fftListBox))
        return;
    std::vector<std::string> names;
    for (const TAPIImageInfo& img : info->ImagePlaceholders)
        names.push_back(img.PlaceholderName);
    SetValue("TPL_IMG_PLACEHOLDERS", ListToCommaText(names));
}

void TTemplateManagerForm::ImagePlaceholderSelected()
{
    const TAPITemplateInfo* info = Cached(Value("TPL_IMG_SELECT"));
    const std::string name = SelectedImagePlaceholder();
    // The list also signals a row change when it loses its current item; the name is then empty
    // and the fields keep their values.
    if (!info || name.empty())
        return;
    for (const TAPIImageInfo& img : info->ImagePlaceholders) {
        if (!SameAsciiNoCase(img.PlaceholderName, name))
            continue;
        SetValue("TPL_IMG_PLACEHOLDER_NAME", img.PlaceholderName);
        SetValue("TPL_IMG_SOURCE", TplSourceName(img.Source));
        SetValue("TPL_IMG_TYPE", img.ImageType == aitBarcode ? "barcode" : "image");
        SetValue("TPL_BC_TYPE", img.BarcodeType);
        SetValue("TPL_BC_CUSTOM_DATA", img.BarcodeData);
        SetValue("TPL_BC_WIDTH", std::to_string(img.Width));
        SetValue("TPL_BC_HEIGHT", std::to_string(img.Height));
        SetValue("TPL_BC_MARGIN", std::to_string(img.Margin));
        SetValue("TPL_IMG_BACKEND_PATH", img.BackendPath);
        return;
    }
}

void TTemplateManagerForm::ImageSave()
{
    const std::string id = Value("TPL_IMG_SELECT"), name = Value("TPL_IMG_PLACEHOLDER_NAME");
    if (id.empty() || name.empty())
        return Inform("TPL_SELECT_PLACEHOLDER", "");
    json config = json::object();
    config["placeholderName"] = name;
    config["source"] = Value("TPL_IMG_SOURCE");
    config["imageType"] = Value("TPL_IMG_TYPE");
    // The barcode settings are sent only for the barcode type, and the backend path further down
    // only for the backend source, so leftovers in unrelated fields stay out of the configuration.
    // Both comparisons ignore case.
    if (SameAsciiNoCase(Value("TPL_IMG_TYPE"), "barcode")) {
        config["barcodeType"] = Value("TPL_BC_TYPE");
        config["barcodeData"] = Value("TPL_BC_CUSTOM_DATA");
        config["generator"] = Value("TPL_BC_GENERATOR");
        json bc = json::object();
        // Sizes are sent as JSON numbers. An empty or non-numeric text falls back to the default,
        // so a width of "12px" is sent as 200.
        bc["width"] = TplNumberOr(Value("TPL_BC_WIDTH"), 200);
        bc["height"] = TplNumberOr(Value("TPL_BC_HEIGHT"), 200);
        bc["margin"] = TplNumberOr(Value("TPL_BC_MARGIN"), 4);
        config["barcodeConfig"] = bc;
    }
    if (SameAsciiNoCase(Value("TPL_IMG_SOURCE"), "backend"))
        config["backendPath"] = Value("TPL_IMG_BACKEND_PATH");
    Inform(TemplateAPI::SaveImageConfig(id, config).Ok() ? "TPL_IMAGECONFIG_SAVED" : "TPL_IMAGECONFIG_FAILED", "");
}

void TTemplateManagerForm::ImageUploadFile()
{
    const std::string file = Value("TPL_IMG_UPLOAD_FILE");
    if (file.empty())
        return Inform("TPL_SELECT_IMAGE_FILE", "");
    if (!TplFileExists(file))
        return Inform("TPL_FILE_NOT_FOUND", file);
    const TTemplateApiAnswer a =
        TemplateAPI::UploadTemplateImage(Value("TPL_IMG_SELECT"), file, Value("TPL_IMG_PLACEHOLDER_NAME"));
    if (a.Ok())
        Inform("TPL_IMAGE_UPLOADED", "");
    else
        Inform("TPL_IMAGE_UPLOAD_FAILED", a.Status ? a.StatusText : a.Error);
}

int ShowTemplateManager(QWidget* parent)
{
    // The constructor has already built the frame, so the first page can be chosen before exec
    // shows the dialog and its show event loads the list. The form lives on the stack and is gone
    // when the result is returned.
    TTemplateManagerForm form(parent);
    if (TFlatPageControl* pages = form.Frame()->PageControl())
        pages->setCurrentIndex(0);
    return form.exec();
}

} // namespace qv
