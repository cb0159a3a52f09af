#pragma once
// The table library: the catalogue of ready-made objects read from the shipped
// "objects.xml" and the user's "user_objects.xml", grouped into categories with
// thumbnails of 30 and 80 pixels. Headless: thumbnail lists, questions to the
// user and the designer window are reached through the seams below.

#include "model/objlibrary.h"
#include "model/qvobjs.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// A named image list of one size (the main window's named image lists).
class IQVThumbnailList {
public:
    virtual ~IQVThumbnailList() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual bool HasImage(const std::string& name) const = 0;
    virtual void AddImage(const std::string& name, const IQVBitmapPtr& image) = 0;
    virtual void RenameImage(const std::string& oldname, const std::string& newname) = 0;
    virtual void RemoveImage(const std::string& name) = 0;
};
// Makes an empty list of size x size pixels, 32-bit.
using TThumbnailListFactory = std::function<std::shared_ptr<IQVThumbnailList>(int32_t size)>;

// Thumbnails are drawn from a bitmap of the object's size, at most this many
// pixels a side (larger objects are drawn scaled down).
constexpr int32_t kMaxThumbnailSource = 2048;

class ELibraryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The category names of a category text: items separated by commas or blanks,
// double quotes around an item holding blanks.
std::vector<std::string> SplitCategories(const std::string& text);

class TTableLibrary : public IQVObjectLibrary {
public:
    explicit TTableLibrary(TThumbnailListFactory lists = {});
    ~TTableLibrary() override;

    // Reads a library file; nothing for a missing file. A malformed file raises
    // ELibraryFileError (file, line and column) and adds nothing; a user file that
    // failed is then never written over (SaveUserObjects refuses).
    void ReadTablesXML(const std::filesystem::path& fileName, bool user);

    int32_t Count() const { return int32_t(FObjectList.size()); }
    TQV_Object* GetObject(int32_t index) const;
    const std::string& GetName(int32_t index) const { return FObjectList.at(size_t(index)).first; }
    int32_t IndexOf(const TQV_Object* obj) const;

    // ---- IQVObjectLibrary ----
    std::string getUniqueName(const std::string& name) override;
    bool IsValidName(const std::string& name) override;
    bool HasObject(const TQV_Object* obj) override { return IndexOf(obj) >= 0; }
    TQV_Object* SubstObject(TQV_Object* old, std::unique_ptr<TQV_Object> copy, const std::string& category,
                            const std::string& description, const std::string& name) override;
    TQV_Object* AddObject(std::unique_ptr<TQV_Object> obj, const std::string& id, const std::string& description,
                          const std::string& category, bool user) override;
    void SetUserObjectsModified() override { FUserObjectsModified = true; }
    void AddThumbnail(TQV_Object* obj, const std::string& category) override;
    void RefreshLibraryWindows() override {}
    // Writes the user objects (an empty QV_OBJECTS when there are none) through a
    // temporary file renamed over the old one, which is kept as ".bak". What another
    // run of the program saved there since this one read or wrote the file is kept:
    // only this run's additions, changes and deletions are applied to the file as it
    // is now. A file that no longer reads is not written (ELibraryFileError).
    void SaveUserObjects(const std::string& fileName) override;
    bool IsUserObjectsModified() const { return FUserObjectsModified; }

    // ---- thumbnails ----
    IQVThumbnailList* GetThumbnails_Small(const std::string& category);
    IQVThumbnailList* GetThumbnails_Large(const std::string& category);
    void AddObjectThumbnail(IQVThumbnailList& list, const std::string& name, TQV_Object* obj);
    void AddCategoryObjectThumbnail(const std::string& category, const std::string& name, TQV_Object* obj);
    // The size overlays drawn over resizable objects' thumbnails.
    IQVImagePtr Fso_Img30, Fso_Img80;

    // ---- user commands (true when something changed) ----
    bool RenameUserObject(TQV_Object* obj, IQVObjectPrompts& prompts, const std::string& userFile);
    bool ModifyUserObject(TQV_Object* obj, IQVObjectPrompts& prompts);
    bool DeleteUserObject(TQV_Object* obj);
    // Told when a library object is freed (the table designer forgets it).
    std::function<void(TQV_Object*)> OnObjectDeleted;

private:
    struct TCategoryLists {
        std::shared_ptr<IQVThumbnailList> Small, Large;
    };
    TCategoryLists& buildCategory(const std::string& category);
    TCategoryLists* findCategory(const std::string& category);
    void renameThumbnails(const std::string& category, const std::string& oldname, const std::string& newname);
    void removeThumbnails(const std::string& category, const std::string& name);
    // The user objects' names and their XML, in library order.
    std::vector<std::pair<std::string, std::string>> UserObjectTexts() const;

    TThumbnailListFactory FListFactory;
    std::vector<std::pair<std::string, std::unique_ptr<TQV_Object>>> FObjectList;
    std::map<std::string, TCategoryLists> FCategories; // by upper-case name
    bool FUserObjectsModified = false;
    bool FUserFileFailed = false;
    // The user objects at the last read or save of the user file, as this run held them
    // and as the file held them: XML without guids, by upper-case name.
    std::map<std::string, std::string> FMineAtSync, FFileAtSync;
};

// Registers the library's own elements ("rect-table" ... "dancefloor" by factory
// parameters, "graphics") with the object reader; a "dancefloor" written with its
// size keeps reading as the dance floor itself.
void RegisterLibraryElements();

} // namespace qv
