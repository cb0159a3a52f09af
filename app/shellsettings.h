#pragma once
// Pieces of the system settings that need no window: seat sizes from their texts,
// qualified field names, the fields that are kept out of the settings files, and the
// per-user store those fields live in instead.

#include <cstdint>
#include <string>

namespace qv {

// "45cm" and the like: the last two characters dropped, the rest read as an integer
// (fallback when it is none), clamped to 50 .. 150.
int32_t SeatWidthFromText(const std::string& text, int32_t fallback);
// The same reading without clamping; 150 when the rest is no integer.
int32_t SeatDistanceFromText(const std::string& text);

// "SET.FIELD" split at the first dot; a name without a dot or beginning with one is a
// field of the default data set.
struct TQualifiedName {
    bool HasDataSet = false;
    std::string DataSet;
    std::string Field;
};
TQualifiedName SplitQualifiedName(const std::string& name);

// The account passwords of the mail, mail-service and document-service settings.
// They never reach the system data set, the settings files or the log.
bool IsSecretField(const std::string& fieldname);

// A small ini file readable by its owner only (mode 0600), written whole through a
// temporary file of the same mode.
class TSecretStore {
public:
    explicit TSecretStore(std::string fileName) : FFileName(std::move(fileName)) {}
    const std::string& FileName() const { return FFileName; }
    std::string Get(const std::string& field) const;
    // Throws std::runtime_error when the file cannot be written or the value holds a
    // line break.
    void Set(const std::string& field, const std::string& value);

private:
    std::string FFileName;
};

} // namespace qv
