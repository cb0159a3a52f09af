#include "model/groupelements.h"

#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/roomgroup.h"

namespace qv {

void RegisterGroupElements()
{
    RegisterObjectElement("group", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                        return std::unique_ptr<TQV_Object>(TQV_Group::CreateFromXML(a));
                                    }});
    RegisterObjectElement("object-group", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                               return std::unique_ptr<TQV_Object>(TQV_ObjectGroup::CreateFromXML(
                                                   TQV_Object::ReadGuidfromAttribs(a), a));
                                           }});
}

} // namespace qv
