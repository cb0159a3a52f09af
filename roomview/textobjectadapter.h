/*
 * Gives the text dialog one interface over two kinds of text. The first class hands each call to
 * the object it was built with, so a setter changes that object at once and UpdateObject follows
 * as a separate call. The second keeps the values in its own public fields, where the caller sets
 * the start values and reads the outcome.
 */
#pragma once
// The text dialog's view of a text: a floor-plan text object, or the values of a
// text still to be placed.

#include "model/pictures.h"
#include "ui/controls/textinput.h"

#include <string>

namespace qv {

// Reads and writes a TQV_TextObject.
class TTextObjectAdapter : public IQVTextObject {
public:
    explicit TTextObjectAdapter(TQV_TextObject& obj) : FObj(obj) {}
    std::string EText() const override { return FObj.GetText(); }
    std::string EFontName() const override { return FObj.GetFontName(); }
    int32_t EFontSize() const override { return FObj.GetFontSize(); }
    int32_t EFontStyle() const override { return FObj.GetFontStyle(); }
    uint32_t EFontColor() const override { return FObj.GetFontColor(); }
    int32_t EAlignment() const override { return FObj.GetAlignment(); }
    void SetText(const std::string& v) override { FObj.SetText(v); }
    void SetFontName(const std::string& v) override { FObj.SetFontName(v); }
    void SetFontSize(int32_t v) override { FObj.SetFontSize(v); }
    void SetFontStyle(int32_t v) override { FObj.SetFontStyle(v); }
    void SetFontColor(uint32_t v) override { FObj.SetFontColor(v); }
    void SetAlignment(int32_t v) override { FObj.SetAlignment(v); }
    void UpdateObject() override { FObj.UpdateObject(); }

private:
    // Not owned: the object has to outlive the adapter. No earlier values are kept here, so
    // whoever wants to cancel must remember them.
    TQV_TextObject& FObj;
};

// A text not placed yet: the dialog's starting values, then what it confirmed.
class TNewTextValues : public IQVTextObject {
public:
    std::string EText() const override { return Text; }
    std::string EFontName() const override { return FontName; }
    int32_t EFontSize() const override { return FontSize; }
    int32_t EFontStyle() const override { return FontStyle; }
    uint32_t EFontColor() const override { return FontColor; }
    int32_t EAlignment() const override { return Alignment; }
    void SetText(const std::string& v) override { Text = v; }
    void SetFontName(const std::string& v) override { FontName = v; }
    void SetFontSize(int32_t v) override { FontSize = v; }
    void SetFontStyle(int32_t v) override { FontStyle = v; }
    void SetFontColor(uint32_t v) override { FontColor = v; }
    void SetAlignment(int32_t v) override { Alignment = v; }
    // No object stands behind these values, so there is nothing to refresh; the dialog can make
    // the same call for both kinds.
    void UpdateObject() override {}

    std::string Text = "Text";
    std::string FontName = "Liberation Sans";
    int32_t FontSize = 18;
    int32_t FontStyle = 0;
    uint32_t FontColor = 0xFF000000;
    int32_t Alignment = 0;
};

} // namespace qv
