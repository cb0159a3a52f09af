/*
 * Puts copies of room objects into the object library or into the text of an objects file.
 * AddCopyToCategory settles name, description and hint before it copies anything, so a cancelled
 * dialog leaves the library as it was. ObjectsFileText wraps the copies in a temporary group and
 * returns that group's XML.
 */
#include "model/objlibrary.h"

#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/objgroups.h"

#include <sstream>
#include <vector>

namespace qv {

TQV_Object* AddCopyToCategory(TQV_Object& obj, const std::string& category, TQV_Object* substobj,
                              IQVObjectLibrary& library, IQVObjectPrompts& prompts)
{
    std::string name, description, hint;
    // A replaced entry keeps its own name, description and hint; those of obj are not used.
    if (substobj) {
        name = substobj->GetObjectName();
        description = substobj->FDescription;
        hint = substobj->GetHintText();
    } else {
        std::string base = obj.GetObjectName();
        if (TrimView(base).empty())
            base = GetUILTextMultiline("DATA_TEXT", obj.GetTypeID(), obj.GetTypeID());
        name = library.getUniqueName(base);
        description = obj.FDescription;
        hint = obj.GetHintText();
        for (;;) {
            if (!prompts.PromptQuery3("SAVE_OBJECT", name, description, hint))
                return nullptr;
            // A refused name brings the dialog up again with the same three strings.
            if (library.IsValidName(name))
                break;
        }
    }

    std::unique_ptr<TQV_Object> copy = obj.CreateCopy(false, false);
    copy->FUserObject = true;
    copy->SetObjectName(name);
    copy->FDescription = description;
    copy->FHint = hint;
    copy->SetTopLeft({0, 0});
    TQV_Object* added = nullptr;
    // SubstObject frees substobj, which must not be touched afterwards; its texts were copied
    // above. A substobj that is not an entry of this library is left alone and the copy is added
    // as a new entry.
    if (substobj && library.HasObject(substobj))
        added = library.SubstObject(substobj, std::move(copy), category, description, name);
    else
        added = library.AddObject(std::move(copy), name, description, category, true);
    library.SetUserObjectsModified();
    library.AddThumbnail(added, category);
    library.RefreshLibraryWindows();
    library.SaveUserObjects(GetUserConfigPath("user_objects.xml"));
    return added;
}

std::string ObjectsFileText(const TQV_ObjectList& objects)
{
    // The group is made by moving the objects to its corner while they are copied: their
    // places are put back as they were, whatever happens, and never through a move that
    // stops at 0.
    std::vector<TQVPoint> places;
    places.reserve(objects.size());
    for (const TQV_Object* o : objects)
        places.push_back(TQVPoint{o->FRect.X, o->FRect.Y});
    struct TPutBack {
        const TQV_ObjectList& Objects;
        const std::vector<TQVPoint>& Places;
        ~TPutBack()
        {
            for (size_t i = 0; i < Objects.size(); ++i) {
                Objects[i]->FRect.X = Places[i].X;
                Objects[i]->FRect.Y = Places[i].Y;
            }
        }
    };
    std::unique_ptr<TQV_ObjectGroup> group;
    {
        // The inner block makes the destructor run here, so the objects are back in place before
        // the XML is written. Objects and Places are references paired by index, so neither list
        // may change meanwhile.
        const TPutBack putBack{objects, places};
        group = TQV_ObjectGroup::CreateFromList(objects, false);
    }
    group->MoveAbsolute(0, 0);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    group->WriteXML(out);
    return out.str();
}

} // namespace qv
