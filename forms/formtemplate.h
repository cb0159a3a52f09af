#pragma once
// Form templates: an XML file read once into a small program whose control
// elements (if, select, case, set, for, break, continue, include, STATIC,
// form-title) run against the current data at each build; every other element
// goes, with its attributes, to a receiver that builds the form from it.
//
// Templates are outside input. A template is refused whole, with one error
// naming file, line and column, when it is malformed, declares entities, is
// larger than the byte limit or nests deeper than the depth limit; a build
// stops with such an error when includes nest too deep or in a cycle, when
// loops pass too often or when it hands out too many elements.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class TGenericDataSet;

// Receives the output elements of one execution in document order. The
// attribute list holds "@name=value" entries, values as written.
class IQVFormReceiver {
public:
    virtual ~IQVFormReceiver() = default;
    virtual void QVFormsStartElement(const std::string& name, const std::vector<std::string>& attribs) = 0;
    virtual void QVFormsEndElement(const std::string& name) = 0;
    virtual void QVFormsCharData(const std::string& text) = 0;
};

// A template that cannot be read or run; what() names file, line and column.
class EFormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFormLimits {
    size_t MaxFileBytes = 1u << 20;
    int MaxNesting = 64;
    int MaxIncludeDepth = 8;
    int64_t MaxLoopPasses = 10000;  // per build, all loops together
    int64_t MaxElements = 20000;    // output elements per build
    int64_t MaxIncludes = 1000;     // templates and plans included per build, all includes together
};
const TFormLimits& FormLimits();

// Maps a form id to its file; the default is the input-form path rule with a
// fall-back to the English template.
using TFormPathResolver = std::function<std::string(const std::string& formId)>;
std::string ResolveFormPath(const std::string& formId);

// A name that may pick no file: separators, "..", drive letters or a leading
// "/" are refused.
bool IsSafeFormName(const std::string& name);

// Reads a template file as UTF-8 text: its declared encoding, else UTF-8, else
// Windows-1252. Throws EFormError when the file cannot be opened or is too large.
std::string ReadFormFile(const std::string& path);

class TQV_FormCommand;
class TQV_FormText;

class TQV_Form {
public:
    // Resolves and parses the template of formId. A missing file gives an empty
    // program (logged); a refused file keeps its error for Execute.
    explicit TQV_Form(const std::string& formId, TFormPathResolver resolver = ResolveFormPath);
    // A program from template text (name stands for the file in messages).
    static std::unique_ptr<TQV_Form> FromText(const std::string& text, const std::string& name,
                                              TFormPathResolver resolver = ResolveFormPath);
    ~TQV_Form();
    TQV_Form(const TQV_Form&) = delete;
    TQV_Form& operator=(const TQV_Form&) = delete;

    // Runs the program into the receiver. Throws EFormError for a refused
    // template or a limit broken during the run.
    void Execute(IQVFormReceiver& frame);

    bool HasRoot() const { return FFormRoot != nullptr; }
    const std::string& LoadError() const { return FLoadError; }
    const std::string& FileName() const { return FFileName; }

private:
    struct Run;
    TQV_Form(TFormPathResolver resolver);
    void ParseInto(const std::string& text, const std::string& fileName, TQV_FormCommand* into);

    friend class TQV_FormCommand;
    friend class TQV_IncludeCommand;
    friend class TQV_FormParser;
    friend class TQV_FormText;

    std::unique_ptr<TQV_FormCommand> FFormRoot;
    // Roots replaced by a later "form" element while the program ran: they live
    // until the run that replaced them ends.
    std::vector<std::unique_ptr<TQV_FormCommand>> FRetiredRoots;
    // Elements and text before the root element: kept, never run.
    std::vector<std::unique_ptr<TQV_FormCommand>> FOrphans;
    IQVFormReceiver* FDynamicFrame = nullptr;
    Run* FRun = nullptr;
    TFormPathResolver FResolver;
    std::string FFileName;
    std::string FLoadError;
};

// The template expression evaluator: "$key" language text, "%file" value file,
// "=count(FIELD)", "@FIELD" or "@FIELD[index]", anything else the text itself.
std::string EvaluateFormValue(const std::string& text);

// Reads a field as templates and conditions do, through the main window:
// "set.field" from that data set, a plain name from defaultSet (not found when
// there is none). Password fields read empty. found is false when nothing answers.
std::string ReadFormField(const std::string& name, const TGenericDataSet* defaultSet, bool* found = nullptr);

}  // namespace qv
