/*
 * Answers IID_ISessionManager2 and IID_IKXUnknown with the ISessionManager interface and a new
 * reference; anything else gets KX_E_NOINTERFACE.
 */
#include "SessionManager.h"

namespace kx::framework {

KXRESULT SessionManager::QueryInterface(const Guid& iid, void** out) {
    if (!out) return KX_E_POINTER;
    *out = nullptr;
    if (iid == IID_ISessionManager2 || iid == IID_IKXUnknown) {
        return Give<ISessionManager>(this, out);
    }
    return KX_E_NOINTERFACE;
}

}  // namespace kx::framework
