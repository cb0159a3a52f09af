/*
 * Keeps the list of placeable objects read from XML library files, draws their thumbnails by
 * category, and writes the user's own objects back. RegisterLibraryElements ties element names to
 * builders of the table factory and has to run before a file using those elements is read. Objects
 * then pass from the reader through AddObject into the list, which owns them. Thumbnail lists are
 * built when a category is first asked for and are updated by hand afterwards. Saving merges with
 * the file on disk, using two snapshots taken at the last read or write.
 */
#include "model/tablelibrary.h"

#include "core/format.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/dancefloor.h"
#include "model/decor.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/pictures.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"
#include "model/tables.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace qv {

namespace {

// Changes ASCII letters only, so the bytes of multi-byte characters stay as they are. The result
// serves as the key for categories and for names in the save merge, so both must go through here.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// The default is used for an absent attribute and is also handed to the conversion for text that
// does not convert.
int32_t num(const TXmlAttributes& a, const char* name, int32_t def)
{
    const std::string* v = a.Find(name);
    return v ? TextToIntDef(*v, def) : def;
}

bool flag(const TXmlAttributes& a, const char* name) { return TextToBool(a.Value(name), false); }

// Library data every factory element carries.
std::unique_ptr<TQV_Object> withLibraryData(std::unique_ptr<TQV_Object> obj, const TXmlAttributes& a)
{
    // A builder may return no object; that result is passed on and adds nothing.
    if (!obj)
        return obj;
    obj->FName = a.Value("id");
    obj->FDescription = a.Value("description");
    obj->FCategory = a.Value("category");
    obj->FHint = HintFromAttributes(a);
    return obj;
}

using TFactoryBuild = std::function<std::unique_ptr<TQV_Object>(const TXmlAttributes&, const std::string& img,
                                                                int32_t rotate, int32_t mirror, bool circ)>;

// Wraps a builder so that the attributes shared by the factory elements (picture, rotation,
// mirroring, round seats) are read in one place. The builder itself reads only its own counts.
void registerFactory(const char* name, TFactoryBuild build, bool isTable = true)
{
    TQV_ElementClass cls;
    cls.IsTable = isTable;
    // The builder is captured by value because the registered handler outlives this call.
    cls.Create = [build](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
        return withLibraryData(build(a, a.Value("segment-type"), num(a, "rotate", 0), num(a, "mirror", 0),
                                     flag(a, "round-seats")),
                               a);
    };
    RegisterObjectElement(name, cls);
}

// Reads a library file: the registered object elements, names from "id" where the
// element's own reader has none.
class TLibraryReader : public TQV_ObjectReader {
protected:
    // The base class builds the object first; only then can gaps be filled. Fields its reader has
    // already set are left alone, and nested elements are not touched, as they do not lengthen the
    // list of roots.
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        // Taken before the base call, so that growth shows that this element became a new root.
        const size_t before = Roots().size();
        TQV_ObjectReader::StartElement(name, attrs);
        if (Roots().size() > before) {
            TQV_Object* obj = Roots().back().get();
            if (obj->FName.empty()) {
                // Presence decides, not content: an "id" that is there but empty still wins over
                // "name".
                const std::string* id = attrs.Find("id");
                obj->FName = id ? *id : attrs.Value("name");
            }
            if (obj->FDescription.empty())
                obj->FDescription = attrs.Value("description");
            if (obj->FCategory.empty())
                obj->FCategory = attrs.Value("category");
        }
    }
};

} // namespace

// Splits at commas, spaces and tabs outside double quotes, and drops the quotes. For example,
// Round,"Big tables" Bar gives Round, Big tables and Bar: the space after Big is inside quotes and
// is kept. Several separators in a row give no empty items, and a quote left open takes in the
// rest of the text.
std::vector<std::string> SplitCategories(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ',' || c == ' ' || c == '\t')) {
            if (any || !cur.empty())
                out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last item has no separator after it, so it is added here.
    if (any || !cur.empty())
        out.push_back(cur);
    // Removes items that are blank, such as "" or a quoted space. Other quoted items keep their
    // outer spaces.
    out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& s) { return TrimView(s).empty(); }),
              out.end());
    return out;
}

// Has to run after the plain "dancefloor" and "seat" elements are registered, because it looks up
// their handlers and wraps them. The handlers hold a reference to the program-wide factory.
void RegisterLibraryElements()
{
    TQV_TableFactory& f = TableFactory();
    registerFactory("rect-table", [&f](const TXmlAttributes& a, const std::string& img, int32_t r, int32_t m, bool c) {
        // A side without its own seat count gets one seat per unit of length: v-length 2 and
        // h-length 3 alone give 2 seats left and right and 3 at top and bottom. The factory
        // expects the vertical length first here.
        const int32_t v = num(a, "v-length", 1), h = num(a, "h-length", 1);
        return f.CreateRectTable(v, h, num(a, "seats-left", v), num(a, "seats-top", h), num(a, "seats-right", v),
                                 num(a, "seats-bottom", h), img, r, m, c);
    });
    registerFactory("beertent-table",
                    [&f](const TXmlAttributes& a, const std::string& img, int32_t r, int32_t m, bool c) {
                        const int32_t h = num(a, "h-length", 1);
                        return f.CreateBeerTentTable(h, num(a, "seats-top", h), num(a, "seats-bottom", h), img, r, m, c);
                    });
    registerFactory("seminar-table",
                    [&f](const TXmlAttributes& a, const std::string& img, int32_t r, int32_t m, bool c) {
                        // The vertical length defaults to 0, and with it the seats at left and
                        // right. The horizontal length goes first in this call, unlike for the
                        // rectangular table.
                        const int32_t v = num(a, "v-length", 0), h = num(a, "h-length", 2);
                        return f.CreateSeminarTable(h, v, num(a, "seats-top", h), num(a, "seats-left", v),
                                                    num(a, "seats-bottom", h), num(a, "seats-right", v), img, r, m, c);
                    });
    registerFactory("lshape-table", [&f](const TXmlAttributes& a, const std::string& img, int32_t r, int32_t m,
                                         bool c) {
        return f.CreateLTable(num(a, "seats-top", 1), num(a, "seats-left", 1), num(a, "seats-bottom", 1),
                              num(a, "seats-right", 1), img, r, m, c);
    });
    registerFactory("ushape-table", [&f](const TXmlAttributes& a, const std::string& img, int32_t r, int32_t m,
                                         bool c) {
        // The "seats-bottom" count goes into the factory's seats_h2 parameter.
        return f.CreateUTable(num(a, "seats-top", 1), num(a, "seats-left", 1), num(a, "seats-bottom", 1),
                              num(a, "t-width", 1), img, flag(a, "no-end-seats"), flag(a, "no-inner-seats"), r, m, c);
    });
    // Rotation and mirroring are read by the wrapper but not used for round and oval tables.
    registerFactory("round-table", [&f](const TXmlAttributes& a, const std::string& img, int32_t, int32_t, bool c) {
        return f.CreateRoundTable(num(a, "seats", 4), num(a, "diameter", 0), img, c);
    });
    registerFactory("oval-table", [&f](const TXmlAttributes& a, const std::string& img, int32_t, int32_t, bool c) {
        return f.CreateEllipticTable(num(a, "seats", 4), num(a, "h-diameter", 0), num(a, "v-diameter", 0), img, c);
    });
    registerFactory("seat-row", [&f](const TXmlAttributes& a, const std::string& img, int32_t r, int32_t m, bool c) {
        return f.CreateSeatRow(num(a, "h-length", 1), num(a, "v-length", 1), num(a, "h-spacing", 0),
                               num(a, "v-spacing", 0), img, r, m, c);
    });

    // A written dance floor has its size; the library's own entry has factory
    // lengths (and no size).
    const TQV_ElementClass* written = FindObjectElement("dancefloor");
    // A copy, since registering the same name again below may replace the entry the pointer refers
    // to.
    TQV_ElementClass floor = written ? *written : TQV_ElementClass{};
    floor.IsTable = true;
    // The earlier handler is copied into the capture before floor.Create is overwritten; otherwise
    // the new handler would have nothing to fall back on.
    floor.Create = [&f, writtenCreate = floor.Create](TQV_ObjectReader& rd, TQV_Object* parent,
                                                      const TXmlAttributes& a) -> std::unique_ptr<TQV_Object> {
        // With h-length 3 and no width, the factory builds a floor of 3 by 1. With a width, the
        // earlier handler is used even if lengths are given too. With neither, the earlier handler
        // is also used, or a 1 by 1 floor is built if there was none.
        const bool factoryForm = !a.Find("width") && (a.Find("h-length") || a.Find("v-length"));
        if (!factoryForm && writtenCreate)
            return writtenCreate(rd, parent, a);
        return withLibraryData(f.CreateDancefloor(num(a, "h-length", 1), num(a, "v-length", 1),
                                                  a.Value("segment-type"), num(a, "rotate", 0), num(a, "mirror", 0)),
                               a);
    };
    RegisterObjectElement("dancefloor", floor);

    // A dance floor has no seats: a seat element inside one adds nothing.
    if (const TQV_ElementClass* seat = FindObjectElement("seat")) {
        TQV_ElementClass cls = *seat;
        // Wraps the earlier handler in the same way. A seat without a parent is no dance floor's
        // child, so it takes the normal path.
        cls.Create = [seatCreate = seat->Create](TQV_ObjectReader& rd, TQV_Object* parent,
                                                 const TXmlAttributes& a) -> std::unique_ptr<TQV_Object> {
            if (dynamic_cast<TQV_Dancefloor*>(parent) || !seatCreate)
                return nullptr;
            return seatCreate(rd, parent, a);
        };
        RegisterObjectElement("seat", cls);
    }

    RegisterObjectElement("graphics", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                           std::string name = a.Value("filename");
                                           // File names may be written with backslashes; forward
                                           // slashes work as separators on every platform.
                                           std::replace(name.begin(), name.end(), '\\', '/');
                                           return withLibraryData(std::make_unique<TQV_ImageObject>(
                                                                      0, 0, SizeFromAttributes(a, "graphics", "width"),
                                                                      SizeFromAttributes(a, "graphics", "height"),
                                                                      name),
                                                                  a);
                                       }});
}

// ---------------------------------------------------------------------------------

TTableLibrary::TTableLibrary(TThumbnailListFactory lists) : FListFactory(std::move(lists))
{
    // Without a graphics factory both overlays stay null, and thumbnails are then drawn without
    // the resize mark.
    for (auto [img, name] : {std::pair{&Fso_Img30, "size_overlay_30.png"}, std::pair{&Fso_Img80, "size_overlay_80.png"}})
        if (HasGraphicsFactory())
            *img = LoadImageFile(GetImagePath(name, "system"));
}

TTableLibrary::~TTableLibrary() = default;

namespace {

// An object's XML without its guids, which a reader may make anew (labels): what a
// comparison of two versions of one object looks at.
std::string Comparable(const std::string& xml)
{
    std::string out;
    out.reserve(xml.size());
    size_t at = 0;
    for (size_t found; (found = xml.find(" guid=\"", at)) != std::string::npos;) {
        // Seven characters are skipped: the space, guid, the equals sign and the opening quote. So
        // <a guid="12" x="1"> becomes <a x="1">.
        const size_t end = xml.find('"', found + 7);
        // A value with no closing quote stays in the text, as the rest is copied from the last
        // cut.
        if (end == std::string::npos)
            break;
        out.append(xml, at, found - at);
        at = end + 1;
    }
    out.append(xml, at, std::string::npos);
    return out;
}

using TObjectTexts = std::vector<std::pair<std::string, std::string>>;

// The user objects of a library file's text, by name with their XML as read back;
// false, with why, when the text does not read.
bool ReadUserObjectTexts(const std::string& xml, TObjectTexts& texts, std::string& why)
{
    // The objects are read and written again rather than compared as raw text, so differences of
    // layout in the file do not count as changes. They live only in this function and do not enter
    // the library.
    TLibraryReader reader;
    try {
        if (!reader.ReadText(xml)) {
            why = reader.LastError();
            return false;
        }
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    for (auto& obj : reader.TakeRoots()) {
        // Set before writing, as AddObject does for objects of the user file, so that both texts
        // come from objects in the same state.
        obj->FUserObject = true;
        std::ostringstream out;
        obj->WriteXML(out);
        texts.emplace_back(obj->FName, out.str());
    }
    return true;
}

// Names that differ only in ASCII case share one key, and the last of them wins.
std::map<std::string, std::string> ComparableByName(const TObjectTexts& texts)
{
    std::map<std::string, std::string> byName;
    for (const auto& [name, text] : texts)
        byName[upper(name)] = Comparable(text);
    return byName;
}

} // namespace

// Adds the objects of one library file. A file that does not exist is no error and changes
// nothing. For the user file it also records what was read, which SaveUserObjects later compares
// against.
void TTableLibrary::ReadTablesXML(const std::filesystem::path& fileName, bool user)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return;
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    TLibraryReader reader;
    bool ok = false;
    std::string why;
    // A false result and an exception end in the same message and the same error below.
    try {
        ok = reader.ReadText(buf.str());
        if (!ok)
            why = reader.LastError();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!ok) {
        // Set before the throw, because a caller may catch the error and carry on; SaveUserObjects
        // then refuses to overwrite a file whose content was not loaded.
        if (user)
            FUserFileFailed = true;
        throw ELibraryFileError(fileName.string() + ": " + why);
    }
    TObjectTexts read;
    for (auto& obj : reader.TakeRoots()) {
        // Copied first, because the object is moved away in the next call.
        const std::string name = obj->FName, desc = obj->FDescription, cat = obj->FCategory;
        TQV_Object* added = AddObject(std::move(obj), name, desc, cat, user);
        if (user && added) {
            // Written only after AddObject has set the fields, so the snapshot matches what
            // UserObjectTexts gives for an unchanged object.
            std::ostringstream out;
            added->WriteXML(out);
            read.emplace_back(name, out.str());
        }
    }
    if (user) {
        // Right after reading, both snapshots agree for these objects. They part at a save: the
        // file may then hold objects of another run that this one never loaded.
        FFileAtSync = ComparableByName(read);
        FMineAtSync.insert(FFileAtSync.begin(), FFileAtSync.end());
    }
}

// The library keeps ownership; an index out of range gives null.
TQV_Object* TTableLibrary::GetObject(int32_t index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FObjectList[size_t(index)].second.get();
}

// Compares addresses without reading the object, so a null or foreign pointer just gives -1. The
// editing methods use this as their check that an object belongs to the library.
int32_t TTableLibrary::IndexOf(const TQV_Object* obj) const
{
    for (size_t i = 0; i < FObjectList.size(); ++i)
        if (FObjectList[i].second.get() == obj)
            return int32_t(i);
    return -1;
}

// Returns the name itself if it is free, otherwise the first free numbered copy. With the default
// mask and Bar taken, it tries "Copy 1 of Bar", then "Copy 2 of Bar".
std::string TTableLibrary::getUniqueName(const std::string& name)
{
    auto taken = [&](const std::string& n) {
        return std::any_of(FObjectList.begin(), FObjectList.end(),
                           [&](const auto& e) { return modelutils::SameText(e.first, n); });
    };
    if (!taken(name))
        return name;
    const std::string mask =
        NumberingMask(GetUILText("UI_LABELS", "OBJ_NAME_MASK", "Copy %d of %s"), "Copy %d of %s", name);
    for (int n = 1;; ++n) {
        const std::string candidate = Format(mask, n, name);
        if (!taken(candidate))
            return candidate;
    }
}

// An object's own present name counts as taken too, so callers must test for an unchanged name
// before asking here.
bool TTableLibrary::IsValidName(const std::string& name)
{
    if (TrimView(name).empty())
        return false;
    return std::none_of(FObjectList.begin(), FObjectList.end(),
                        [&](const auto& e) { return modelutils::SameText(e.first, name); });
}

// Takes ownership and returns a pointer that stays borrowed from the list. Names are not checked
// for duplicates. Thumbnail lists already built do not learn of the object; AddThumbnail does
// that.
TQV_Object* TTableLibrary::AddObject(std::unique_ptr<TQV_Object> obj, const std::string& id,
                                     const std::string& description, const std::string& category, bool user)
{
    if (!obj)
        return nullptr;
    obj->FDescription = description;
    obj->FName = id;
    obj->FCategory = category;
    obj->FUserObject = user;
    TQV_Object* raw = obj.get();
    FObjectList.emplace_back(id, std::move(obj));
    return raw;
}

// Puts the copy at the old object's place, so indexes stay the same. If the old object is not in
// the library, null is returned and the copy is destroyed. After success the old pointer must no
// longer be used.
TQV_Object* TTableLibrary::SubstObject(TQV_Object* old, std::unique_ptr<TQV_Object> copy, const std::string& category,
                                       const std::string& description, const std::string& name)
{
    const int32_t i = IndexOf(old);
    if (!copy || i < 0)
        return nullptr;
    const std::string oldCategory = old->FCategory;
    copy->FDescription = description;
    copy->FName = name;
    copy->FCategory = category;
    copy->FUserObject = true;
    removeThumbnails(oldCategory, name);
    TQV_Object* raw = copy.get();
    // The old object is held until the function returns, so the callback gets a pointer that is
    // still valid.
    std::unique_ptr<TQV_Object> gone = std::exchange(FObjectList[size_t(i)].second, std::move(copy));
    if (OnObjectDeleted)
        OnObjectDeleted(gone.get());
    return raw;
}

void TTableLibrary::AddThumbnail(TQV_Object* obj, const std::string& category)
{
    if (obj)
        AddCategoryObjectThumbnail(category, obj->FName, obj);
}

// Looks up without building. Renaming and removing can skip categories not yet built, because
// their lists will be filled from the objects as they are then.
TTableLibrary::TCategoryLists* TTableLibrary::findCategory(const std::string& category)
{
    auto it = FCategories.find(upper(category));
    return it == FCategories.end() ? nullptr : &it->second;
}

// Fills both sizes on the first request and returns the stored lists afterwards.
TTableLibrary::TCategoryLists& TTableLibrary::buildCategory(const std::string& category)
{
    if (TCategoryLists* c = findCategory(category))
        return *c;
    // The entry is made even without a list factory; its lists are then null, which callers have
    // to check.
    TCategoryLists& c = FCategories[upper(category)];
    if (!FListFactory)
        return c;
    c.Small = FListFactory(30);
    c.Large = FListFactory(80);
    for (auto* list : {c.Small.get(), c.Large.get()}) {
        if (!list)
            continue;
        for (const auto& [name, obj] : FObjectList) {
            // ALL takes in objects whatever their own category text says; otherwise one matching
            // item of that text is enough.
            bool member = category == "ALL";
            for (const std::string& item : SplitCategories(obj->FCategory))
                member = member || modelutils::SameText(item, category);
            if (member)
                AddObjectThumbnail(*list, name, obj.get());
        }
    }
    return c;
}

IQVThumbnailList* TTableLibrary::GetThumbnails_Small(const std::string& category)
{
    return buildCategory(category).Small.get();
}

IQVThumbnailList* TTableLibrary::GetThumbnails_Large(const std::string& category)
{
    return buildCategory(category).Large.get();
}

void TTableLibrary::AddObjectThumbnail(IQVThumbnailList& list, const std::string& name, TQV_Object* obj)
{
    // An existing picture under this name is kept. To show a changed object, its old picture must
    // be removed first.
    if (!obj || list.HasImage(name))
        return;
    // Only lists 30 or 80 pixels wide have an overlay.
    const IQVImagePtr overlay = list.Width() == 30 ? Fso_Img30 : list.Width() == 80 ? Fso_Img80 : nullptr;
    if (auto* p = dynamic_cast<TQV_ImageObject*>(obj))
        p->LoadImage();
    // Sizes may be negative or zero; at least 1 keeps the divisions below defined and the bitmap
    // from being empty.
    const int32_t W = std::max(1, std::abs(obj->GetWidth())), H = std::max(1, std::abs(obj->GetHeight()));
    // Limits the longer side of the intermediate bitmap while keeping proportions. An object twice
    // as long as the limit gives k = 0.5; a smaller one is never enlarged here.
    const double k = std::min(1.0, double(kMaxThumbnailSource) / std::max(W, H));
    const int32_t bw = std::max(1, int32_t(std::lround(W * k))), bh = std::max(1, int32_t(std::lround(H * k)));
    IQVBitmapPtr src = GetGraphicsFactory()->CreateBitmap(bw, bh, PixelFormat32bppARGB);
    {
        // The inner block releases this canvas before the bitmap is used as a source below.
        IQVCanvasPtr c = src->GetGraphics();
        if (k < 1)
            c->ScaleTransform(float(k), float(k));
        obj->DrawGPObject(c, 0, 0, {}, dsThumbnailRender, nullptr);
    }
    obj->ReleaseImageCache();
    IQVBitmapPtr dst = GetGraphicsFactory()->CreateBitmap(list.Width(), list.Height(), PixelFormat32bppARGB);
    IQVCanvasPtr c = dst->GetGraphics();
    c->SetCompositingQuality(TQVCompositingQuality::qvCqHighQuality);
    c->SetInterpolationMode(TQVInterpolationMode::qvImHighQuality);
    double s;
    float x = 0, y = 0;
    // Fits the longer side and centres the shorter one, with offsets in object units because they
    // are scaled too. For W = 199, H = 99 and a list 80 wide, s = 80 / 200 = 0.4 and y = 50, so
    // the picture is 79.6 by 39.6 pixels and starts 20 pixels down.
    if (W > H) {
        s = double(list.Width()) / (W + 1);
        y = float(W - H) / 2;
    } else {
        s = double(list.Height()) / (H + 1);
        x = float(H - W) / 2;
    }
    const uint32_t st = c->Save();
    c->ScaleTransform(float(s), float(s));
    // Drawing into W by H undoes the reduction by k, so s applies to the object's real size.
    c->DrawImage(src, TQVRectF::Create(x, y, float(W), float(H)));
    // The scale has to go before the overlay is drawn, which is already in thumbnail pixels.
    c->Restore(st);
    if (obj->CanResize() && overlay)
        c->DrawImage(overlay, 0, 0);
    list.AddImage(name, dst);
}

void TTableLibrary::AddCategoryObjectThumbnail(const std::string& category, const std::string& name, TQV_Object* obj)
{
    // If buildCategory makes a list just now and the object is already in the library under this
    // category, its picture is there already and the calls below add nothing.
    for (const std::string& item : SplitCategories(category)) {
        TCategoryLists& c = buildCategory(item);
        if (c.Small)
            AddObjectThumbnail(*c.Small, name, obj);
        if (c.Large)
            AddObjectThumbnail(*c.Large, name, obj);
    }
}

void TTableLibrary::renameThumbnails(const std::string& category, const std::string& oldname,
                                     const std::string& newname)
{
    for (const std::string& item : SplitCategories(category))
        if (TCategoryLists* c = findCategory(item))
            for (auto* l : {c->Small.get(), c->Large.get()})
                if (l)
                    l->RenameImage(oldname, newname);
}

void TTableLibrary::removeThumbnails(const std::string& category, const std::string& name)
{
    for (const std::string& item : SplitCategories(category))
        if (TCategoryLists* c = findCategory(item))
            for (auto* l : {c->Small.get(), c->Large.get()})
                if (l)
                    l->RemoveImage(name);
}

// Asks again until the name is valid. Cancelling or leaving the name unchanged ends without any
// change. On success the user file is saved at once.
bool TTableLibrary::RenameUserObject(TQV_Object* obj, IQVObjectPrompts& prompts, const std::string& userFile)
{
    const int32_t i = IndexOf(obj);
    if (i < 0)
        return false;
    const std::string old = obj->FName;
    std::string name = old;
    for (;;) {
        if (!prompts.PromptQuery("RENAME_OBJECT", name) || name == old)
            return false;
        if (IsValidName(name))
            break;
    }
    obj->SetObjectName(name);
    // The name is held both in the object and in the list entry. Name checks and saving use the
    // entry, so the two must change together.
    FObjectList[size_t(i)].first = name;
    FUserObjectsModified = true;
    renameThumbnails(obj->FCategory, old, name);
    // Saving comes last and may throw. The new name then stays in memory and the modified flag
    // stays set, so a later save tries again.
    SaveUserObjects(userFile);
    return true;
}

// Edits name, description and hint together. Unlike RenameUserObject it only marks the objects as
// modified; the caller has to save.
bool TTableLibrary::ModifyUserObject(TQV_Object* obj, IQVObjectPrompts& prompts)
{
    const int32_t i = IndexOf(obj);
    if (i < 0)
        return false;
    const std::string old = obj->FName;
    std::string name = old, desc = obj->FDescription, hint = obj->GetHintText();
    for (;;) {
        if (!prompts.PromptQuery3("SAVE_OBJECT", name, desc, hint))
            return false;
        // The unchanged name is tested first, as IsValidName would find the object itself and
        // refuse it.
        if (name == old || IsValidName(name))
            break;
    }
    // Description and hint are kept whenever the user confirms, also under the same name.
    obj->FDescription = desc;
    obj->FHint = hint;
    if (name != old) {
        obj->SetObjectName(name);
        FObjectList[size_t(i)].first = name;
        renameThumbnails(obj->FCategory, old, name);
    }
    FUserObjectsModified = true;
    return true;
}

// Removes the object from memory and from built thumbnail lists; the file changes only at the next
// save.
bool TTableLibrary::DeleteUserObject(TQV_Object* obj)
{
    const int32_t i = IndexOf(obj);
    if (i < 0)
        return false;
    // Keeps the object alive past the erase: its category is needed for the thumbnails, and the
    // callback must receive a valid pointer.
    std::unique_ptr<TQV_Object> gone = std::move(FObjectList[size_t(i)].second);
    const std::string name = FObjectList[size_t(i)].first;
    FObjectList.erase(FObjectList.begin() + i);
    FUserObjectsModified = true;
    removeThumbnails(gone->FCategory, name);
    if (OnObjectDeleted)
        OnObjectDeleted(gone.get());
    return true;
}

std::vector<std::pair<std::string, std::string>> TTableLibrary::UserObjectTexts() const
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [name, obj] : FObjectList)
        if (obj->FUserObject) {
            std::ostringstream out;
            obj->WriteXML(out);
            texts.emplace_back(name, out.str());
        }
    return texts;
}

// Merges three states: the file now, this run's objects, and the snapshots of the last read or
// write. Say two runs loaded Bar and Round, the other saved a new Bar, and this one changed Round.
// The result has the other's Bar and this run's Round. An error thrown on the way leaves the
// modified flag set.
void TTableLibrary::SaveUserObjects(const std::string& fileName)
{
    if (!FUserObjectsModified)
        return;
    if (FUserFileFailed)
        throw ELibraryFileError(fileName + ": not written, the file could not be read at start and would be lost");
    // Another run of the program may have saved its own edits since this one read or
    // wrote the file: under the lock the file is read again, and only what this run
    // changed since then is applied to it, so both runs' edits stay.
    TFileWriteLock lock(fileName);
    // Kept as read from disk, since it also becomes the backup.
    std::string oldText;
    TObjectTexts now;
    {
        std::error_code ec;
        if (std::filesystem::is_regular_file(fileName, ec)) {
            std::ifstream in(fileName, std::ios::binary);
            std::stringstream buf;
            buf << in.rdbuf();
            if (in.bad())
                throw ELibraryFileError(fileName + ": not written, the file could not be read");
            oldText = buf.str();
            std::string why;
            if (!ReadUserObjectTexts(oldText, now, why))
                throw ELibraryFileError(fileName + ": " + why + "; not written, the objects saved there would be lost");
        }
    }
    const TObjectTexts mine = UserObjectTexts();
    // Points into the texts held by mine, which must stay unchanged until the merge is done.
    std::map<std::string, const std::string*> mineByName;
    for (const auto& [name, text] : mine)
        mineByName[upper(name)] = &text;
    // A name missing from the snapshot counts as changed, which is how new objects are recognised.
    const auto changed = [](const std::map<std::string, std::string>& at, const std::string& key, const std::string& text) {
        auto it = at.find(key);
        return it == at.end() || it->second != Comparable(text);
    };
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_OBJECTS>\n";
    // Each name is written once, with ASCII case ignored; of duplicates in the file the first is
    // kept.
    std::set<std::string> written;
    // The file's order is kept. An object missing from our list but present in our snapshot was
    // deleted or renamed here, so it is left out if the file's text has not changed since.
    for (const auto& [name, text] : now) {
        const std::string key = upper(name);
        if (!written.insert(key).second)
            continue;
        // When both runs changed the same object, ours wins; if only the other did, the file's
        // text stays.
        if (auto m = mineByName.find(key); m != mineByName.end())
            out << (changed(FMineAtSync, key, *m->second) ? *m->second : text);
        else if (!FMineAtSync.count(key) || changed(FFileAtSync, key, text))
            out << text; // another run's object, or one it changed after we deleted or renamed it
    }
    // Only objects not found in the file get past the name check: new ones, and those we changed
    // while another run removed them, are added at the end.
    for (const auto& [name, text] : mine) {
        const std::string key = upper(name);
        if (!written.insert(key).second)
            continue;
        // Gone from the file and unchanged by us since we last read or wrote it there:
        // the other run deleted or renamed it.
        if (changed(FMineAtSync, key, text))
            out << text;
    }
    out << "</QV_OBJECTS>\n";
    // The backup is written before the file is replaced, so a failure here leaves the file as it
    // was.
    if (!oldText.empty() && !ReplaceFileContents(fileName + ".bak", oldText))
        throw ELibraryFileError(fileName + ".bak: " + std::strerror(errno));
    if (!ReplaceFileContents(fileName, out.str()))
        throw ELibraryFileError(fileName + ": " + std::strerror(errno));
    // The merged text is read back to get the same normal form that the next save will compare
    // with.
    TObjectTexts saved;
    std::string why;
    ReadUserObjectTexts(out.str(), saved, why);
    // Taken from our own objects, not from the merged text. Another run's object thus stays out of
    // this snapshot, and the next save does not mistake it for one deleted here.
    FMineAtSync = ComparableByName(mine);
    FFileAtSync = ComparableByName(saved);
    FUserObjectsModified = false;
}

} // namespace qv
