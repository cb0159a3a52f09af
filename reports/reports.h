#pragma once
// Report templates: the template read into a command tree, the commands that run it
// against one layout-engine document, and the report document with its outputs.

#include "reports/export.h"
#include "reports/expressions.h"
#include "reports/reportdata.h"
#include "reports/selections.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_Document;
class TQV_DocCommand;
class TQV_Object;
class TQV_Guest;
class TVIRidaruDLL;
class TGuestReport;
class TGuestAggregate;
class TSeatReport;
class THistoryReport;
class TSeatingHistory;
class TPlaceCardLayout;
class TMustacheTemplate;

// A template that cannot be read or run: the message names the file (or element)
// and the line.
class EReportTemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the commands send their report elements: the engine through the binding, or a
// recorder in tests.
class IQVReportOutput {
public:
    virtual ~IQVReportOutput() = default;
    virtual void StartElement(uint32_t doc, const std::string& name) = 0;
    virtual void EndElement(uint32_t doc, const std::string& name) = 0;
    virtual void SetAttribute(uint32_t doc, const std::string& name, const std::string& value) = 0;
    virtual void PrintText(uint32_t doc, const std::string& text) = 0;
    virtual void PrintXml(uint32_t doc, const std::string& text) = 0;
};

// The control flags are the export engine's (cfBreak, cfContinue).
using TControlFlag = TExpControlFlag;
constexpr uint8_t cfNone = 0;

class TQV_DocOpcode {
public:
    TQV_DocOpcode(TQV_Document* document, TQV_DocCommand* owner);
    virtual ~TQV_DocOpcode() = default;
    TQV_DocOpcode(const TQV_DocOpcode&) = delete;
    TQV_DocOpcode& operator=(const TQV_DocOpcode&) = delete;
    virtual void Execute(uint32_t dochandle) = 0;

    TQV_Document* FDocument;
    uint32_t FDocHandle = 0;
    TQV_DocCommand* FOwner;
};

class TQV_DocCommand : public TQV_DocOpcode {
public:
    // Appended to owner's children when an owner is given (the owner then owns it).
    static TQV_DocCommand* Create(TQV_Document* document, std::vector<std::string> attribs, std::string name,
                                  TQV_DocCommand* owner, long line = 0);
    TQV_DocCommand(TQV_Document* document, std::vector<std::string> attribs, std::string name,
                   TQV_DocCommand* owner, long line);
    void Execute(uint32_t dochandle) override;
    void ExecuteElement(uint32_t dochandle);
    void ClearCommands() { FCommandList.clear(); }
    void SetBreak();
    void SetContinue();

    // The raw value of an attribute, empty when absent.
    std::string Attr(const std::string& name, bool* present = nullptr) const;
    // The attribute evaluated as a value expression.
    std::string Eval(const std::string& name);
    bool Is(const char* name) const;

    std::string FCommand;
    std::vector<std::string> FAttribs;
    std::vector<std::unique_ptr<TQV_DocOpcode>> FCommandList;
    uint8_t FControlFlags = cfNone;
    long FLine = 0;

protected:
    // Runs the children after clearing the flags; stops after a child leaving one of stopOn.
    void RunChildren(uint32_t dochandle, uint8_t stopOn);

private:
    void RunFor(uint32_t dochandle);
    void RunForEach(uint32_t dochandle);
    void RunAdd();
};

class TQV_DocText : public TQV_DocOpcode {
public:
    TQV_DocText(TQV_Document* document, std::string text, TQV_DocCommand* owner);
    void Execute(uint32_t dochandle) override;
    std::string FText;
};

class TQV_DocXML : public TQV_DocOpcode {
public:
    TQV_DocXML(TQV_Document* document, TQV_DocCommand* owner);
    void Execute(uint32_t dochandle) override;
    std::string FWriter;
};

// The report language's include (the dynamic forms have a class of the same name).
namespace reports {
class TQV_IncludeCommand : public TQV_DocCommand {
public:
    TQV_IncludeCommand(TQV_Document* document, std::vector<std::string> attribs, std::string name,
                       TQV_DocCommand* owner, long line);
    void Execute(uint32_t dochandle) override;
    std::string FCachedReportName;
    // How often a template or plan was read into this include (tests).
    int FLoads = 0;
};
} // namespace reports

// Parses template text into the document's tree (or, with a place-card layout, into its
// card list; or, with a current command, into that command). Throws
// EReportTemplateError naming source, line and column on malformed text.
void ParseReportText(TQV_Document* document, const std::string& text, const std::string& source,
                     TQV_DocCommand* current = nullptr, TPlaceCardLayout* placecards = nullptr);

// Reads a template file: a byte-order mark decides, then the declaration (any case),
// then UTF-8 when valid, else Windows-1252. Throws EReportTemplateError when the file
// cannot be read.
std::string ReadTemplateFile(const std::string& fileName);

// A length of the report's markup in millimetres, read as the layout engine reads it: a
// percentage of the reference (whole percent), cm, mm, pt, in, tw, px, em (of the font
// size in points), a bare number in pixels. Anything else is 0.
double ReportLengthMM(std::string_view text, double referenceMM, double fontSizePt = 10);

// Names an include may use: no folders, no "..", nothing absolute.
bool IsPlainTemplateName(const std::string& name);

// The orientation asked of a print run; poDefault takes that of the report's pages.
enum TPrinterOrientationOverride { poPortrait, poLandscape, poDefault };

// The printer of a print run (the application's print dialog and printer).
class IQVReportPrinter {
public:
    virtual ~IQVReportPrinter() = default;
    // Prepares the dialog for pages 1 .. pageCount and, unless silent, shows it; false
    // when the user cancelled. from and to (1-based) come back as the range to print.
    virtual bool Setup(bool silent, int pageCount, int& from, int& to) = 0;
    // 0 portrait, 1 landscape.
    virtual void SetOrientation(int orientation) = 0;
    virtual void BeginDoc() = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
};

// The GVX pages of a report as the player shows them.
class IQVReportPageView {
public:
    virtual ~IQVReportPageView() = default;
    virtual void Load(const std::vector<std::string>& gvxLines) = 0;
    virtual int PageCount() const = 0;
    // 0 portrait, 1 landscape.
    virtual int PageOrientation() const = 0;
    // Draws the page (0-based) on the printer's canvas at 100 %, from the paper's edge.
    virtual void OutputPage(int index, IQVReportPrinter& printer) = 0;
};

// Set by the GVX player and the main window; printing is unavailable while unset.
struct TReportPrinting {
    std::function<std::unique_ptr<IQVReportPageView>()> MakeView;
    std::function<std::unique_ptr<IQVReportPrinter>()> MakePrinter;
};
TReportPrinting& ReportPrinting();

// Tells the user what a finished run left out (guests whose code could not be made); the
// window side shows it, unset it goes to the log only.
std::function<void(const std::string& message)>& ReportLeftOutNotice();

// The run state of a document shared by all commands.
struct TReportRunState {
    TQV_Object* FCurrentContextObject = nullptr;
    TQV_Guest* FCurrentContextGuest = nullptr;
    TQV_Object* FCurrentRoomContext = nullptr;
    TQV_Object* FCurrentTableContext = nullptr;
    std::string FCurrentRoomContextId;
    std::string FCurrentTableContextId;
    std::string FCurrentContextObjectId;
    TGuestReport* FCurrentGuestReport = nullptr;
    TGuestAggregate* FCurrentGuestAggregate = nullptr;
    TSeatReport* FCurrentSeatReport = nullptr;
    THistoryReport* FCurrentHistoryReport = nullptr;
    // Guests and seats the guest and seat lists looked at to pick their rows, over the run.
    int64_t FRowsLookedAt = 0;
    // The seating history the run's history lists read (one request to the service), kept
    // for the next list of the same event and start: a list per table would ask per table.
    std::shared_ptr<TSeatingHistory> FHistory;
    std::string FHistoryKey;
    int64_t FHistoriesRead = 0;
};

class TQV_Document : public IQVReportDocument, public IQVExpressionScope {
public:
    // Reads and parses the template; reportData is the settings REPORTDATA (not owned).
    TQV_Document(TGenericDataSet* reportData, const std::string& templateFile);
    explicit TQV_Document(TQV_Report& report, const std::string& templateFile);
    ~TQV_Document() override;

    // The GVX text of one run, as lines. Throws EReportTemplateError (with the engine's
    // text when the engine failed).
    std::vector<std::string> Execute();
    // Writes the report as a PDF file.
    void OutputToPDF(const std::string& fileName);
    // Prints the report; true when printing took place (false: the dialog was cancelled).
    bool OutputToPrinter(bool silent, TPrinterOrientationOverride orientation);
    // Runs the tree against an open engine document (tests with a recording output).
    void Run(uint32_t dochandle);

    // IQVExpressionScope
    TGenericDataSet* DefaultDataSet() override { return FReportData; }
    std::string DefaultSetName() const override { return "REPORTDATA"; }
    TQV_Guest* CurrentGuest() override { return FRun.FCurrentContextGuest; }

    // The binding (LayoutDLL unless set) and where elements go (the binding unless set).
    void SetBinding(TVIRidaruDLL* dll) { FDll = dll; }
    TVIRidaruDLL& Binding();
    void SetOutput(IQVReportOutput* out) { FOutput = out; }
    IQVReportOutput& Output();

    // Evaluates with the run's limits.
    std::string Evaluate(const std::string& text, const TQV_DocCommand* where);
    // Counts a loop step of the run; throws past the run's limit.
    void CountStep(const TQV_DocCommand& where);
    // An error naming the element and its line.
    [[noreturn]] void Fail(const TQV_DocCommand& where, const std::string& what) const;
    void SetField(const std::string& var, const std::string& value);

    TQV_DocCommand* Root() const { return FDocRoot.get(); }
    const std::string& TemplateFile() const { return FTemplateFile; }

    std::unique_ptr<TQV_DocCommand> FDocRoot;
    TReportRunState FRun;
    // Page geometry in millimetres; zero until a page style or format sets it.
    float FPageWidth = 0, FPageHeight = 0;
    float FBodyMarginLeft = 0, FBodyMarginTop = 0, FBodyMarginRight = 0, FBodyMarginBottom = 0;

    static constexpr int64_t kMaxRunSteps = 1000000;
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxIncludeDepth = 32;
    static constexpr int kMaxPrefixChain = 64;
    static constexpr int64_t kMaxCards = 1000;

    // The barcode-data template, read on each run's first barcode.
    std::unique_ptr<TMustacheTemplate> FBarcodeDataTemplate;
    // Guests of the last run whose barcode could not be made.
    std::vector<TQV_Guest*> FailedGuests;
    // The place-card sheets (0 the first) each guest's cards went on in the last run, and
    // the sheet being filled; a sheet is a printed page.
    std::vector<std::pair<TQV_Guest*, int>> GuestSheets;
    int FCardSheet = 0;
    // The pages (1 the first) the last OutputToPrinter printed.
    int PrintedFrom = 0, PrintedTo = 0;
    // Whether each of the guest's cards went on a page the last print printed.
    bool GuestPrinted(const TQV_Guest* guest) const;

private:
    std::string ProduceGvx();
    // Tells the user which guests of the last run got no code.
    void TellLeftOut() const;
    // Names the pictures asked for since the last call that were not found.
    void TellMissingPictures() const;

    TGenericDataSet* FReportData;
    std::unique_ptr<TGenericDataSet> FOwnData;
    std::string FTemplateFile;
    TVIRidaruDLL* FDll = nullptr;
    IQVReportOutput* FOutput = nullptr;
    std::unique_ptr<IQVReportOutput> FDllOutput;
    int64_t FSteps = 0;
};

// Registers the report document as the maker of every report's document.
void RegisterReportDocuments();

} // namespace qv
