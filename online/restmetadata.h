#pragma once
// What the service's "$metadata" document declares: per entity type its
// properties (kind, nullable, length, key) and key fields.

#include "core/fields.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TRESTClient;

struct TRESTPropertyMetadata {
    std::string FName;
    TFieldType FType = TFieldType::ftUnknown;
    bool FNullable = true;
    int FMaxLength = 0;
    bool FKeyfield = false;
    static TRESTPropertyMetadata Create(const std::string& name, const std::string& typeName, bool nullable,
                                        int maxLength, bool keyfield);
};

class TRESTEntityMetadata {
public:
    explicit TRESTEntityMetadata(std::string name) : FEntityName(std::move(name)) {}
    const std::string& EntityName() const { return FEntityName; }
    // Looked up ignoring letter case; null when not declared.
    const TRESTPropertyMetadata* Property(const std::string& name) const;
    // In declaration order.
    const std::vector<TRESTPropertyMetadata>& Properties() const { return FProperties; }
    const std::vector<std::string>& KeyFields() const { return FKeyFields; }

    void AddProperty(TRESTPropertyMetadata p);
    void AddKey(const std::string& name) { FKeyFields.push_back(name); }
    void MarkKeys();

private:
    std::string FEntityName;
    std::vector<TRESTPropertyMetadata> FProperties;
    std::map<std::string, size_t> FPropertyMap; // lower-cased name -> index
    std::vector<std::string> FKeyFields;
};

class TRESTMetadata {
public:
    // GETs "$metadata" from the client and parses it; a failure is logged and
    // leaves the metadata empty (Error() tells why).
    void CreateFromREST(const TRESTClient& client);
    // False (and empty metadata) when the text is no well-formed document.
    bool ParseMetadata(const std::string& text);

    const TRESTEntityMetadata* Entity(const std::string& name) const;
    bool Empty() const { return FEntities.empty(); }
    const std::string& Error() const { return FError; }

    TFieldType GetFieldType(const std::string& entity, const std::string& field) const;
    bool IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const;
    nlohmann::ordered_json GetMappedJsonValue(const std::string& entity, const std::string& prop,
                                              const std::string& value) const;

private:
    std::map<std::string, std::unique_ptr<TRESTEntityMetadata>> FEntities;
    std::string FError;
};

// A present field value as the JSON of its kind.
nlohmann::ordered_json FieldTextToJson(TFieldType kind, const std::string& text);
// The value written for a declared property that the record lacks.
nlohmann::ordered_json EmptyPropertyJson(const TRESTPropertyMetadata& p);

} // namespace qv
