#include "model/eventhost.h"

namespace qv {

IQVEventHost* GetEventHost() { return dynamic_cast<IQVEventHost*>(GetModelHost()); }

std::string GUIDToODataLiteral(const TGUID& guid)
{
    return guid.IsEmpty() ? std::string("null") : "guid'" + GUIDToIDString(guid) + "'";
}

} // namespace qv
