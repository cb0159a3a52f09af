/*
 * Turns a textual object id into a room group or table and draws it, either into a new bitmap or
 * into a rectangle of a given canvas. Both drawing paths split the id from its options, find the
 * object, put it in its report pose, widen the size for guest labels and share one drawing helper.
 * The rest answers the layout engine's callbacks: picture data by key, image files by name and
 * fonts by family. The pose changes the live object and the paint view mode, so it must be in
 * place before sizes are read and last until drawing ends.
 */
#include "app/roomrender.h"

#include "core/fonts.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/texts.h"
#include "drawing/graphics.h"
#include "event/eventdata.h"
#include "event/rooms.h"
#include "model/guestlabels.h"
#include "model/objgroups.h"
#include "model/tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <malloc.h>

namespace fs = std::filesystem;

namespace qv {

namespace {

// The whole text must be a number: from_chars stops at the first foreign character, so "3x" fails
// the end test, and an overflow fails through ec. Callers must go by the result, as value may
// already hold the 3 of "3x".
bool ObjectIdIndex(std::string_view text, int32_t& value)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The object's place in room units: its own and its parents' offsets.
TQVPoint RoomOrigin(TQV_Object* obj)
{
    // The walk starts at the parent, so obj's own offset is not in the sum and callers take FRect
    // off separately. A table at 40 in a group at 100 gives 100 here, and the callers shift by
    // -100 - 40 = -140.
    TQVPoint p{0, 0};
    for (TQV_Object* o = obj->GetParent(); o; o = o->GetParent()) {
        p.X += o->FRect.X;
        p.Y += o->FRect.Y;
    }
    return p;
}

bool WantsGuestLabels(TViewOptions o)
{
    return o.Contains(voGuestLabelsFull) || o.Contains(voGuestLabelsFirst) || o.Contains(voGuestLabelsLast);
}

// Turns a table for reports while it is drawn, and the view mode to guests; both go
// back when the drawing is done.
class TReportPose {
public:
    // The old angle and view mode are read in the initialisers, before the body changes either.
    // Objects that are no table keep their angle and only the view mode changes.
    TReportPose(TQV_Object* obj, TViewOptions options) : FObj(obj), FAngle(obj->GetAngle()), FMode(GetPaintViewMode())
    {
        if (auto* t = dynamic_cast<TQV_Table*>(obj)) {
            t->SetAngle(0);
            int32_t a = t->GetReportAngle();
            t->SetAngle(a);
            // The bounds are taken at the report angle. A table that would stand taller than wide
            // is turned back to a quarter turn by integer division: 90 gives 0, 200 gives 110 / 90
            // * 90 = 90, and 0 gives -90.
            const TQVRect b = t->GetBounds();
            if (b.Height > b.Width)
                t->SetAngle((a - 90) / 90 * 90);
        }
        SetPaintViewMode(vmGuestMode);
        (void)options;
    }
    // Being a destructor, this also runs when drawing throws, so the shared object never stays
    // turned.
    ~TReportPose()
    {
        FObj->SetAngle(FAngle);
        SetPaintViewMode(FMode);
    }
    // A copy would put the angle and mode back a second time, perhaps in the middle of another
    // drawing.
    TReportPose(const TReportPose&) = delete;
    TReportPose& operator=(const TReportPose&) = delete;

private:
    TQV_Object* FObj;
    int32_t FAngle;
    TViewmode FMode;
};

void DrawPrepared(TQV_Object* obj, const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions options)
{
    // x and y shift room coordinates to the canvas; they are not the object's position on it.
    obj->DrawGPObject(cvs, x, y, options, dsReportRender, nullptr);
    if (options.Contains(voInfoLabels))
        obj->DrawInfoLabels(cvs, x, y);
    // The overlay places labels from the object's own corner, not from the room's.
    if (WantsGuestLabels(options) || options.Contains(voNegGuestLinks) || options.Contains(voPosGuestLinks)) {
        const TQVPointF corner = obj->GetWorldCoord(TQVPointF{0, 0});
        DrawGuestOverlay(*obj, cvs, x + int32_t(std::lround(corner.X)), y + int32_t(std::lround(corner.Y)), options);
    }
}

// Widens w and h by the guest labels that stick out, and gives the shift that keeps
// them inside.
void FitGuestLabels(TQV_Object* obj, const IQVCanvasPtr& cvs, TQVPoint origin, TViewOptions options, double& w,
                    double& h, int32_t& dx, int32_t& dy)
{
    // The shifts are set before the early return, so callers may add them unasked; w and h then
    // stay as they came in.
    dx = dy = 0;
    if (!WantsGuestLabels(options) || !(dynamic_cast<TQV_Table*>(obj) || dynamic_cast<TQV_GroupBase*>(obj)))
        return;
    TQVRect r = GetGuestLabelBounds(*obj, cvs, -origin.X - obj->FRect.X, -origin.Y - obj->FRect.Y, options);
    if (r.Width == 0 || r.Height == 0) {
        r.X = r.Y = 0;
    } else {
        // The labels are placed from the object's turned corner (a table may be drawn a
        // quarter turned), the bitmap from its rectangle.
        const TQVPointF corner = obj->GetWorldCoord(TQVPointF{0, 0});
        r.X += int32_t(std::lround(corner.X)) - origin.X - obj->FRect.X;
        r.Y += int32_t(std::lround(corner.Y)) - origin.Y - obj->FRect.Y;
    }
    // Labels that begin left of or above the object push everything right or down. For an object
    // 100 wide with labels from -20 and 130 wide, dx is 20 and w becomes max(100 + 20, -20 + 130 +
    // 20) = 130.
    dx = r.X < 0 ? -r.X : 0;
    dy = r.Y < 0 ? -r.Y : 0;
    w = std::max(w + dx, double(r.X) + r.Width + dx);
    h = std::max(h + dy, double(r.Y) + r.Height + dy);
}

} // namespace

bool ParseObjectId(const std::string& id, int32_t& room, int32_t& table)
{
    room = table = -1;
    std::string_view v = id;
    if (v.substr(0, 5) != "ROOM_")
        return false;
    v.remove_prefix(5);
    const size_t colon = v.find(':');
    // Without a colon, substr(0, npos) takes all the rest, so one call serves both forms: "ROOM_2"
    // gives room 2 and table -1, "ROOM_2:TABLE_5" gives 2 and 5.
    if (!ObjectIdIndex(v.substr(0, colon), room))
        return false;
    if (colon == std::string_view::npos)
        return true;
    std::string_view t = v.substr(colon + 1);
    if (t.substr(0, 6) != "TABLE_" || !ObjectIdIndex(t.substr(6), table)) {
        // The room was already read; it is cleared too so that a bad table part cannot pass for
        // the whole room.
        room = table = -1;
        return false;
    }
    return true;
}

// id must not be the same string as fullId, since fullId is read again after id is written. An id
// ending in "|" has an empty option list and does not get the seat-number default.
void SplitObjectId(const std::string& fullId, std::string& id, TViewOptions& options)
{
    const size_t bar = fullId.find('|');
    id = fullId.substr(0, bar);
    if (bar == std::string::npos) {
        options = TViewOptions();
        options.Include(voPrintSeatNumbers);
    } else {
        options = StrToViewOptions(std::string_view(fullId).substr(bar + 1));
    }
}

// Gives null for a missing event, a malformed id or a room number past the list. The object still
// belongs to the event.
TQV_Object* FindObjectById(TQV_Event* event, const std::string& id)
{
    int32_t room = -1, table = -1;
    if (!event || !ParseObjectId(id, room, table))
        return nullptr;
    auto* rooms = dynamic_cast<TRoomList*>(event->GetRoomList());
    if (!rooms || room >= rooms->GetCount())
        return nullptr;
    TQV_Group* group = rooms->GetRoomGroup(room);
    if (!group || table < 0)
        return group;
    return group->GetTable(table);
}

IQVImagePtr RenderObjectBitmap(TQV_Event* event, const std::string& objectId)
{
    std::string id;
    TViewOptions options;
    SplitObjectId(objectId, id, options);
    TQV_Object* obj = FindObjectById(event, id);
    IQVGraphicsFactoryPtr factory = GetGraphicsFactory();
    if (!obj || !factory)
        return nullptr;
    // Placed before the measuring, so that origin, size and labels are taken at the angle used for
    // drawing.
    TReportPose pose(obj, options);
    const TQVPoint origin = RoomOrigin(obj);
    double w = obj->GetWidth(), h = obj->GetHeight();
    int32_t dx = 0, dy = 0;
    if (WantsGuestLabels(options)) {
        // Measuring the labels needs a canvas, not pixels of the object's size.
        IQVBitmapPtr scratch = factory->CreateBitmap(1, 1, 0);
        FitGuestLabels(obj, scratch->GetGraphics(), origin, options, w, h, dx, dy);
    }
    // Up to 1500 units a side the scale is 2; beyond that the longer side is held at 3000 pixels.
    // The two meet at 1500, and 2000 by 1000 units gives scale 1.5 and 3000 by 1500 pixels.
    const double s = (w / 300 > 5 || h / 300 > 5) ? 3000.0 / std::max(w, h) : 2.0;
    // At least one pixel each way, so an object without size still asks for a valid bitmap.
    IQVBitmapPtr bmp = factory->CreateBitmap(std::max(1, int32_t(std::lround(w * s))),
                                             std::max(1, int32_t(std::lround(h * s))), PixelFormat32bppARGB);
    IQVCanvasPtr cvs = bmp->GetGraphics();
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuPixel);
    // The page scale carries the enlargement, so all offsets passed to the drawing stay in room
    // units.
    cvs->SetPageScale(float(s));
    cvs->Clear(0x00FFFFFF);
    // The scores are brought up to date before drawing, and only when the guest states are to be
    // shown.
    if (options.Contains(voGuestStates))
        if (IQVEventMainForm* mf = GetEventMainForm())
            mf->UpdateGuestScores();
    // Cancels the object's place in the room, then makes room for labels: with parents at 100, the
    // object at 40 and labels 20 out to the left, x is 20 - 100 - 40 = -120, and room position 140
    // lands on 20.
    DrawPrepared(obj, cvs, dx - origin.X - obj->FRect.X, dy - origin.Y - obj->FRect.Y, options);
    return bmp;
}

// An id that names no object draws nothing, and the canvas still gets its saved state back.
void RenderObject(TQV_Event* event, const IQVCanvasPtr& canvas, const std::string& objectId, float x, float y,
                  float width, float height)
{
    const uint32_t state = canvas->Save();
    canvas->TranslateTransform(x, y);
    std::string id;
    TViewOptions options;
    SplitObjectId(objectId, id, options);
    if (TQV_Object* obj = FindObjectById(event, id)) {
        TReportPose pose(obj, options);
        const TQVPoint origin = RoomOrigin(obj);
        double w = obj->GetWidth(), h = obj->GetHeight();
        int32_t ox = -origin.X - obj->FRect.X, oy = -origin.Y - obj->FRect.Y;
        // A turned object covers a different area than FRect, so its size and corner come from the
        // bounds instead.
        if (obj->GetAngle() != 0) {
            const TQVRect b = obj->GetBounds();
            w = b.Width;
            h = b.Height;
            ox = -origin.X - b.X;
            oy = -origin.Y - b.Y;
        }
        int32_t dx = 0, dy = 0;
        FitGuestLabels(obj, canvas, origin, options, w, h, dx, dy);
        // An object without size would divide by zero in the scale.
        if (w > 0 && h > 0) {
            // The smaller ratio makes both sides fit: 200 by 100 units in a 100 by 100 rectangle
            // gives min(1, 0.5) = 0.5. The picture starts at the rectangle's corner and is not
            // centred.
            const float k = float(std::min(height / h, width / w));
            canvas->ScaleTransform(k, k);
            if (options.Contains(voGuestStates))
                if (IQVEventMainForm* mf = GetEventMainForm())
                    mf->UpdateGuestScores();
            DrawPrepared(obj, canvas, ox + dx, oy + dy, options);
        }
    }
    canvas->Restore(state);
}

void KeepPictureMemoryInProcess()
{
#ifdef __GLIBC__
    // Blocks below 32 MiB come from the heap, and up to 64 MiB free at its top stays.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // A 3000 by 1500 picture at 4 bytes a pixel takes 18,000,000 bytes, below the 33,554,432 of
    // the first limit, so it comes from the heap that this second limit keeps.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::string FindPictureFile(const std::string& path)
{
    // With an error code the file tests report an unreadable path as not found instead of
    // throwing.
    std::error_code ec;
    if (path.empty() || fs::is_regular_file(path, ec))
        return path;
    static constexpr std::string_view kExtensions[] = {".png", ".svg", ".jpg",  ".jpeg",
                                                       ".bmp", ".gif", ".tif", ".tiff"};
    for (std::string_view ext : kExtensions)
        if (fs::is_regular_file(path + std::string(ext), ec))
            return path + std::string(ext);
    // Extensions written in capitals, as cameras name their pictures ("IMG_0001.JPG"): the
    // first known extension in the order above wins, whatever order the folder lists.
    const fs::path wanted(path);
    const std::string stem = wanted.filename().string();
    if (stem.empty())
        return path;
    std::string best;
    size_t bestRank = std::size(kExtensions);
    // A folder that cannot be opened or read on ends the loop through ec. The file test inside has
    // its own code, so one bad entry does not stop the search.
    for (fs::directory_iterator it(wanted.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0)
            continue;
        // The rest of the name must be an extension and nothing more: for "IMG", the file
        // "IMG_0001.JPG" leaves "_0001.JPG" and is passed over. The name itself is compared with
        // its case.
        const std::string_view ext = std::string_view(name).substr(stem.size());
        // Only ranks better than the best so far are tried, so a ".PNG" found after a ".JPG"
        // replaces it, but not the other way round.
        for (size_t rank = 0; rank < bestRank; ++rank)
            if (std::error_code fileEc;
                SameAsciiNoCase(ext, kExtensions[rank]) && fs::is_regular_file(it->path(), fileEc)) {
                best = it->path().string();
                bestRank = rank;
                break;
            }
    }
    return best.empty() ? path : best;
}

IQVImagePtr LoadSystemImage(const std::string& name)
{
    const std::string path = FindPictureFile(GetImagePath(name, "system"));
    std::error_code ec;
    // The search hands back the path it was given when nothing matches, so the file has to be
    // tested again.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return nullptr;
    return LoadImageFile(path);
}

std::string ResolveImageFile(const std::string& partition, const std::string& fileName)
{
    // Backslashes are turned first, so that the checks below see "..\a" and "../a" alike.
    const std::string unified = [&] {
        std::string n = fileName;
        std::replace(n.begin(), n.end(), '\\', '/');
        return n;
    }();
    // The added slashes let one search find ".." at the start, middle or end, while a name like
    // "a..b.png" does not match.
    const bool dotdot = ("/" + unified + "/").find("/../") != std::string::npos;
    if (unified.empty() || IsFullPath(unified) || dotdot || (unified.size() > 1 && unified[1] == ':')) {
        TQVLogger::Log("ENGINE_IMAGE_REFUSED", {fileName});
        return {};
    }
    const std::string path = GetImagePath(unified, partition);
    std::error_code ec;
    // A path without a file goes back as it is; only an existing picture can be converted.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return path;
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".jpg" || ext == ".jpeg" || partition == "system")
        return path;
    // The copy is named by the picture's full path, size and time, so a changed
    // picture gets a new copy and two pictures of one name never share one.
    const auto size = fs::file_size(path, ec);
    const auto stamp = fs::last_write_time(path, ec).time_since_epoch().count();
    const std::string key = path + "|" + std::to_string(size) + "|" + std::to_string(stamp);
    uint64_t hash = 1469598103934665603ull;
    // unsigned char keeps bytes above 127 from being sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : key)
        hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hex digits, padded with zeros, and the closing null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const std::string copy = GetTempImagePath(fs::path(path).stem().string() + "-" + hex + ".jpg");
    if (fs::is_regular_file(copy, ec))
        return copy;
    // An error here is not looked at: the save below then fails and the picture's own path is
    // returned.
    fs::create_directories(fs::path(copy).parent_path(), ec);
    try {
        IQVImagePtr img = LoadImageFile(path);
        if (img && SaveImageAsJpeg(img, copy))
            return copy;
    } catch (const std::exception&) {
        // A picture that does not convert goes to the engine as it is.
    }
    return path;
}

int32_t ResolveImageData(IQVLayoutEngineBinding& binding, TQV_Event* event, const std::string& key,
                         const std::string& value)
{
    // Nothing may throw into the engine: a picture that cannot be made is missing.
    try {
        IQVImagePtr picture;
        // The size test comes first because compare throws when its start lies past the end of the
        // key.
        if (key.size() > 3 && key.compare(3, 5, "_EXT_") == 0) {
            // The first four characters of value are dropped, and the length test makes sure a
            // name is left.
            if (value.size() > 4)
                picture = LoadSystemImage(value.substr(4));
        } else {
            picture = RenderObjectBitmap(event, key);
        }
        if (!picture)
            return 0;
        std::unique_ptr<std::stringstream> jpeg = ImageToJpegStream(picture);
        if (jpeg)
            binding.setimagedata(key, jpeg->str(), 3);
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("picture ") + key + ": " + e.what());
    }
    return 0;
}

// The callbacks hold binding by reference and fonts as a plain pointer, so both must outlive them.
// eventOf is copied and asked at each picture, so a change of the open event is followed.
void InitializeLayoutEngine(IQVLayoutEngineBinding& binding, std::function<TQV_Event*()> eventOf,
                            const TTruetypeFontMap* fonts)
{
    binding.setfontconfig("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fonts>\n</fonts>");
    binding.setresolver_imagedata([&binding, eventOf](const std::string& key, const std::string& value) {
        return ResolveImageData(binding, eventOf ? eventOf() : nullptr, key, value);
    });
    binding.setresolver_font([&binding, fonts](const std::string& family, int32_t weight, bool italic) {
        // Fonts are added to the empty configuration one at a time, when the engine asks for them;
        // without a map or an entry nothing is added.
        if (fonts) {
            const std::string entry = fonts->GetFontConfigEntry(family, weight, italic);
            if (!entry.empty())
                binding.setfontconfig(entry);
        }
        return 0;
    });
    binding.setresolver_image([](const std::string& partition, const std::string&, const std::string& fileName) {
        return ResolveImageFile(partition, fileName);
    });
}

// The static is made at the first call and handed out by reference, so assigning to the result
// sets the hook. It starts empty, and calling an empty std::function throws, so test it first.
std::function<void(IQVLayoutEngineBinding&)>& LayoutEngineInitHook()
{
    static std::function<void(IQVLayoutEngineBinding&)> hook;
    return hook;
}

} // namespace qv
