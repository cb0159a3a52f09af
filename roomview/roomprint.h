#pragma once
// Printing a room: the settings dialog on the form "PRINTROOM" with its page count
// and live preview, the room (or one print area) scaled onto one sheet or tiled over
// several with cut and alignment marks, and the same drawing written to a PDF file.
// Page measures are millimetres, room measures world units.

#include "model/types.h"
#include "roomview/roomtiling.h"
#include "ui/dialogs/prompts.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

class QPrinter;
class QWidget;

namespace qv {

class IQVCanvas;
class TGenericDataSet;
class TPrintAreaItem;
class TQV_Group;
class TQV_ViewControl;
struct TQVRect;

// What room printing asks of the main window.
class IQVRoomPrintHost {
public:
    virtual ~IQVRoomPrintHost() = default;
    // FSystemData: remembers the "ROOMPRT_" fields and "PDF_DATADIR".
    virtual TGenericDataSet& SystemData() = 0;
    // FLocalData: receives the print-area choices.
    virtual TGenericDataSet& LocalData() = 0;
    // The program's current printer.
    virtual QPrinter& Printer() = 0;
    // The printer setup dialog on that printer; true when confirmed.
    virtual bool PrinterSetup(QPrinter& printer) = 0;
    // The save dialog: true with the chosen file name.
    virtual bool SaveDialog(const std::string& filter, const std::string& defaultExt, const std::string& startDir,
                            std::string& fileName) = 0;
    // An error box by prompt id with one argument.
    virtual void ShowError(const std::string& promptId, const std::string& arg) = 0;
};

void SetRoomPrintHost(IQVRoomPrintHost* host);
// The registered host, else a default one with its own data sets, a printer and
// Qt's dialogs.
IQVRoomPrintHost& RoomPrintHost();

// What ReadPrintSettings makes of a settings record.
struct TRoomPrintSettings {
    TPrintAreaItem* PrintArea = nullptr;  // none: the whole room
    bool Tiled = false;
    TPrintMargins Margins;
    int32_t Overlap = 0;                  // mm, the cut strip included (tiled only)
    double OutputWidth = 0, OutputHeight = 0;  // mm (tiled only)
    TViewOptions Options;
};

// The settings of a record for a room; display are the options the screen shows.
TRoomPrintSettings ReadPrintSettings(const TGenericDataSet& settings, TQV_Group& room, TViewOptions display);

// Sheet measures of a printer in millimetres.
TSheetMetrics PrinterSheetMetrics(QPrinter& printer, bool* monochrome = nullptr);

// The extent printed: the print area, else the room (each side at least 1).
TQVRect PrintedExtent(TQV_Group& room, const TPrintAreaItem* area);

// Prints on an open printer (the job is begun and ended here). False when the
// printer could not start or the tiled grid is refused (grid error in *why).
bool PrintRoomSingle(QPrinter& printer, TQV_Group& room, const TRoomPrintSettings& s, TViewmode mode);
bool PrintRoomTiled(QPrinter& printer, TQV_Group& room, const TRoomPrintSettings& s, TViewmode mode,
                    TTileGridError* why = nullptr);

// The sheet count of a tiled print of the room or area at output width w (mm); 0
// when the settings are refused.
int64_t calculateNumberOfPages(QPrinter& printer, TQV_Group& room, const TPrintAreaItem* area, double w,
                               const TPrintMargins& m, int32_t overlap);

// The preview of the settings on a canvas in pixels, inside rect.
void PaintPrintPreview(QPrinter& printer, TQV_Group& room, const TGenericDataSet& settings, TViewOptions display,
                       TViewmode mode, IQVCanvas& canvas, const TQVRect& rect);

// Fills a settings record for the dialog from the defaults and what the system data
// remembers (steps before the dialog shows).
void PrepareRoomPrintSettings(TGenericDataSet& settings, TQV_Group& room, IQVRoomPrintHost& host);
// After OK: the settings the system data remembers (never the dialog's own fields).
void RememberRoomPrintSettings(const TGenericDataSet& settings, IQVRoomPrintHost& host);

// The settings dialog; the view control prints and must outlive it.
class TRoomPrintConfigForm : public TDynamicPromptForm {
    Q_OBJECT
public:
    TRoomPrintConfigForm(QWidget* owner, TQV_ViewControl& view, IQVRoomPrintHost& host);
    ~TRoomPrintConfigForm() override;

    QList<QAction*> GetActionList() override;
    // "PRINT_CONFIG": the printer setup, then the printer's name, preview and count.
    void PRINT_CONFIGExecute();
    // "PRINTWIDTH_CHANGE": the page count message and the height of the width.
    void PRINTWIDTH_CHANGEExecute();
    // The grid the settings give; the preview and OK follow it.
    bool SettingsUsable(std::string* reason = nullptr) const;
    // The preview widget over the form's render area (none before the form shows).
    QWidget* Preview() const { return FPreview; }
    TQV_ViewControl* View() const;

protected:
    void FormShow() override;

private:
    TGenericDataSet* local() const;
    TQV_Group* room() const;

    QPointer<TQV_ViewControl> fView;
    IQVRoomPrintHost& FHost;
    QAction* FPrintConfig = nullptr;
    QAction* FWidthChange = nullptr;
    QPointer<QWidget> FPreview;
};

// EditPrintSettings: the dialog on settings; true on OK (settings then hold the
// values and the system data remembers them).
bool EditPrintSettings(TQV_ViewControl& view, TGenericDataSet& settings);

// "PRINT_ROOM": settings dialog, then the print on the host's printer. False when
// cancelled or failed (a failure is shown); never throws.
bool PrintRoom(TQV_ViewControl& view);
// "SAVEPDF_ROOM": file name, settings dialog, then the same drawing into that PDF
// through a temporary file renamed over it; the old file stays on failure.
bool SaveRoomPDF(TQV_ViewControl& view);
// Writes the print of the settings into a PDF file (temporary file, renamed);
// false with the reason when it fails, the old file kept.
bool WriteRoomPDF(const std::string& fileName, QPrinter& layoutFrom, TQV_Group& room, const TRoomPrintSettings& s,
                  TViewmode mode, std::string& error);

} // namespace qv
