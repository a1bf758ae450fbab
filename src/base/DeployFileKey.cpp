/*
 * Copies the build-time RSA public key and both layout masks from the deployment settings into one
 * EncryptedFileKey.
 */
#include "base/DeployFileKey.h"

#include "orvanta/DeployMasks.h"
#include "orvanta/DeployPublicKey.h"

namespace WBASELIB {

EncryptedFileKey DeployFileKey() {
    EncryptedFileKey key;
    key.exponentHex = deploy_settings::kRsaExponentHex;
    key.modulusHex = deploy_settings::kRsaModulusHex;
    key.lengthMask = deploy_settings::kLengthMask;
    key.byteMask = deploy_settings::kByteMask;
    return key;
}

}  // namespace WBASELIB
