#pragma once
// The export engine: an export template (root QV_EXPORT) run over the open event's
// guest list or seating history into delimited text lines.

#include "event/exportdata.h"
#include "reports/expressions.h"
#include "reports/selections.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class TQV_Event;
class TQV_Export;

// A template that cannot be read: the message names the file, line and column.
class EExportTemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TQV_ExpOpcode {
public:
    explicit TQV_ExpOpcode(TQV_Export* document, TQV_ExpOpcode* owner) : FDocument(document), FOwner(owner) {}
    virtual ~TQV_ExpOpcode() = default;
    virtual void Execute(uint32_t dochandle) = 0;

    TQV_Export* FDocument;
    uint32_t FDocHandle = 0;
    TQV_ExpOpcode* FOwner;
};

enum TExpControlFlag : uint8_t { cfBreak = 1, cfContinue = 2 };

class TQV_ExpCommand : public TQV_ExpOpcode {
public:
    TQV_ExpCommand(TQV_Export* document, TQV_ExpOpcode* owner, std::string command, std::vector<std::string> attribs);
    void Execute(uint32_t dochandle) override;
    // The raw value of an attribute (name=value lines), empty when absent.
    std::string Attr(const std::string& name, bool* present = nullptr) const;
    std::string Eval(const std::string& name);

    std::string FCommand;
    std::vector<std::string> FAttribs;
    std::vector<std::unique_ptr<TQV_ExpOpcode>> FCommandList;
    uint8_t FControlFlags = 0;

private:
    void RunChildren(uint32_t dochandle, uint8_t stopOn);
    void MarkUp(uint8_t flag, std::initializer_list<const char*> stopAt);
    void RunFor(uint32_t dochandle);
};

class TQV_ExpText : public TQV_ExpOpcode {
public:
    TQV_ExpText(TQV_Export* document, TQV_ExpOpcode* owner, std::string text)
        : TQV_ExpOpcode(document, owner), FText(std::move(text))
    {
    }
    void Execute(uint32_t dochandle) override;
    std::string FText;
};

// A GUESTLIST or SEATHISTORY run.
struct TExportTable {
    bool FHistory = false;
    bool FInvitedOnly = false;
    std::string FSortedBy;
    std::string FFilterBy;
    std::vector<std::vector<std::string>> FColumnAttribs;
    std::vector<std::string> FColumnFields;
    std::vector<std::string> FColumnHeaders;
    std::unique_ptr<TSelections> FSelections;
    double FFromDate = 0;
};

class TQV_Export : public IQVExpressionScope {
public:
    // Reads and parses the template; throws EExportTemplateError (or the file error).
    explicit TQV_Export(const std::string& templatename);
    ~TQV_Export() override;

    // Runs the template with these parameters; the lines.
    std::vector<std::string> ExecuteExport(const TGenericDataSet& exportdata);

    // IQVExpressionScope
    TGenericDataSet* DefaultDataSet() override { return FExportData.get(); }
    std::string DefaultSetName() const override { return "EXPORTDATA"; }

    // The event exported; the open event unless set.
    void SetEvent(TQV_Event* event) { FEvent = event; }
    TQV_Event* Event() const;

    // Loop rounds a single for may run; more is cut off and logged.
    static constexpr int64_t kMaxLoopSteps = 1000000;
    // Element nesting the parser accepts.
    static constexpr int kMaxDepth = 256;

    // Used by the command nodes.
    void Append(const std::string& text);
    void NewLine();
    std::unique_ptr<TExportTable> FCurrentGuestExport;
    std::unique_ptr<TExportTable> FCurrentHistoryExport;
    void WriteTable(TExportTable& table);

private:
    std::unique_ptr<TExportDataset> FExportData;
    std::vector<std::string> FExportText;
    std::unique_ptr<TQV_ExpCommand> FDocRoot;
    TQV_Event* FEvent = nullptr;
};

// The guest-list exporter of the program, built from "process_export.xml" of the
// template folder on first need and kept; a template that cannot be read throws each
// time it is asked for.
TQV_Export& GetCSVExporter();

// Text read from template bytes: a byte-order mark decides, then the declared
// encoding, then UTF-8 when the bytes are valid UTF-8, else Windows-1252. UTF-8 out,
// without the declaration's encoding.
std::string DecodeTemplateText(const std::string& bytes);

// Values joined into one line: a value holding the separator, the quote, a carriage
// return or a line feed is put in quotes with its quotes doubled.
std::string JoinExportValues(const std::vector<std::string>& values, const std::string& sep, const std::string& quote);

} // namespace qv
