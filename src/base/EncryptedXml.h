#pragma once

#include <filesystem>

#include <tinyxml.h>

#include "base/CFileEncrypt.h"

namespace WBASELIB {

enum class EncryptedXmlResult {
    Ok,
    Unreadable,  // missing, damaged or made with another key
    NoRoot,      // decrypted, but not XML with a root element "root"
};

// Reads an encrypted configuration file whose text is XML with root element "root". `root` is
// set (pointing into `document`) only on Ok.
EncryptedXmlResult LoadEncryptedXml(const std::filesystem::path& file, const EncryptedFileKey& key,
                                    TiXmlDocument& document, const TiXmlElement*& root);

}  // namespace WBASELIB
