/*
 * Fills the fields shared by the room's object kinds from an XML element's attributes, and passes
 * element registration on to the label, shape and picture modules.
 */
#include "model/decor.h"

#include "core/numbers.h"
#include "model/objxml.h"
#include "model/pictures.h"
#include "model/shapes.h"

namespace qv {

void ReadCommonObjectAttributes(TQV_Object& obj, const TXmlAttributes& a)
{
    if (const std::string* v = a.Find("label"))
        obj.FLabel = *v;
    if (const std::string* v = a.Find("name"))
        obj.FName = *v;
    if (const std::string* v = a.Find("description"))
        obj.FDescription = *v;
    if (a.Find("hint"))
        obj.FHint = HintFromAttributes(a);
    if (const std::string* v = a.Find("category"))
        obj.FCategory = *v;
    // Assigned on every call, whereas the fields above keep their value when their attribute is
    // absent.
    obj.FUserObject = TextToBool(a.Value("user"), false);
}

void RegisterDecorElements()
{
    RegisterLabelElements();
    RegisterShapeElements();
    RegisterPictureElements();
}

} // namespace qv
