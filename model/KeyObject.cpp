#include "model/KeyObject.h"

#include "foundation/Log.h"

#include <exception>

CKeyObject* CKeyObject::Clone() const
{
    try {
        return new CKeyObject(*this);
    } catch (const std::exception&) {
        LogWrite(3, true, "KeyObject", __LINE__, "\nException in CKeyObject::Clone()");
        return nullptr;
    }
}
