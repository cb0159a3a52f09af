#pragma once
// Table segments (the pieces a table or dance floor is drawn from), segment styles
// (24 pictures per style name) and the table style manager that loads and shares
// styles and custom pictures for the whole program.

#include "core/dataset.h"
#include "drawing/canvas.h"
#include "model/types.h"
#include "platform/xmlparser.h"

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

class TSegmentImageList;

class TTableSegment {
public:
    TTableSegment() = default;
    TTableSegment(const TTableSegment&) = delete;
    TTableSegment& operator=(const TTableSegment&) = delete;

    // ---- constructors (x and y of Create are not used: the caller places it) ----
    static std::unique_ptr<TTableSegment> Create(int32_t x, int32_t y, TTableSegmentType segtype, bool bWithSeat);
    static std::unique_ptr<TTableSegment> CreateImage(int32_t x, int32_t y, TTableSegmentType segtype);
    static std::unique_ptr<TTableSegment> CreateRectFill(const TQVRect& r, TQVColor fill, TQVColor line,
                                                         uint32_t linewidth);
    static std::unique_ptr<TTableSegment> CreateEllipseFill(const TQVRect& r, TQVColor fill, TQVColor line,
                                                            uint32_t linewidth);
    static std::unique_ptr<TTableSegment> CreateRoundRectFill(const TQVRect& r, TQVColor fill, TQVColor line,
                                                              uint32_t linewidth);
    static std::unique_ptr<TTableSegment> CreateRoundTable(const TQVRect& r, TQVColor colour);
    static std::unique_ptr<TTableSegment> CreateText(const TQVRect& r, TQVColor colour);
    static std::unique_ptr<TTableSegment> CreateCustomImage(int32_t x, int32_t y, const std::string& name);
    static std::unique_ptr<TTableSegment> CreateCustomImage2(const TQVRect& r, const std::string& filename);
    static std::unique_ptr<TTableSegment> CreateCopy(const TTableSegment& src);
    // A "table-segment" element of a table (every attribute) or of a dance floor (the
    // fewer attributes a dance floor keeps; labelrect is set from the first filled
    // rectangle when it is still empty).
    static std::unique_ptr<TTableSegment> CreateFromTableXML(const TXmlAttributes& attrs);
    static std::unique_ptr<TTableSegment> CreateFromDancefloorXML(const TXmlAttributes& attrs, TQVRect& labelrect);

    void UpdatePath();
    void WriteXML(std::ostream& file) const;
    void DrawSegment(const IQVCanvasPtr& cvs, TViewOptions viewoptions);
    TQVRect CalcBoundingRect() const;
    bool IsSeat() const;
    bool IsCircSeat() const;
    TSeatLabelPosition GetLabelPos() const { return FLabelPos; }
    void LoadImage();

    TQVPoint GetTopLeft() const { return {FRect.X, FRect.Y}; }
    void SetTopLeft(const TQVPoint& p);
    int32_t GetWidth() const { return FRect.Width; }
    int32_t GetHeight() const { return FRect.Height; }
    void SetWidth(int32_t w) { FRect.Width = w; }
    void SetHeight(int32_t h) { FRect.Height = h; }

    TGUID FUniqueID;
    TSegmentDrawType FDrawType = sdtImage;
    TTableSegmentType FSegmenttype = ts_TL;
    TSeatLabelPosition FLabelPos = slpOnTop;
    bool FCreateSeat = false;
    int32_t FCustomImageIndex = -1;
    std::string FCustomImageName;
    TQVRect FRect;
    IQVPathPtr FPath;
    TQVColor FFillColor = 0;
    TQVColor FLineColor = 0;
    uint32_t FLineWidth = 0;
    float FRotationAngle = 0;
    TSegmentImageList* FSegmentImages = nullptr; // shared, owned by the style manager
    IQVImagePtr FCustomImage;
    int32_t FSeatIdx = -1;
    // The free picture's name was refused (outside the images folders): it is kept
    // for writing back, but never loaded.
    bool FImageRefused = false;
};

class TSegmentImageList {
public:
    // Loads style + "_" + segment name + ".png" from the images folder "tables" for
    // each segment type. A name that would leave that folder loads nothing.
    explicit TSegmentImageList(const std::string& stylename);
    bool LoadImageSegment(TTableSegmentType segtype, const std::string& stylename);
    void Draw(const IQVCanvasPtr& cvs, TTableSegmentType segtype, int32_t x, int32_t y) const;
    void DrawTranslucent(const IQVCanvasPtr& cvs, TTableSegmentType segtype, int32_t x, int32_t y) const;
    const std::string& StyleName() const { return FStyleName; }
    const IQVImagePtr& Image(TTableSegmentType segtype) const { return FImages[size_t(segtype)]; }

private:
    std::string FStyleName;
    std::array<IQVImagePtr, 24> FImages;
};

class TTableStyleManager {
public:
    // Loads the three chair styles "unoccup", "occup" and "blocked".
    TTableStyleManager();
    // Never none; names compared ignoring case; kept until the program ends.
    TSegmentImageList* GetSegmentImages(const std::string& stylename);
    // The custom index of a picture of the "tables" folder (a missing file still
    // takes an index with no picture).
    int32_t GetCustomImage(const std::string& name);
    IQVImagePtr GetCustomImageByIndex(int32_t index) const;
    void DrawCustomImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y) const;
    void DrawCustomImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, int32_t w, int32_t h) const;
    // Style names in the order of first use.
    std::vector<std::string> StyleNames() const;

    TSegmentImageList* UnoccupiedSeatStyle = nullptr;
    TSegmentImageList* OccupiedSeatStyle = nullptr;
    TSegmentImageList* BlockedSeatStyle = nullptr;

private:
    std::vector<std::pair<std::string, std::unique_ptr<TSegmentImageList>>> FTableStyles;
    std::vector<std::pair<std::string, IQVImagePtr>> FCustomImages;
};

// The program-wide manager, made on first use (after the graphics factory exists).
TTableStyleManager& TableStyleManager();
// Drops the manager (tests, program end); the next use makes a new one.
void FreeTableStyleManager();

// Whether a picture, style or folder name from a document stays inside the images
// folders: no absolute name, no ".." part. A refused name is logged with the element
// and attribute it came from.
bool IsSafeImageName(const std::string& name);
bool CheckImageName(const std::string& name, const char* element, const char* attribute);

// A whole-number attribute in min .. max: a missing attribute gives def quietly; a
// value that is no number or lies outside the range gives def and is logged (never
// wrapped into the range).
int32_t ReadRangedAttribute(const TXmlAttributes& attrs, const char* element, const char* name, int32_t min,
                            int32_t max, int32_t def);
// The same check for a number from elsewhere (the online service): value or def.
int32_t CheckRange(int64_t value, const char* what, int32_t min, int32_t max, int32_t def);

} // namespace qv
