/*
 * Hands out the service as IWNetwork when asked for that or IKXUnknown; any other interface is
 * refused.
 */
#include "NetworkService.h"

namespace kx::framework {

KXRESULT NetworkService::QueryInterface(const Guid& iid, void** out) {
    if (!out) return KX_E_POINTER;
    *out = nullptr;
    if (iid == IID_IWNetwork || iid == IID_IKXUnknown) {
        return Give<IWNetwork>(this, out);
    }
    return KX_E_NOINTERFACE;
}

}  // namespace kx::framework
