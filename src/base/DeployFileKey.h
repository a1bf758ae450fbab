#pragma once

#include "base/CFileEncrypt.h"

namespace WBASELIB {

// The key to this deployment's encrypted configuration files, fixed when the program is built.
EncryptedFileKey DeployFileKey();

}  // namespace WBASELIB
