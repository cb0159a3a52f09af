/*
 * Reads a form field's template attributes into members and carries a change made in its control
 * on to the form's data. The constructor turns the "@name=value" entries into settings, a formula
 * and conditions, and registers the conditions with the host's update map. After that
 * ControlChange is the way in for edits: it stores the value, notifies the host, takes the chosen
 * items out of linked fields and finally runs the field's action. UpdateDependencies refreshes
 * what hangs on this field.
 */
#include "forms/fieldbase.h"
#include "forms/pagelayout.h"

#include "core/alignments.h"
#include "core/dataset.h"
#include "core/numbers.h"
#include "core/textservices.h"
#include "core/texts.h"
#include "platform/xmlparser.h"

#include <algorithm>

namespace qv {

// The first match wins. For the name "width" the "=" has to stand at index 6, after "@" and five
// letters, so "@widths=3" is passed over. An absent attribute and an empty one both give "", which
// HasFormAttribute tells apart.
std::string FormAttribute(const std::vector<std::string>& attribs, const std::string& name)
{
    for (const std::string& a : attribs) {
        const size_t eq = a.find('=');
        if (eq == name.size() + 1 && a[0] == '@' && XmlSameName(std::string_view(a).substr(1, eq - 1), name))
            return a.substr(eq + 1);
    }
    return {};
}

bool HasFormAttribute(const std::vector<std::string>& attribs, const std::string& name)
{
    return std::any_of(attribs.begin(), attribs.end(), [&](const std::string& a) {
        const size_t eq = a.find('=');
        return eq == name.size() + 1 && a[0] == '@' && XmlSameName(std::string_view(a).substr(1, eq - 1), name);
    });
}

namespace {

// One address; the pattern's ambiguity costs quadratic time, so addresses are
// capped at the longest an address can be.
bool IsEmailAddress(std::string_view address)
{
    constexpr size_t kMaxAddress = 254;
    if (address.empty() || address.size() > kMaxAddress)
        return false;
    static const TRegexHandle re = CreateRegex("^[a-zA-Z0-9_.+-]+@[a-zA-Z.0-9-]+\\.[a-zA-Z0-9-.]+$", 0);
    return MatchRegex(re, address);
}

}  // namespace

bool IsEmailAddressList(const std::string& value)
{
    // Blanks around an item are dropped, but an empty item fails, so a trailing ";" or an empty
    // value makes the whole list false.
    size_t pos = 0;
    while (true) {
        const size_t sep = value.find_first_of(";,", pos);
        std::string_view item = std::string_view(value).substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (!IsEmailAddress(item))
            return false;
        if (sep == std::string::npos)
            return true;
        pos = sep + 1;
    }
}

TFormFieldBase::TFormFieldBase(IQVFieldHost& host, std::string id, TFormFieldType type, int width, int labelWidth,
                               std::string desc, const std::vector<std::string>& attribs)
    : fanchors(akLeft | akTop), fwidth(width), flwidth(labelWidth), fdesc(std::move(desc)), FHost(host),
      fid(std::move(id)), FType(type)
{
    auto attr = [&](const char* n) { return FormAttribute(attribs, n); };
    flwordwrap = TextToBool(attr("label-wordwrap"), false);
    if (HasFormAttribute(attribs, "anchors"))
        fanchors = TextToAnchors(attr("anchors"), akLeft | akTop);
    if (HasFormAttribute(attribs, "exclude-link"))
        if (auto list = CreatePipeList(attr("exclude-link")))
            FXORFields = *list;
    fheight = LayoutNumber(attr("height"));
    fevent = attr("event");
    fmaxlength = TextToInt(attr("max-length"));
    // The flags compared this way need the exact lower-case text "true"; "TRUE" or "1" leaves them
    // off.
    fapplyimmediate = attr("apply-immediate") == "true";
    fvalidateEmail = attr("validate") == "email-address";
    freadonly = attr("readonly") == "true";
    FIgnoreModify = attr("ignore-modify") == "true";
    FFontName = attr("fontname");
    FFontSize = attr("fontsize");
    if (HasFormAttribute(attribs, "update-field"))
        AddUpdateDep(attr("update-field"));
    if (const std::string f = attr("formula"); !f.empty())
        FFormula = std::make_unique<TFieldFormula>(fid, f);
    // A plain "false" makes no condition, so UpdateEnabled leaves the field as it is. With a
    // condition, fenabled stays true here until UpdateEnabled evaluates it.
    if (const std::string e = attr("enabled"); XmlSameName(e, "false")) {
        fenabled = false;
    } else if (!e.empty()) {
        FEnableConditions = std::make_unique<TFieldConditions>(e);
        FEnableConditions->RegisterUpdate(FHost.FieldUpdateMap(), this);
    }
    if (const std::string v = attr("visible"); XmlSameName(v, "false")) {
        // A field written hidden stays hidden.
        FVisibleConditions = TFieldConditions::Never();
    } else if (!v.empty()) {
        FVisibleConditions = std::make_unique<TFieldConditions>(v);
        FVisibleConditions->RegisterUpdate(FHost.FieldUpdateMap(), this);
    }
}

TFormFieldBase::~TFormFieldBase() = default;

void TFormFieldBase::UpdateVisibility()
{
    if (FVisibleConditions)
        SetVisible(FVisibleConditions->Evaluate(FHost));
}

void TFormFieldBase::UpdateEnabled()
{
    if (!FEnableConditions)
        return;
    fenabled = FEnableConditions->Evaluate(FHost);
    UpdateControlState();
}

// On a field with an enable condition this lasts until the next UpdateEnabled, which overwrites
// fenabled.
void TFormFieldBase::SetEnabled(bool enabled)
{
    fenabled = enabled;
    UpdateControlState();
}

void TFormFieldBase::SetError(bool error)
{
    ferror = error;
    UpdateError();
}

void TFormFieldBase::AddUpdateDep(const std::string& id) { FUpdateDeps.push_back(id); }

void TFormFieldBase::UpdateDependencies()
{
    FHost.FieldUpdateMap().DoUpdate(fid);
    FHost.PageUpdateMap().DoUpdate(fid);
    // The loop walks a copy, so an AddUpdateDep on this field during the calls below cannot
    // invalidate the iteration. Ids the host does not know are skipped.
    const std::vector<std::string> deps = FUpdateDeps;
    std::vector<std::string> formulas;
    for (const std::string& id : deps)
        if (TFormFieldBase* f = FHost.GetField(id)) {
            f->UpdateVisibility();
            if (f->Formula())
                formulas.push_back(f->Id());  // together, so each is evaluated once
            else
                f->UpdateFormula();
        }
    if (!formulas.empty())
        FHost.Formulas().Recalculate(FHost, formulas);
}

bool TFormFieldBase::ValidateValue(const std::string& value) const
{
    // An empty value passes here, since IsEmailAddressList would refuse it.
    return !fvalidateEmail || value.empty() || IsEmailAddressList(value);
}

void TFormFieldBase::ControlChange()
{
    // A control that moves while it is given a value (a combo without the value
    // among its choices, a slider beyond its range) reports no edit: showing a
    // record writes nothing and runs nothing.
    if (FHost.InUpdate())
        return;
    bool changed = false;
    if (!fid.empty()) {
        const std::string value = GetData();
        // With apply-immediate and a bound data set, the result of that set's SetField replaces
        // this one and decides whether the action runs. A field without an id stores nothing, so
        // changed stays false and no action runs.
        changed = FHost.FormLocalData().SetField(fid, value);
        if (fapplyimmediate)
            if (TGenericDataSet* bound = FHost.ExternalDataset())
                changed = bound->SetField(fid, FHost.FormLocalData().GetField(fid));
        FHost.FieldChanged(*this);
    }
    // Linked fields share no item: with "A|B" here and "B|C" in the other, the other becomes "C".
    // The field's own id is skipped, as it would otherwise lose all its items.
    if (!FXORFields.empty()) {
        const auto own = CreatePipeList(GetData());
        for (const std::string& x : FXORFields) {
            if (x == fid || !own)
                continue;
            auto other = CreatePipeList(FHost.FormLocalData().GetField(x));
            if (!other)
                continue;
            const size_t before = other->size();
            std::erase_if(*other, [&](const std::string& item) {
                return std::find(own->begin(), own->end(), item) != own->end();
            });
            if (other->size() == before)
                continue;
            std::string joined;
            for (const std::string& item : *other) {
                const bool quote = item.find_first_of(" |\"") != std::string::npos;
                std::string q = item;
                if (quote) {
                    // Doubles inner quotes. Stepping by 2 passes the inserted quote and the
                    // original one; a step of 1 would meet the same quote for ever.
                    for (size_t p = 0; (p = q.find('"', p)) != std::string::npos; p += 2)
                        q.insert(p, "\"");
                    q = "\"" + q + "\"";
                }
                joined += (joined.empty() ? "" : "|") + q;
            }
            FHost.FormLocalData().SetField(x, joined);
            FHost.UpdateField(x, false);
        }
    }
    // Comes last, so the action finds the value stored and the linked fields already reduced.
    if (changed && !fevent.empty())
        FHost.RunAction(fevent, fid);
}

}  // namespace qv
