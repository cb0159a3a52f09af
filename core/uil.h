#pragma once
// The program's one door to its texts: lookups by section and key in the current
// language, language switching, and the texts that no language file held.
//
// Lookups may come from any thread; switching happens on the user-interface thread.
// Missed texts are kept in memory and written to the per-user language file when the
// event loop is next idle, at a switch of language and at exit: a lookup never writes
// and never throws.

#include <functional>
#include <string>
#include <string_view>

namespace qv {

// What the texts need of the main window: its system data set's field LANGUAGE.
class IQVLanguageField {
public:
    virtual ~IQVLanguageField() = default;
    virtual std::string ReadLanguageField() const = 0;  // empty when the field is missing
    virtual void WriteLanguageField(const std::string& code) = 0;
};
// Registered by the main window at start-up; nullptr unregisters it. Not owned.
void SetLanguageFieldHost(IQVLanguageField* host);

// Number, currency and date formats of the user's default locale.
struct TQVFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string CurrencyString = "$";
    int CurrencyDecimals = 2;
    std::string ShortDateFormat = "yyyy-MM-dd";
    std::string LongTimeFormat = "HH:mm:ss";
};
const TQVFormatSettings& UserFormatSettings();

std::string GetUILText(const std::string& section, const std::string& key, const std::string& defaultText);
std::string GetUILTextMultiline(const std::string& section, const std::string& key, const std::string& defaultText);
std::string GetUILTextLF(const std::string& section, const std::string& key, const std::string& defaultText);

std::string GetCurrentUILanguageCode();  // upper case, "DE" at start
std::string GetUILanguage();
// A language counts only when its main text file ships; any other gives English.
void SetUILanguage(const std::string& code);
std::string GetDefaultUILanguage();

// The language whose texts lie under every other one.
inline constexpr const char* kFallbackUILanguage = "EN";
bool IsUILanguageShipped(const std::string& code);
// The code in upper case when its language ships, otherwise English.
std::string ShippedUILanguage(const std::string& code);
// A per-language file: pathOf(current code) when it exists, else pathOf("EN").
std::string LanguageFilePath(const std::function<std::string(const std::string& code)>& pathOf);

std::string GetInputFormPath(const std::string& formName);
std::string LoadInputFormText(const std::string& formName);
std::string TranslateDataTextList(const std::string& commaList);
std::string TranslateFormDescription(const std::string& formName, const std::string& text);

bool StartsWithText(const std::string& text, const std::string& prefix);
bool EndsWithText(const std::string& text, const std::string& suffix);

// Writes the texts missed so far into the per-user language file. Failures are kept
// for the next try and never raised. Returns false when a write failed.
bool FlushMissingTexts();
// Flushes the missed texts, then frees the language files; called when the program ends.
void FreeLanguageFiles();

}  // namespace qv
