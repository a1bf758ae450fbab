/*
 * Decrypts a file that has no check block, parses its text as UTF-8 XML and looks for the
 * top-level element "root".
 */
#include "base/EncryptedXml.h"

#include <string>

namespace WBASELIB {

EncryptedXmlResult LoadEncryptedXml(const std::filesystem::path& file, const EncryptedFileKey& key,
                                    TiXmlDocument& document, const TiXmlElement*& root) {
    root = nullptr;
    std::string text;
    // A zero result covers every read failure, including an empty payload.
    if (CFileEncrypt(key).ReadEncryptedFile(file, text, nullptr, 0) == 0) {
        return EncryptedXmlResult::Unreadable;
    }
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    root = document.Error() ? nullptr : document.FirstChildElement("root");
    return root ? EncryptedXmlResult::Ok : EncryptedXmlResult::NoRoot;
}

}  // namespace WBASELIB
