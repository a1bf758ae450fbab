#pragma once

#include <filesystem>

#include "base/CFileEncrypt.h"
#include "records/ReportServerRecord.h"

namespace meetingcore {

// The deployment's default report server, read from the encrypted file reportServer.data in the
// program folder (packed from deploy/reportServer.xml): XML with root "root" and the elements
// "Server", "Folder", "Account" and "Password". A missing file or element leaves its field
// empty. The password is never traced.
class ReportServerSettings {
public:
    static constexpr const char* kFileName = "reportServer.data";

    static ReportServerRecord Load(const std::filesystem::path& file,
                                   const WBASELIB::EncryptedFileKey& key);
};

}  // namespace meetingcore
