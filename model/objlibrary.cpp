#include "model/objlibrary.h"

#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"

namespace qv {

TQV_Object* AddCopyToCategory(TQV_Object& obj, const std::string& category, TQV_Object* substobj,
                              IQVObjectLibrary& library, IQVObjectPrompts& prompts)
{
    std::string name, description, hint;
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

} // namespace qv
