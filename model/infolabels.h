#pragma once
// Info labels: template text attached to a table, seat or room and drawn beside
// it. A template mixes literal text with bracketed expressions over the fields of
// the object, its table, seat, guest or group, or over all tables, seats, guests
// or groups below it. Templates are parsed once into a shared operation tree.

#include "model/qvobjs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_Guest;
class TQV_GuestGroup;

enum TInfoEvalOpType : uint8_t { ieoExpression, ieoLiteral, ieoContext, ieoForEach, ieoGroupedEval, ieoEval };

// What an operation is evaluated for: a floor-plan object, a guest or a group.
struct TInfoTarget {
    TQV_Object* Obj = nullptr;
    TQV_Guest* Guest = nullptr;
    TQV_GuestGroup* Group = nullptr;
    bool Empty() const { return !Obj && !Guest && !Group; }
};

// Prefixes and braces nest at most this deep; deeper text evaluates empty.
constexpr int kMaxInfoNesting = 32;
// One evaluation visits at most this many items and makes at most this much text;
// a template that wants more shows what it made so far, ending in kInfoEllipsis.
// Nested scopes multiply, so a short template could otherwise ask for billions.
constexpr size_t kMaxInfoItems = 10'000;
constexpr size_t kMaxInfoTextBytes = 64 * 1024;
inline constexpr const char* kInfoEllipsis = "\u2026";

class TInfoEvalOp {
public:
    TInfoEvalOp(TInfoEvalOpType Atype, std::string AField) : FType(Atype), FFieldName(std::move(AField)) {}
    virtual ~TInfoEvalOp() = default;
    TInfoEvalOp(const TInfoEvalOp&) = delete;
    TInfoEvalOp& operator=(const TInfoEvalOp&) = delete;

    // The text of this operation for obj, within the bounds above.
    std::string Eval(const TInfoTarget& obj) const;
    std::string Eval(TQV_Object* obj) const { return Eval(TInfoTarget{obj, nullptr, nullptr}); }

    TInfoEvalOpType FType;
    std::vector<std::unique_ptr<TInfoEvalOp>> FOps;
    std::string FFieldName;

protected:
    struct Budget;
    // Appends to out; false once the budget is spent (out is then complete as far
    // as it goes).
    bool evalInto(const TInfoTarget& obj, std::string& out, Budget& budget) const;
    TInfoEvalOp* add(TInfoEvalOpType t, std::string_view field);
    // Parses an expression (scope prefixes, tokens, quotes, groups) into this op.
    void parseExpression(std::string_view text, int depth);
    void parseGroup(std::string_view text, int depth);
    void parseTemplate(std::string_view text);
};

class TInfoEvaluator : public TInfoEvalOp {
public:
    explicit TInfoEvaluator(std::string fieldname);

    // The shared evaluator of that template (compared exactly), parsed on first
    // use; the dictionary entry goes when the last holder lets go.
    static std::shared_ptr<TInfoEvaluator> Prepare(const std::string& expression);
    // Parses and evaluates once; nothing is shared or kept.
    static std::string Evaluate(TQV_Object* obj, const std::string& fieldname);
    // Templates in the dictionary right now.
    static size_t SharedCount();
};

class TQV_LabelObject : public TQV_Object {
public:
    // x, y relative to the owner's top-left corner; the label attaches itself to
    // linkedobject (which owns it afterwards) and answers a pointer to itself.
    static TQV_LabelObject* Create(int32_t x, int32_t y, const std::string& text, const std::string& fontname,
                                   TQV_Object* linkedobject, int32_t fontsize, int32_t fontstyle,
                                   TQVColor fontcolor, int32_t alignment);
    // From a "label" element; the reader attaches it to its owner and adds the text.
    static std::unique_ptr<TQV_LabelObject> CreateFromXML(const TXmlAttributes& attrs);
    // The label every new one starts as: "Info-Label" in red 10-point Tahoma at the
    // object's top-right corner.
    static TQV_LabelObject* AddObjectLabel(TQV_Object* obj);

    TQV_LabelObject();
    ~TQV_LabelObject() override;

    void AddText(const std::string& text) { FText += text; }
    void SetText(const std::string& text);
    const std::string& GetText() const { return FText; }
    void SetFontName(const std::string& v) { FFontName = v; }
    void SetFontSize(int32_t v) { FFontSize = v; }
    void SetFontStyle(int32_t v) { FFontStyle = v; }
    void SetFontColor(TQVColor v) { FFontColor = v; }
    void SetAlignment(int32_t v) { Falignment = v; }
    void SetLinkedObject(TQV_Object* owner);
    TQV_Object* GetLinkedObject() const { return GetLabelOwner(); }
    const std::string& GetFontName() const { return FFontName; }
    int32_t GetFontSize() const { return FFontSize; }
    int32_t GetFontStyle() const { return FFontStyle; }
    TQVColor GetFontColor() const { return FFontColor; }
    int32_t GetAlignment() const { return Falignment; }
    const TInfoEvaluator* GetEvaluator() const { return FEvaluator.get(); }

    void ResetCache() { FCachedValue.clear(); }
    // The evaluated text, evaluated again only when the event changed since.
    std::string GetInfoLabelText();

    std::string GetTypeID() const override { return "QV_LABEL"; }
    std::string GetXMLElementName() const override { return "label"; }
    void UpdateObject() override;
    void MoveRelative(int32_t dx, int32_t dy) override;
    void MoveAbsolute(int32_t x, int32_t y) override;
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    // A copy attached to the same owner (the owner takes it); answers none, as the
    // owner holds it already.
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    void AddXMLText(const std::string& text) override { AddText(text); }
    void AddXMLLineBreak() override { FText += "\r\n"; }
    bool GetLabelHitRect(TQVRectF& r) const override
    {
        r = FDrawRect;
        return true;
    }

    TQVRectF FDrawRect;

private:
    void makeFont();
    void prepare();

    std::string FText;
    IQVFontPtr FFont;
    IQVStringFormatPtr FFormat;
    std::string FFontName;
    int32_t FFontSize = 10;
    uint32_t FFontColor = 0xFF000000;
    int32_t FFontStyle = 0;
    int32_t Falignment = 0;
    std::string FCachedValue;
    std::shared_ptr<TInfoEvaluator> FEvaluator;
    bool FEvaluated = false;
    uint64_t FLastEvalCount = 0;
};

// Registers the "label" element: an info label of the current object.
void RegisterLabelElements();

} // namespace qv
