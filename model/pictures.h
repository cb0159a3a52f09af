#pragma once
// Picture objects: an image file placed on the floor plan, moved, sized, turned
// and mirrored. Images come from the program-wide image map, so one file is
// loaded once for every object that shows it.

#include "model/qvobjs.h"

#include <memory>
#include <string>

namespace qv {

class TQV_ImageObject : public TQV_Object {
public:
    // A width or height of 0 takes the picture's size.
    TQV_ImageObject(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& imagename);
    // From a "picture" element; the picture is loaded when first drawn.
    static std::unique_ptr<TQV_ImageObject> CreateFromXML(const TXmlAttributes& attrs);

    const std::string& GetImageName() const { return FImageName; }
    // The file the name stands for; empty for a name that would leave the images
    // folders (absolute or with ".."), which is refused.
    std::string ResolvedImagePath() const;
    // Loads the picture when the object has none; false when there is none to load.
    bool LoadImage();
    bool GetMirrorX() const { return FMirrorX; }
    bool GetMirrorY() const { return FMirrorY; }
    void SetMirror(bool x, bool y)
    {
        FMirrorX = x;
        FMirrorY = y;
    }
    const IQVMatrixPtr& GetMatrix() const { return FTransform; }

    bool IsImage() const override { return true; }
    void SetAngle(int32_t value) override;
    void ReleaseImageCache() override {}
    void RotateRelative(float angle) override;
    std::string GetTypeID() const override { return "QV_IMAGE"; }
    std::string GetXMLElementName() const override { return "picture"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    void ApplyEditTransform() override;
    void UpdateObject() override;
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;
    bool CanResize() override { return true; }
    bool CanCornerResize() override { return true; }
    bool CanResizeRotated() override { return true; }

private:
    TQV_ImageObject(const TGUID& guid, const TQVRect& rect);
    void buildPath();

    std::string FImageName;
    IQVPathPtr FPath;
    IQVMatrixPtr FTransform;
    bool FMirrorX = false;
    bool FMirrorY = false;
    bool FRefusedLogged = false;
};

class TQV_TextObject : public TQV_Object {
public:
    TQV_TextObject(int32_t x, int32_t y, const std::string& text, const std::string& fontname, int32_t fontsize,
                   int32_t fontstyle, TQVColor fontcolor, int32_t alignment);
    static std::unique_ptr<TQV_TextObject> CreateFromXML(const TXmlAttributes& attrs);

    void AddText(const std::string& text) { FText += text; }
    void SetText(const std::string& v) { FText = v; }
    void SetFontName(const std::string& v) { FFontName = v; }
    void SetFontSize(int32_t v) { FFontSize = v; }
    void SetFontStyle(int32_t v) { FFontStyle = v; }
    void SetFontColor(TQVColor v) { FFontColor = v; }
    void SetAlignment(int32_t v) { Falignment = v; }
    const std::string& GetText() const { return FText; }
    const std::string& GetFontName() const { return FFontName; }
    int32_t GetFontSize() const { return FFontSize; }
    int32_t GetFontStyle() const { return FFontStyle; }
    TQVColor GetFontColor() const { return FFontColor; }
    int32_t GetAlignment() const { return Falignment; }

    std::string GetTypeID() const override { return "QV_TEXT"; }
    std::string GetXMLElementName() const override { return "text"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    void UpdateObject() override;
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    void AddXMLText(const std::string& text) override { AddText(text); }
    void AddXMLLineBreak() override { FText += "\r\n"; }
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;

private:
    explicit TQV_TextObject(const TGUID& guid);
    void makeFont(bool withUnderline);
    void measure();

    std::string FText;
    std::string FFontName;
    int32_t FFontSize = 10;
    int32_t FFontStyle = 0;
    TQVColor FFontColor = 0xFF000000;
    int32_t Falignment = 0;
    IQVFontPtr FFont;
    IQVStringFormatPtr FFormat;
};

void RegisterPictureElements();

} // namespace qv
