#pragma once
// Files parsed GVX records into pages while the text is read, and replays any page onto
// a drawing device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reports/gvx/gvxdriver.h"
#include "reports/gvx/gvxrecord.h"

namespace qv {

class TGvxView;
class TGvxRenderer;

// name=value pairs, names compared without regard to ASCII case; an empty value removes
// the name and a missing name reads as empty.
class TGvxProperties {
public:
    void set(const std::string& name, const std::string& value);
    std::string get(const std::string& name) const;

private:
    std::vector<std::pair<std::string, std::string>> fitems;
};

struct TGVXSelPos {
    int32_t FPageNo = -1;
    int32_t FRegionIdx = -1;
    int32_t FTextPos = -1; // -1: the end of the region's text
    TQVPoint FHitPos;
};

class TGvxPage {
public:
    TGvxPage() = default;
    ~TGvxPage();
    TGvxPage(const TGvxPage&) = delete;
    TGvxPage& operator=(const TGvxPage&) = delete;

    void addCommand(TGvxRecord* rec);
    void addCommandList(const std::vector<TGvxRecord*>& reclist);
    void render(TGvxRenderer& renderer);
    void setproperty(const std::string& propname, const std::string& propval) { fProperties.set(propname, propval); }
    std::string getproperty(const std::string& propname) const { return fProperties.get(propname); }
    void ClearSelection() { fselregion.reset(); }

    std::vector<TGvxRecord*> fcommands;
    // How many of the renderer's records from outside any page this page replays first:
    // shared, not copied into every page.
    size_t fglobalcount = 0;
    bool fdebugmode = false;
    TGvxProperties fProperties;
    int32_t fwidth = 0;
    int32_t fheight = 0;
    std::unique_ptr<TGvxRegion> fselregion, fgpselregion;
    int32_t FPageIdx = 0;
    std::vector<std::unique_ptr<TGvxTextRegion>> ftextregions;
};

// Sender, the page size key ("841x595") and the orientation it may override ("0"
// portrait, "1" landscape).
using TPageOrientationOverrideEvent = std::function<void(TGvxRenderer& sender, const std::string& key, std::string& value)>;

class TGvxRenderer {
public:
    explicit TGvxRenderer(TGvxView* view = nullptr);
    ~TGvxRenderer();
    TGvxRenderer(const TGvxRenderer&) = delete;
    TGvxRenderer& operator=(const TGvxRenderer&) = delete;

    void setOutputDevice(TGVXDriver* device);
    TGVXDriver* device() const { return fdevice; }
    // Files one record (the renderer takes its own references).
    void addCommand(TGvxRecord* cmdrec);
    void renderPage(int32_t pageidx);
    void renderSelection(int32_t pageidx);
    int32_t GetPageWidth(int32_t) const { return fpagesize.Width; }
    int32_t GetPageHeight(int32_t) const { return fpagesize.Height; }
    void Reset();
    void SetDocumentProperty(const std::string& name, const std::string& value);
    std::string GetDocumentProperty(const std::string& name) const { return fProperties.get(name); }
    void CalcTextExtents(TGvxTextRegion& txtregion);

    int32_t TwipsPageWidth() const { return fpagesize.Width / 50; }
    int32_t TwipsPageHeight() const { return fpagesize.Height / 50; }
    int32_t PageCount() const { return static_cast<int32_t>(pageList.size()); }
    // 0 portrait, 1 landscape.
    int32_t PageOrientation();
    TGvxPage* Page(int32_t idx) const { return pageList.at(static_cast<size_t>(idx)).get(); }
    const std::vector<TGvxRecord*>& GlobalCommands() const { return fglobalcommands; }

    bool EDesignMode() const { return fDesignMode; }
    void SetEDesignMode(bool on) { fDesignMode = on; }
    bool ShowFrames() const { return fShowFrames; }
    void SetShowFrames(bool on) { fShowFrames = on; }
    TPageOrientationOverrideEvent OnGetPageOrientation;

    TGvxView* FView;
    TQVSize fpagesize{595276, 841890};
    TGvxPage* currentpage = nullptr;
    int32_t docStartPage = 0;
    bool fvarcolor = false;
    TGVXSelPos fSelStart, fSelEnd;
    std::string FPrinterOrient;
    TPathCommandList fCurrentPath, FCurrentClipPath;
    TPathAttributes fCurrentPathAttributes;
    TSVGGradientFill fCurrentGradientFill;

private:
    void newPage();
    void store(TGvxRecord* rec);

    std::vector<TGvxRecord*> fglobalcommands;
    std::vector<std::unique_ptr<TGvxPage>> pageList;
    TGvxProperties fProperties;
    TGVXDriver* fdevice = nullptr;
    bool fDesignMode = false;
    bool fShowFrames = false;
};

} // namespace qv
