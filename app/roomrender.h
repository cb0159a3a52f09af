#pragma once
// Pictures of rooms and tables for reports: object ids as report markup names them,
// the object drawn into a bitmap or onto a canvas, and the callbacks the layout
// engine asks for pictures, image files and fonts.
//
// Object ids: "ROOM_" r, or "ROOM_" r ":TABLE_" t (r and t counted from 0), optionally
// followed by "|" and view-option names.

#include "drawing/canvas.h"
#include "model/types.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

class TQV_Event;
class TQV_Object;
class TTruetypeFontMap;

// The room and table parts of an id without options; false when it names no object
// (table is -1 for a whole room).
bool ParseObjectId(const std::string& id, int32_t& room, int32_t& table);
// The id before the first "|" and the options after it (only the large seat numbers
// without any).
void SplitObjectId(const std::string& fullId, std::string& id, TViewOptions& options);
TQV_Object* FindObjectById(TQV_Event* event, const std::string& id);

// The object drawn into a new transparent bitmap (2 pixels per unit, or the longer
// side 3000 pixels for large objects); none when the id names no object.
IQVImagePtr RenderObjectBitmap(TQV_Event* event, const std::string& objectId);
// The object drawn into the rectangle of the canvas, keeping its proportions.
void RenderObject(TQV_Event* event, const IQVCanvasPtr& canvas, const std::string& objectId, float x, float y,
                  float width, float height);

// Lets the process keep the memory of freed pictures for the next one: a report draws a
// bitmap of several megabytes per table, and handing each back to the system and faulting
// it in again took longer than drawing it. Called once at start.
void KeepPictureMemoryInProcess();

// The layout engine hands on a picture's name without its extension: the file itself
// when it exists, else the first of the known picture extensions added to it that does
// (in any case), else the path as it was.
std::string FindPictureFile(const std::string& path);
// A picture of the "system" folder or a full path, its extension optional.
IQVImagePtr LoadSystemImage(const std::string& name);

// The path the layout engine opens for a picture file name of a picture sub-folder.
// Pictures that are no JPEG get a JPEG copy in the temporary picture folder, made again
// when the picture changes. Absolute names and names with ".." are refused (empty).
std::string ResolveImageFile(const std::string& partition, const std::string& fileName);

// What the shell needs of the layout-engine binding (its own subsystem builds it).
class IQVLayoutEngineBinding {
public:
    using TImageDataResolver = std::function<int32_t(const std::string& key, const std::string& value)>;
    using TFontResolver = std::function<int32_t(const std::string& family, int32_t weight, bool italic)>;
    using TImageResolver =
        std::function<std::string(const std::string& partition, const std::string& second, const std::string& fileName)>;
    virtual ~IQVLayoutEngineBinding() = default;
    virtual void setfontconfig(const std::string& xml) = 0;
    virtual void setimagedata(const std::string& key, const std::string& bytes, int32_t type) = 0;
    virtual void setresolver_imagedata(TImageDataResolver resolver) = 0;
    virtual void setresolver_font(TFontResolver resolver) = 0;
    virtual void setresolver_image(TImageResolver resolver) = 0;
};

// The image-data callback: "xxx_EXT_name" keys a system picture, anything else an
// object id; the picture goes to the engine as JPEG (type 3). Always 0.
int32_t ResolveImageData(IQVLayoutEngineBinding& binding, TQV_Event* event, const std::string& key,
                         const std::string& value);
// Runs once when the engine is first loaded: the empty font configuration, then the
// image-data, font and image-file callbacks. eventOf answers the open event.
void InitializeLayoutEngine(IQVLayoutEngineBinding& binding, std::function<TQV_Event*()> eventOf,
                            const TTruetypeFontMap* fonts);
// Run by the layout-engine binding when it first loads the engine; the main window
// sets it to InitializeLayoutEngine over its open event and fonts while it exists.
std::function<void(IQVLayoutEngineBinding&)>& LayoutEngineInitHook();

} // namespace qv
