#pragma once
// Saving a copy of a room object into the table library. The library and its
// windows live further up (the library itself with the library files, the windows
// with the room view); they implement these calls.

#include "model/qvobjs.h"

#include <memory>
#include <string>

namespace qv {

class IQVObjectLibrary {
public:
    virtual ~IQVObjectLibrary() = default;
    // The name itself when no entry has it, else the first free "Copy n of name".
    virtual std::string getUniqueName(const std::string& name) = 0;
    // Not empty when trimmed, and no entry has it (ignoring case).
    virtual bool IsValidName(const std::string& name) = 0;
    // Whether the object is one of the library's own entries.
    virtual bool HasObject(const TQV_Object* obj) = 0;
    // Puts copy in old's place (with category, description and name) and frees old.
    virtual TQV_Object* SubstObject(TQV_Object* old, std::unique_ptr<TQV_Object> copy, const std::string& category,
                                    const std::string& description, const std::string& name) = 0;
    virtual TQV_Object* AddObject(std::unique_ptr<TQV_Object> copy, const std::string& id,
                                  const std::string& description, const std::string& category, bool user) = 0;
    virtual void SetUserObjectsModified() = 0;
    virtual void AddThumbnail(TQV_Object* obj, const std::string& category) = 0;
    // The table-library and segment-library windows, when they are visible.
    virtual void RefreshLibraryWindows() = 0;
    virtual void SaveUserObjects(const std::string& fileName) = 0;
};

// The three-field query dialog (name, description, hint) by prompt id; false on cancel.
class IQVObjectPrompts {
public:
    virtual ~IQVObjectPrompts() = default;
    virtual bool PromptQuery3(const std::string& promptId, std::string& name, std::string& description,
                              std::string& hint) = 0;
    // The one-field query dialog (renaming a library object); false on cancel.
    virtual bool PromptQuery(const std::string& promptId, std::string& value)
    {
        (void)promptId;
        (void)value;
        return false;
    }
};

// Saves a copy of obj into the library under category, replacing substobj when
// one is given (no question asked then). Answers the copy, or none on cancel.
TQV_Object* AddCopyToCategory(TQV_Object& obj, const std::string& category, TQV_Object* substobj,
                              IQVObjectLibrary& library, IQVObjectPrompts& prompts);

// The objects file of copies of the objects: one object group at (0, 0) holding them.
// The objects themselves stay exactly where they are, at negative places too.
std::string ObjectsFileText(const TQV_ObjectList& objects);

} // namespace qv
