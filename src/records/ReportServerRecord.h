#pragma once

#include <string>

namespace meetingcore {

// Where the error-report tool uploads: the server as "host:port" (a scheme and "://" may come
// first, a path may follow), the remote base folder, and the account. UTF-8 texts.
struct ReportServerRecord {
    std::string Server;
    std::string Folder;
    std::string Account;
    std::string Password;

    friend bool operator==(const ReportServerRecord&, const ReportServerRecord&) = default;
};

}  // namespace meetingcore
