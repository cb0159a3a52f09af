/*
 * Reads the service's XML description of its entities and uses it to turn field texts into JSON
 * values of the right type. The parser fills the entity map element by element, and a failed fetch
 * or parse leaves the map empty. Lookups go by entity, then by property, and each answers with a
 * default when either is unknown. Pointers handed out by a lookup end with the next load, which
 * clears the map.
 */
#include "online/restmetadata.h"

#include "core/logger.h"
#include "core/odata.h"
#include "core/texts.h"
#include "online/restclient.h"
#include "platform/xmlparser.h"

#include <algorithm>
#include <charconv>

namespace qv {

namespace {

TFieldType KindOf(const std::string& typeName, int maxLength)
{
    if (typeName == "Edm.String")
        return maxLength > 255 ? TFieldType::ftMemo : TFieldType::ftString;
    if (typeName == "Edm.Int32" || typeName == "Edm.Int16")
        return TFieldType::ftInteger;
    if (typeName == "Edm.Boolean")
        return TFieldType::ftBoolean;
    if (typeName == "Edm.Decimal")
        return TFieldType::ftCurrency;
    if (typeName == "Edm.DateTime")
        return TFieldType::ftDateTime;
    if (typeName == "Edm.Guid")
        return TFieldType::ftGuid;
    // Types not listed, such as Edm.Int64, end up here and are later written as null or an empty
    // text, not as their value.
    return TFieldType::ftUnknown;
}

class TMetadataParser : public TXmlParser {
public:
    explicit TMetadataParser(std::map<std::string, std::unique_ptr<TRESTEntityMetadata>>& out) : FOut(out) {}

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        if (name == "EntityType") {
            auto e = std::make_unique<TRESTEntityMetadata>(attrs.Value("Name"));
            FCurrent = e.get();
            // The map owns the entity while FCurrent points to the same object, which does not
            // move. A second entity of the same name replaces the first.
            FOut[e->EntityName()] = std::move(e);
        } else if (name == "Property" && FCurrent) {
            // from_chars leaves the 0 in place when the attribute is missing or is no number, such
            // as "Max".
            int maxLength = 0;
            const std::string ml = attrs.Value("MaxLength");
            std::from_chars(ml.data(), ml.data() + ml.size(), maxLength);
            FCurrent->AddProperty(TRESTPropertyMetadata::Create(attrs.Value("Name"), attrs.Value("Type"),
                                                                attrs.Value("Nullable") != "false", maxLength, false));
        } else if (name == "PropertyRef" && FCurrent) {
            FCurrent->AddKey(attrs.Value("Name"));
        }
    }
    void EndElement(const std::string& name) override
    {
        if (name == "EntityType" && FCurrent) {
            // Done at the closing tag because the key references may come before the properties
            // they name. Clearing FCurrent makes properties of other elements be ignored.
            FCurrent->MarkKeys();
            FCurrent = nullptr;
        }
    }

private:
    std::map<std::string, std::unique_ptr<TRESTEntityMetadata>>& FOut;
    TRESTEntityMetadata* FCurrent = nullptr;
};
} // namespace

TRESTPropertyMetadata TRESTPropertyMetadata::Create(const std::string& name, const std::string& typeName, bool nullable,
                                                    int maxLength, bool keyfield)
{
    TRESTPropertyMetadata p;
    p.FName = name;
    p.FMaxLength = maxLength;
    p.FType = KindOf(typeName, maxLength);
    // Integers and booleans are not nullable whatever the service declares, so EmptyPropertyJson
    // gives 0 and false for them.
    p.FNullable = nullable && p.FType != TFieldType::ftInteger && p.FType != TFieldType::ftBoolean;
    p.FKeyfield = keyfield;
    return p;
}

const TRESTPropertyMetadata* TRESTEntityMetadata::Property(const std::string& name) const
{
    // Property names match in any ASCII case, while Entity() compares entity names exactly.
    auto it = FPropertyMap.find(LowerAscii(name));
    return it == FPropertyMap.end() ? nullptr : &FProperties[it->second];
}

void TRESTEntityMetadata::AddProperty(TRESTPropertyMetadata p)
{
    const std::string key = LowerAscii(p.FName);
    if (auto it = FPropertyMap.find(key); it != FPropertyMap.end()) {
        FProperties[it->second] = std::move(p); // a second declaration replaces the first
        return;
    }
    // The map holds positions, not pointers, so it stays right when the vector grows.
    FPropertyMap[key] = FProperties.size();
    FProperties.push_back(std::move(p));
}

void TRESTEntityMetadata::MarkKeys()
{
    // A key naming no known property is passed over.
    for (const std::string& k : FKeyFields)
        if (auto it = FPropertyMap.find(LowerAscii(k)); it != FPropertyMap.end())
            FProperties[it->second].FKeyfield = true;
}

bool TRESTMetadata::ParseMetadata(const std::string& text)
{
    FEntities.clear();
    TMetadataParser parser(FEntities);
    if (!parser.Parse(text)) {
        // The parser writes straight into the map, so entities read before the error have to go
        // again.
        FEntities.clear();
        FError = "the service's metadata cannot be read: " + parser.LastError();
        TQVLogger::Log(FError);
        return false;
    }
    FError.clear();
    return true;
}

void TRESTMetadata::CreateFromREST(const TRESTClient& client)
{
    FEntities.clear();
    TRESTResponse r = client.Execute("GET", "$metadata", {}, {}, "application/xml", 300000);
    if (r.Status != 200) {
        // Status 0 stands for no answer, and the client's own error text is used then.
        FError = r.Status ? "the service answered " + std::to_string(r.Status) + " to its metadata" : r.Error;
        TQVLogger::Log(FError);
        return;
    }
    ParseMetadata(r.Body);
}

const TRESTEntityMetadata* TRESTMetadata::Entity(const std::string& name) const
{
    auto it = FEntities.find(name);
    return it == FEntities.end() ? nullptr : it->second.get();
}

TFieldType TRESTMetadata::GetFieldType(const std::string& entity, const std::string& field) const
{
    const TRESTEntityMetadata* e = Entity(entity);
    const TRESTPropertyMetadata* p = e ? e->Property(field) : nullptr;
    // An unknown entity or field counts as a string, so its text is passed on unchanged.
    return p ? p->FType : TFieldType::ftString;
}

bool TRESTMetadata::IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const
{
    const TRESTEntityMetadata* e = Entity(entity);
    const TRESTPropertyMetadata* p = e ? e->Property(field) : nullptr;
    // The name comes back in the service's spelling; when nothing is found the caller's text is
    // left alone.
    if (p)
        propertyname = p->FName;
    return p != nullptr;
}

nlohmann::ordered_json FieldTextToJson(TFieldType kind, const std::string& text)
{
    switch (kind) {
    case TFieldType::ftInteger: {
        int64_t v = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text must be a number: "42" becomes 42, while "42x", "+5" and an empty text
        // stay texts.
        if (ec == std::errc() && ptr == text.data() + text.size())
            return v;
        return nlohmann::ordered_json(text); // not a number: the text as it is
    }
    // "true" gives false, since "1" is the one text taken as true.
    case TFieldType::ftBoolean: return text == "1";
    case TFieldType::ftDateTime: return DateTimeTextToODataDate(text);
    case TFieldType::ftGuid: {
        // 38 characters are a GUID of 36 with its braces. The first and last character are cut and
        // the rest is lower-cased; a lone "{" gives an empty text.
        if (text.size() == 38 || (!text.empty() && text.front() == '{'))
            return text.size() >= 2 ? LowerAscii(text.substr(1, text.size() - 2)) : std::string();
        if (TrimView(text).empty())
            return nullptr;
        return text;
    }
    case TFieldType::ftUnknown: return nullptr;
    // Strings, memos and currency go out as JSON strings, so "12.50" keeps its digits as written.
    default: return text;
    }
}

nlohmann::ordered_json EmptyPropertyJson(const TRESTPropertyMetadata& p)
{
    if (p.FNullable)
        return nullptr;
    switch (p.FType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: return "";
    case TFieldType::ftInteger: return 0;
    case TFieldType::ftBoolean: return false;
    case TFieldType::ftCurrency: return "0.00";
    // Zero milliseconds since the start of 1970, in the OData JSON date form.
    case TFieldType::ftDateTime: return "/Date(0)/";
    default: return nullptr;
    }
}

nlohmann::ordered_json TRESTMetadata::GetMappedJsonValue(const std::string& entity, const std::string& prop,
                                                         const std::string& value) const
{
    const TRESTEntityMetadata* e = Entity(entity);
    const TRESTPropertyMetadata* p = e ? e->Property(prop) : nullptr;
    // Checked before the conversion, which would give null for an unknown type; here it is an
    // empty text.
    if (!p || p->FType == TFieldType::ftUnknown)
        return "";
    return FieldTextToJson(p->FType, value);
}

} // namespace qv
