#pragma once
// Role pictures the program draws itself: faces stacked from layer strips, described by
// a short face name, and filled shapes in a colour. Both are 60 by 60 pixels.

#include <QImage>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv {

class TGenericDataSet;

// The character of a layer's variant number in a face name, as a code point: 0-9
// "0".."9", 10-36 "A".."[", 37 on from "a"; below 0 "0".
char32_t FaceVariantChar(int variant);
// And back: from "a" code - 60, from "A" code - 55, from "0" code - 48, else 0.
int FaceVariantNumber(char32_t c);

struct TFaceName {
    std::string FaceType;       // category "_" type
    std::vector<int> Variants;  // one per layer, layer 1 first
};
// Reads a UTF-8 face name; a variant character is one code point.
TFaceName ReadFaceName(const std::string& name);
// "FACETYPE_SEL" "_" and the ten variants of "TRACK1".."TRACK10" (0 when not a number).
std::string BuildFaceName(const TGenericDataSet& data);

constexpr int kFaceSize = 60;
constexpr int kFaceLayers = 10;

class TFaceFactory {
public:
    // The picture file of a layer key (type + "_LAYER_" + n); empty when none.
    using TLayerFileLookup = std::function<std::string(const std::string& key)>;
    explicit TFaceFactory(TLayerFileLookup lookup = {});

    QImage makeImage(const std::string& facename);
    QImage makeImage(const TGenericDataSet& data) { return makeImage(BuildFaceName(data)); }
    bool FillConstructData(const std::string& facename, TGenericDataSet& data);
    void SetFaceType(const std::string& facetype);
    // The strip of layer n (1..10) of the current face type; a null picture when missing.
    QImage GetLayerImage(int layer) const;
    const std::string& FaceType() const { return FFacetypeName; }
    // Paints the cells of variants onto painter at (x, y), layer 1 first.
    void PaintLayers(class QPainter& painter, int x, int y, const std::vector<int>& variants) const;

private:
    TLayerFileLookup FLookup;
    std::map<std::string, QImage> FLayerImages;  // file -> strip, kept for the program's run
    std::map<std::string, QImage> FLayerMap;     // "LAYER_" n -> strip of the current type
    std::string FFacetypeName;
};

class TColoredShapeFactory {
public:
    // "rect" 0, "circle" 1, "triangle" 2, "pentagon" 3, "hexagon" 4 (case ignored); else 0.
    static int evalShape(const std::string& shape);
    // A colour without alpha ("#RRGGBB") is drawn opaque, never invisible.
    QImage makeImage(const std::string& colour, int shape) const;
};

// The program's two factories; the face factory reads "FaceLayers" of the program
// configuration and the "roles" picture folder.
TFaceFactory& FaceFactory();
TColoredShapeFactory& ColoredShapeFactory();

} // namespace qv
