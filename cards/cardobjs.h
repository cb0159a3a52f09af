#pragma once
// Place-card designs: a tree of card objects in millimetres below a card canvas,
// card formats (sheets of cards) and card layouts (a design bound to a format by
// the format's name), their XML (the card configuration) and the place-card
// markup a layout gives the report engine.
//
// Ownership: a parent owns its children (unique_ptr); a list owns its formats and
// layouts. Every other pointer is a non-owning reference.

#include "core/dataset.h"
#include "drawing/canvas.h"
#include "model/affine.h"
#include "model/helplines.h"
#include "model/qvobjs.h"
#include "model/restobject.h"
#include "model/types.h"
#include "platform/xmlparser.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

enum TCardObjectType : uint8_t {
    qvCardUnknown = 0, // the kind of an object not yet known
    qvCardCanvas = 1,
    qvCardText = 2,
    qvCardTextField = 3,
    qvCardImage = 4,
    qvCardObjGroup = 5,
    qvCardBarcode = 6,
};

class TQV_CardObject;
class TQV_CardCanvas;
class TQV_CardFormat;
class TQV_CardFormats;
class TQV_CardLayout;
class TQV_CardLayouts;
using TQV_CardObjectPtr = std::unique_ptr<TQV_CardObject>;

// The one card designer window, as the card objects reach it.
class ICardDesigner {
public:
    virtual ~ICardDesigner() = default;
    virtual void SetEModified(bool flag) = 0;
};
void SetCardDesigner(ICardDesigner* designer);
ICardDesigner* GetCardDesigner();

// The view control that shows a canvas.
class ICardView {
public:
    virtual ~ICardView() = default;
    virtual void InvalidateView() = 0;
};

// The program-wide format list the layouts bind to when read; none until set.
void SetMainCardFormats(TQV_CardFormats* formats);
TQV_CardFormats* GetMainCardFormats();

// Set of object kinds; a kind above 7 is never in it.
class TCardObjectTypes {
public:
    TCardObjectTypes(std::initializer_list<TCardObjectType> kinds)
    {
        for (TCardObjectType k : kinds)
            if (k <= 7)
                FBits |= uint8_t(1u << k);
    }
    bool Has(TCardObjectType k) const { return k <= 7 && (FBits & (1u << k)) != 0; }

private:
    uint8_t FBits = 0;
};

using TQV_CardObjectList = std::vector<TQV_CardObject*>;
// Look-ups by name in the card field lists ignore letter case (ASCII).
struct TCardNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TCardNameMap = std::map<std::string, std::string, TCardNameLess>;
// The objects one after the other (the designer's clipboard copy).
void WriteCardObjectListXML(const TQV_CardObjectList& list, std::ostream& file);

class TQV_CardObject : public TQV_BaseObject {
public:
    TQV_CardObject(TCardObjectType aTyp, TQV_CardObject* aParent, const TQVRectF& aRect);
    ~TQV_CardObject() override;
    TQV_CardObject(const TQV_CardObject&) = delete;
    TQV_CardObject& operator=(const TQV_CardObject&) = delete;

    TCardObjectType FObjType;
    TQVRectF FRect;
    TQVRectF FBRect;
    TQVPointF FRotCenter;
    float FRotationAngle = 0;
    TQV_CardObject* FParent = nullptr;
    TObjectStates FState;
    bool FUserObject = false;

    // ---- TQV_BaseObject ----
    void DoChange() override {}
    bool IsImage() const override { return false; }

    // ---- tree ----
    TQV_CardObject* AddChild(TQV_CardObjectPtr child);
    TQV_CardObject* InsertChild(size_t index, TQV_CardObjectPtr child);
    // Takes the child out and hands it back; none when it is not ours.
    TQV_CardObjectPtr RemoveChild(TQV_CardObject* child);
    void TreeChange();
    int32_t ChildCount() const { return int32_t(FChildren.size()); }
    TQV_CardObject* GetChild(int32_t i) const;
    TQV_CardObject* GetFirstChild() const;
    TQV_CardObject* GetLastChild() const;
    TQV_CardObject* GetNextChild(const TQV_CardObject* obj) const;
    TQV_CardObject* GetPreviousChild(const TQV_CardObject* obj) const;
    int32_t IndexOfChild(const TQV_CardObject* obj) const;
    TQV_CardCanvas* GetParentGroup();

    // ---- properties ----
    TQVPointF GetETopLeft() const;
    void SetETopLeft(const TQVPointF& p)
    {
        FRect.X = p.X;
        FRect.Y = p.Y;
    }
    bool Selected() const { return FState.Contains(TObjectState::osSelected); }
    void SetSelected(bool b);
    virtual int32_t GetAngle() const;
    virtual void SetAngle(int32_t v);
    virtual float GetEHeight() const { return FRect.Height; }
    virtual float GetEWidth() const { return FRect.Width; }
    virtual void SetEHeight(float v) { FRect.Height = v; }
    virtual void SetEWidth(float v) { FRect.Width = v; }
    virtual std::string GetEObjectTypeID() const { return "QV_CARDOBJECT"; }

    // ---- geometry ----
    virtual TQVRectF CalcBoundingRect() const;
    virtual void ReleaseImageCache();
    virtual void RotateRelative(float d) { FRotationAngle += d; }
    virtual void FitSize() { FRect.Width = FRect.Height = 0; }
    virtual void GetTransform(TQVAffine& transform) const;
    TQVRectF GetObjectRect() const;
    void MoveAbsolute(float x, float y)
    {
        FRect.X = x;
        FRect.Y = y;
    }
    void MoveRelative(float dx, float dy);
    THitTestRegion NormalizeRect(THitTestRegion sizinghandle);
    // testpt in card coordinates.
    virtual bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, THitTestRegion& hitrgn) const;
    // pt in view coordinates, gt the card-to-view transform.
    virtual TQV_CardObject* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected,
                                        bool bSearchInGroups, int32_t& hitarea);

    virtual bool LeftResize(float dx);
    virtual bool TopResize(float dy);
    virtual bool RightResize(float dx);
    virtual bool BottomResize(float dy);
    bool BottomRightResize(float dx, float dy);
    bool TopRightResize(float dx, float dy);
    bool BottomLeftResize(float dx, float dy);
    bool TopLeftResize(float dx, float dy);

    // ---- selection ----
    void GetSelection(TQV_CardObjectList& selobjs, TCardObjectTypes seltypes);
    int32_t SelectObjects(TCardObjectTypes objtypes, TQV_CardObjectList& sellist);
    int32_t SelectObjectsInRect(const TQVRectF& rcsel, TQV_CardObjectList& sellist);
    bool SelectObject(TQV_CardObject* obj);
    bool DeselectObject(TQV_CardObject* obj);
    void ClearSelection();

    // ---- stacking (the child list is the drawing order) ----
    void BringToFront();
    void BringOneFront();
    void SendOneBack();
    void SendToBack();

    // ---- copies, groups ----
    // A deep copy that names aParent as its parent; the caller places it (AddChild),
    // so that a copy never sits in a list without an owner.
    virtual TQV_CardObjectPtr CreateCopy(TQV_CardObject* aParent) const;
    // Dissolves groups below; a group answers true and is left empty and detached.
    virtual bool Ungroup();
    virtual void ApplyEditTransform() {}
    virtual void UpdateObject() {}

    // ---- drawing ----
    virtual void DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView);
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) const;

    // ---- XML and markup ----
    virtual std::string GetXMLElementName() const;
    virtual void WriteXML(std::ostream& file) const;
    virtual void WriteXMLAttributes(std::ostream& file) const;
    virtual void WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const;
    // Rectangle from the left, top, width and height lengths; centre in the middle.
    void SetRectFromXML(const TXmlAttributes& xmlattribs);
    // The "angle" attribute as one turn, 0..359, whatever 32-bit number a file holds:
    // later rounding of the angle (writing, ungrouping) cannot overflow.
    void SetAngleFromXML(const TXmlAttributes& xmlattribs);

protected:
    void CopyChildrenInto(TQV_CardObject& copy) const;
    std::vector<TQV_CardObjectPtr> FChildren;
};

class TQV_CardCanvas : public TQV_CardObject {
public:
    TQV_CardCanvas(ICardView* view, const TQVRectF& aRect);
    ICardView* FView = nullptr;
    void SetView(ICardView* view) { FView = view; }
    void InvalidateView();
    // The copy: a canvas without view.
    std::unique_ptr<TQV_CardCanvas> CreateCanvasCopy() const;
    TQV_CardObjectPtr CreateCopy(TQV_CardObject* aParent) const override;
    void FitSize() override {}
    void DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView) override;
    TQV_CardObject* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                                int32_t& hitarea) override;
};

class TQV_CardGroupBase : public TQV_CardObject {
public:
    using TQV_CardObject::TQV_CardObject;
    std::string GetEObjectTypeID() const override { return "QV_GROUP"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView) override;
};

class TQV_CardObjectGroup : public TQV_CardGroupBase {
public:
    TQV_CardObjectGroup(TQV_CardObject* aParent, const TQVRectF& aRect);
    // objlist must not be empty; the group lands in aParent when given.
    static TQV_CardObjectGroup* CreateFromList(const TQV_CardObjectList& objlist, TQV_CardObject* aParent,
                                               std::unique_ptr<TQV_CardObjectGroup>* unowned = nullptr);
    static TQV_CardObjectGroup* CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& xmlattribs);
    std::string GetEObjectTypeID() const override { return "QV_CARDOBJECTGROUP"; }
    TQV_CardObjectPtr CreateCopy(TQV_CardObject* aParent) const override;
    bool Ungroup() override;
    void WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const override;
};

// ---- text, picture, barcode --------------------------------------------------------

enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
constexpr uint8_t cfsBold = 1, cfsItalic = 2, cfsUnderline = 4;

class TQV_CardTextObject : public TQV_CardObject {
public:
    TQV_CardTextObject(TCardObjectType kind, TQV_CardObject* aParent, const TQVRectF& aRect);
    // Made at a point and sized to its text (needs the graphics factory).
    static std::unique_ptr<TQV_CardTextObject> CreateText(float x, float y, const std::string& text,
                                                          const std::string& fontname, int32_t fontsize,
                                                          uint8_t fontstyle, uint32_t fontcolor, TAlignment alignment);
    static std::unique_ptr<TQV_CardTextObject> CreateTextRect(const TQVRectF& aRect, const std::string& text,
                                                              const std::string& fontname, int32_t fontsize,
                                                              uint8_t fontstyle, uint32_t fontcolor,
                                                              TAlignment alignment);
    static TQV_CardTextObject* CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& xmlattribs);

    std::string FText;
    std::string FDispText;
    IQVFontPtr FFont;
    IQVStringFormatPtr FFormat;
    std::string FFontName = "Arial";
    int32_t FFontSize = 12;
    uint32_t FFontColor = 0xFF000000;
    uint8_t FFontStyle = 0;
    TAlignment Falignment = taLeftJustify;

    const std::string& EText() const { return FText; }
    void SetEText(const std::string& v);
    const std::string& EDispText() const { return FDispText; }
    void UpdateDispText();
    void AddText(const std::string& t);
    void SetEFontSize(int32_t v);
    void SetEFontColor(uint32_t v);
    void SetEFontName(const std::string& v);
    void SetEAlignment(TAlignment v);
    void SetEFontStyle(uint8_t v);

    std::string GetEObjectTypeID() const override { return "QV_CARDTEXT"; }
    TQV_CardObjectPtr CreateCopy(TQV_CardObject* aParent) const override;
    void UpdateObject() override;
    void DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView) override;
    std::string GetXMLElementName() const override { return "text-block"; }
    void WriteXML(std::ostream& file) const override;
    void WriteXMLAttributes(std::ostream& file) const override;
    void WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const override;

private:
    void BuildFontAndFormat(bool bFlags4);
};

class TQV_CardImageObject : public TQV_CardObject {
public:
    TQV_CardImageObject(float x, float y, float width, float height, const std::string& imgname);
    static TQV_CardImageObject* CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& xmlattribs);
    std::string FImageName;
    IQVImagePtr FPicture; // the loaded picture, apart from the cached rendering
    const IQVImagePtr& EImage() const { return FPicture; }
    // Loads the picture of that name from "clipart" or the user's copy; a name that
    // would leave those folders loads nothing (logged).
    void LoadImage();
    // The file the name resolves to; empty when refused.
    std::string ResolvedImagePath() const;

    void ReleaseImageCache() override {}
    std::string GetEObjectTypeID() const override { return "QV_IMAGE"; }
    TQV_CardObjectPtr CreateCopy(TQV_CardObject* aParent) const override;
    void DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView) override;
    std::string GetXMLElementName() const override { return "image"; }
    void WriteXML(std::ostream& file) const override;
    void WriteXMLAttributes(std::ostream& file) const override;
    void WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const override;
};

class TQV_CardBarcodeObject : public TQV_CardObject {
public:
    TQV_CardBarcodeObject(float x, float y, float width, float height, uint8_t symboltype);
    static TQV_CardBarcodeObject* CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& xmlattribs);
    uint8_t FSymbolType = 34;
    IQVImagePtr FPreview;
    const IQVImagePtr& EImage() const { return FPreview; }
    void RenderPreview();

    void ReleaseImageCache() override {}
    std::string GetEObjectTypeID() const override { return "QV_BARCODE"; }
    TQV_CardObjectPtr CreateCopy(TQV_CardObject* aParent) const override;
    void DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView) override;
    std::string GetXMLElementName() const override { return "barcode"; }
    void WriteXML(std::ostream& file) const override;
    void WriteXMLAttributes(std::ostream& file) const override;
    void WriteCardTemplate(std::ostream& file, const TQVPointF& origin) const override;
};

// ---- card field lists --------------------------------------------------------------

// Fills the lists from the comma list of "CARDFIELDS_CHOICE" with the "DATA_TEXT" captions; a field or
// caption named twice is skipped and logged.
void InitCardFieldLists();
// The lists from a given comma list of names.
void InitCardFieldListsFrom(const std::string& commalist);
const std::vector<std::string>& CardFieldNames();
// Sorted, case-insensitive look-ups: field -> caption, caption -> field.
const TCardNameMap& CardFieldCaptions();
const TCardNameMap& CardCaptionFields();
// The address a barcode's preview shows, and the preview as a PPM picture.
std::string CardBarcodeSampleAddress();
std::string CardBarcodePreviewPPM();
std::string ReplaceBracketNames(const std::string& text, const TCardNameMap& list);

} // namespace qv

namespace qv {

// ---- formats and layouts -----------------------------------------------------------

class TQV_CardFormat : public IQV_RESTObject {
public:
    explicit TQV_CardFormat(TQV_CardFormats* AOwner);
    ~TQV_CardFormat() override;
    TQV_CardFormat(const TQV_CardFormat&) = delete;
    TQV_CardFormat& operator=(const TQV_CardFormat&) = delete;

    TQV_CardFormats* FOwner = nullptr;
    std::string FName;
    std::unique_ptr<TGenericDataSet> FFormatDataset;
    bool FDefault = false;
    bool FUserDef = false;
    TGUID FGUID;
    std::string FRESTURI;
    bool FModified = false;
    std::string FDisplayname;

    const std::string& Name() const { return FName; }
    // Renames, keeping the owner's by-name table in step.
    void SetName(const std::string& name);
    void setAttributes(const TXmlAttributes& xmlattribs);
    std::string GetField(const std::string& fieldname) const;
    float GetFieldLength(const std::string& fieldname) const;
    int32_t GetFieldNumeric(const std::string& fieldname) const;
    float PageWidth() const { return GetFieldLength("PAGE_WIDTH"); }
    float PageHeight() const { return GetFieldLength("PAGE_HEIGHT"); }
    float CardWidth() const { return GetFieldLength("CARD_WIDTH"); }
    float CardHeight() const { return GetFieldLength("CARD_HEIGHT"); }
    // The columns and rows of cards a sheet of this format holds (CardGridCount).
    int32_t ColCount() const;
    int32_t RowCount() const;
    bool IsDefault() const { return FDefault; }
    bool EUserDef() const { return FUserDef; }
    void WriteXML(std::ostream& file) const;
    std::string GetFormatXML() const;
    // Reads one card-format element into this format; false on an XML error.
    bool LoadCardformatdata(const std::string& xmltext);

    // ---- online-service entity "Cardformat" ----
    TAuditData FAuditData;
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    // Needs "Format_data" and "Format_name"; without either it throws and changes nothing.
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TQV_CardFormat"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Cardformat"; }
    std::string GetRESTCreateURI() override { return "Cardformats"; }
    void SetModified(bool b) override { FModified = b; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

private:
    void WriteElement(std::ostream& file) const;
};

class TQV_CardFormats : public IQV_RESTObjectList {
public:
    TQV_CardFormats() = default;
    ~TQV_CardFormats() override;
    TQV_CardFormats(const TQV_CardFormats&) = delete;
    TQV_CardFormats& operator=(const TQV_CardFormats&) = delete;

    bool FModified = false;
    // A new format owned by the list but not yet in its tables.
    std::unique_ptr<TQV_CardFormat> Add();
    // Enters the format; one of another identity under its GUID is freed.
    TQV_CardFormat* Add(std::unique_ptr<TQV_CardFormat> format);
    // Enters (again) a format this list owns, under its current name and GUID.
    TQV_CardFormat* Enter(TQV_CardFormat* format);
    // Out of both tables and handed back; layouts bound to it are bound again.
    std::unique_ptr<TQV_CardFormat> Remove(TQV_CardFormat* format);
    // Empties both tables and hands the formats back.
    std::vector<std::unique_ptr<TQV_CardFormat>> Clear();
    TQV_CardFormat* FindItemByName(const std::string& name) const;
    TQV_CardFormat* FindItemByGUID(const TGUID& guid) const;
    TQV_CardFormat* GetDefault() const;
    std::vector<TQV_CardFormat*> FormatList() const;
    int32_t Count() const { return int32_t(FCardFormatByNameMap.size()); }
    void WriteXML(std::ostream& file, bool userdef) const;

    // ---- online-service entity set "Cardformats" ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TQV_CardFormats"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Cardformat"; }
    std::string GetRESTURI() override { return "Cardformats"; }
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool b) override { FModified = b; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override {}

private:
    friend class TQV_CardFormat;
    friend class TCardParser;
    // Owned: every format entered, whether or not a table still names it.
    std::vector<std::unique_ptr<TQV_CardFormat>> FOwned;
    std::map<std::string, TQV_CardFormat*> FCardFormatByNameMap;
    std::map<std::string, TQV_CardFormat*> FCardformatByIdMap;
    void Free(TQV_CardFormat* format);
    std::unique_ptr<TQV_CardFormat> Release(TQV_CardFormat* format);
};

// No sheet holds more cards than this across or down, whatever a format says.
constexpr int32_t kMaxCardGridCount = 100;
// The cards of one row (or column) a sheet holds: the count asked for, no more than
// fit on the page after the margin when page and card sizes are known (a first card
// always counts), and never more than kMaxCardGridCount.
int32_t CardGridCount(int32_t asked, float page, float margin, float card, float separation);
// The error text for a format whose count had to be limited; empty when it fits.
std::string CardGridCountError(const std::string& formatName, const char* what, int32_t asked, int32_t held);

class TQV_CardLayout : public IQV_RESTObject {
public:
    explicit TQV_CardLayout(TQV_CardLayouts* AOwner);
    ~TQV_CardLayout() override;
    TQV_CardLayout(const TQV_CardLayout&) = delete;
    TQV_CardLayout& operator=(const TQV_CardLayout&) = delete;

    TQV_CardLayouts* FOwner = nullptr;
    std::string FName;
    bool FModified = false;
    TGUID FGUID;
    std::string FCardFormatName;
    std::unique_ptr<TQV_CardCanvas> FCardCanvas;
    TQV_CardFormat* FCardFormat = nullptr;
    std::unique_ptr<THelpLines> FHelpLines;
    bool FDefault = false;
    bool FUserDef = false;
    std::string FRESTURI;
    // The service row's layout text was refused as it was read (why in FRefusal).
    bool FRefused = false;
    std::string FRefusal;

    const std::string& Name() const { return FName; }
    const std::string& DisplayName() const { return FName; }
    float CardWidth() const;
    float CardHeight() const;
    TQV_CardCanvas* CardCanvas() const { return FCardCanvas.get(); }
    TQV_CardFormat* CardFormat() const { return FCardFormat; }
    void SetCardFormat(TQV_CardFormat* format);
    void ResolveCardFormat(const TQV_CardFormats* cardformats);
    void setAttributes(const TXmlAttributes& xmlattribs);
    void SetCardLayout(const TQV_CardLayout* cardlayout);
    bool IsUserDef() const { return FUserDef; }
    bool IsDefault() const { return FDefault; }
    const TGUID& EGUID() const { return FGUID; }
    void WriteXML(std::ostream& file) const;
    std::string GetLayoutXML() const;
    // Reads the layout's own text into it; the layout stays the caller's whatever the text
    // holds. False, with the reason in why, when the text is refused.
    bool LoadCardLayoutData(const std::string& xmltext, std::string* why = nullptr);
    // Place-card markup of one sheet; empty without a format.
    std::string GetCardTemplate(bool bDrawCardFrame) const;

    // ---- online-service entity "Cardlayout" ----
    TAuditData FAuditData;
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    // Needs "Layout_data" and "Layout_name"; without either it throws and changes nothing.
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TQV_CardLayout"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Cardlayout"; }
    std::string GetRESTCreateURI() override { return "Cardlayouts"; }
    void SetModified(bool b) override { FModified = b; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}
};

class TQV_CardLayouts : public IQV_RESTObjectList {
public:
    TQV_CardLayouts() = default;
    ~TQV_CardLayouts() override;
    TQV_CardLayouts(const TQV_CardLayouts&) = delete;
    TQV_CardLayouts& operator=(const TQV_CardLayouts&) = delete;

    bool FModified = false;
    std::unique_ptr<TQV_CardLayout> Add();
    // Enters the layout; one of another identity under its name is freed.
    TQV_CardLayout* Add(std::unique_ptr<TQV_CardLayout> layout);
    // Enters a layout this list already owns (under its current name and GUID).
    TQV_CardLayout* Enter(TQV_CardLayout* layout);
    std::unique_ptr<TQV_CardLayout> Remove(TQV_CardLayout* layout);
    std::vector<std::unique_ptr<TQV_CardLayout>> Clear();
    TQV_CardLayout* FindItemByName(const std::string& name) const;
    TQV_CardLayout* GetDefault() const;
    std::vector<TQV_CardLayout*> LayoutList() const;
    int32_t Count() const { return int32_t(FCardlayoutByNameMap.size()); }
    void WriteXML(std::ostream& file, bool userdef) const;
    // Binds every layout bound to gone (or to none) again: the format of its name in
    // formats, else that list's default, else none.
    void Rebind(const TQV_CardFormat* gone, const TQV_CardFormats* formats);

    // ---- online-service entity set "Cardlayouts" ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TQV_CardLayout"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Cardlayout"; }
    std::string GetRESTURI() override { return "Cardlayouts"; }
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool b) override { FModified = b; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override {}
    // Service rows left out or renamed as they were read, one line each for the user;
    // taken (and cleared) by whoever tells the user.
    std::vector<std::string> FServiceNotices;

private:
    friend class TQV_CardLayout;
    friend class TCardParser;
    std::vector<std::unique_ptr<TQV_CardLayout>> FOwned;
    std::map<std::string, TQV_CardLayout*> FCardlayoutByNameMap;
    std::map<std::string, TQV_CardLayout*> FCardlayoutByIdMap;
    void Free(TQV_CardLayout* layout);
    std::unique_ptr<TQV_CardLayout> Release(TQV_CardLayout* layout);
};

// ---- the card configuration reader -------------------------------------------------

// Objects nested deeper than this in a card file are refused: freeing and drawing
// them recurses once per level.
constexpr int kMaxCardObjectDepth = 256;

class TCardParser : public TXmlParser {
public:
    TCardParser();
    TQV_CardObject* FCurrentObject = nullptr;
    TGenericDataSet* FCurrentDataSet = nullptr;
    std::string FCurrentDataSetKey;
    TQV_CardLayout* FCurrentCardLayout = nullptr;
    TQV_CardFormat* FCurrentCardFormat = nullptr;
    bool FUserDef = false;
    TQV_CardLayouts* FCardLayouts = nullptr;
    TQV_CardFormats* FCardFormats = nullptr;
    // Lists the reader created, handed back by ParseCardConfig.
    std::unique_ptr<TQV_CardLayouts> FOwnLayouts;
    std::unique_ptr<TQV_CardFormats> FOwnFormats;
    // Name of the source for the log of a parse error.
    std::string FSourceName;
    // Why the reader refused the text (empty: it did not); also logged.
    std::string FRefusal;
    // The layout or format being read belongs to the caller (one reading its own text): a
    // refusal leaves it to the caller, and no other item of the list is replaced.
    bool FCallerOwnsItem = false;

    // Parses; a syntax error is logged with source, line and column, and what was
    // read before it stays.
    bool Run(const std::string& text);

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override;
    void EndElement(const std::string& name) override;
    void CharData(const std::string& text) override;

private:
    // Stops the reading and drops the layout being read.
    void Refuse(const std::string& why);
    std::unique_ptr<TQV_CardFormat> FPendingFormat;
    std::unique_ptr<TQV_CardLayout> FPendingLayout;
};

// Reads a card configuration (file bytes or container data) into the lists, creating
// them when none are given; every item gets userdef. False on an XML error.
bool ParseCardConfig(const std::string& text, std::unique_ptr<TQV_CardFormats>& formats,
                     std::unique_ptr<TQV_CardLayouts>& layouts, bool userdef,
                     const std::string& sourceName = "card configuration");
// Object elements into the canvas (the clipboard).
bool ParseCardObjects(TQV_CardCanvas* canvas, const std::string& text);
// The whole document with the items whose user flag equals userdef.
std::string WriteCardConfigXML(const TQV_CardFormats* formats, const TQV_CardLayouts* layouts, bool userdef);

} // namespace qv
