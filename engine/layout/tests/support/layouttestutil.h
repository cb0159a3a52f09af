// Small helpers of the layout tests: a fake layout context and outside tools.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "layout/area.h"
#include "layout/layoutdoc.h"
#include "layout/renderer.h"

namespace qvt::testing {

// The rendered document as areas and formatting objects see it.
class TFakeContext : public TLayoutContext {
public:
    TPRTRenderer* renderer = nullptr;
    double layoutVersion = 3.0;
    int32_t verticalPosition = 0;
    bool renderMetaInfo = false;
    bool markFields = false;
    bool inVariable = false;
    int32_t pageCounter = 0;
    int32_t GetPageCounter() const override { return pageCounter; }
    std::map<std::u16string, std::u16string> pageTexts;
    std::vector<const void*> destroyed;

    TPRTRenderer* GetRenderer() override { return renderer; }
    double GetLayoutVersion() const override { return layoutVersion; }
    int32_t GetVerticalPosition() const override { return verticalPosition; }
    void SetVerticalPosition(int32_t y) override { verticalPosition = y; }
    bool GetRenderMetaInfo() const override { return renderMetaInfo; }
    bool GetMarkFields() const override { return markFields; }
    bool InVariableElement() const override { return inVariable; }
    void SetVariableElement(bool on) override { inVariable = on; }
    uwstring GetPageFunctionText(const uwstring& name) const override;
    void ObjectDestroyed(const void* object) override { destroyed.push_back(object); }
    std::vector<TPRTArea*> pageFuncTexts;  // owned
    void AddPageFuncText(TPRTArea* text) override { pageFuncTexts.push_back(text); }
    ~TFakeContext() override;
    std::vector<std::u16string> imageReferences;  // "name|language|partition"
    void AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition) override;
    int32_t horizontalPosition = 0;
    int32_t GetHorizontalPosition() const override { return horizontalPosition; }
    void SetHorizontalPosition(int32_t x) override { horizontalPosition = x; }
    std::map<std::u16string, TPRTLayoutInfo> layoutInfos;
    void RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) override;
    TPRTPageArea* currentPage = nullptr;  // not owned
    TPRTPageArea* GetCurrentPage() override { return currentPage; }
    bool finished = false;
    int32_t pageCount = 0;
    bool IsPaginationFinished() const override { return finished; }
    int32_t GetPageCount() const override { return pageCount; }
    TPRTArea* pageFormatArea = nullptr;  // not owned
    TPRTArea* GetPageFormatArea() override { return pageFormatArea; }
};

// Runs a program found in PATH; its stdout in out, its exit code as the result (-1 when it
// could not start).
int RunProgram(const std::vector<std::string>& argv, std::string& out);
std::string ScratchFolder(const std::string& name);
void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadAll(const std::string& path);
// The lytpdf host of the build under test.
std::string Lytpdf();

// Runs the process under de_DE.UTF-8 (decimal comma) for its lifetime, as a desktop
// program that takes its locale from the environment does. The locale is compiled into a
// scratch folder once; `active` is false when that failed.
class TCommaDecimalLocale {
public:
    TCommaDecimalLocale();
    ~TCommaDecimalLocale();
    TCommaDecimalLocale(const TCommaDecimalLocale&) = delete;
    TCommaDecimalLocale& operator=(const TCommaDecimalLocale&) = delete;
    bool active = false;

private:
    std::string saved;
};

}  // namespace qvt::testing
