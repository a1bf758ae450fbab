// rapportel: the error-report tool. Packs the client's log folder into a zip file and uploads
// it to the report server.
//
//   rapportel EXE TERMINAL STATE LANGUAGE HOST PORT ACCOUNT PASSWORD REMOTE_FOLDER LOG_FOLDER
//             PRODUCT_ID GUID DATE ZIP_NAME KIND [CURSOR_X CURSOR_Y]
//
// The upload goes to ftp://HOST:PORT/REMOTE_FOLDER/KIND_NAME/DATE/ZIP_NAME. RAPPORTEL_UPLOAD_URL
// replaces "ftp://HOST:PORT" with another base (a file:// folder for tests). The zip holds the
// log folder and ReportInfo.txt with the client's description of the report (never the account).
#include <curl/curl.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Positions of the required arguments after the program name. kArgumentCount is their number, 15;
// any arguments after them, such as the cursor position, are never read.
enum Argument {
    kExecutable,
    kTerminal,
    kState,
    kLanguage,
    kHost,
    kPort,
    kAccount,
    kPassword,
    kRemoteFolder,
    kLogFolder,
    kProductId,
    kGuid,
    kDate,
    kZipName,
    kKind,
    kArgumentCount
};

// Maps KIND to the remote folder name: "2" gives crash, "3" gives deadlock, and any other value,
// including an empty one, gives manual.
const char* KindName(const std::string& kind) {
    if (kind == "2")
        return "crash";
    if (kind == "3")
        return "deadlock";
    return "manual";
}

// A plain file or folder name: no separators, not "." or "..".
bool IsPlainName(const std::string& name) {
    // Applied to the zip name and the date, which become a local file name and a URL path segment,
    // so neither can reach outside its folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Joins the descriptive arguments into ReportInfo.txt. Host, port, account and password are left
// out, so no credentials enter the archive.
std::string ReportInfo(const std::vector<std::string>& a) {
    return "Executable: " + a[kExecutable] + "\nTerminal: " + a[kTerminal] +
           "\nState: " + a[kState] + "\nLanguage: " + a[kLanguage] + "\nProduct: " + a[kProductId] +
           "\nGuid: " + a[kGuid] + "\nDate: " + a[kDate] + "\nKind: " + a[kKind] + "\n";
}

bool PackFolder(const fs::path& folder, const fs::path& zipFile, const std::string& info) {
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive, so entries from an older file with the same name
    // do not survive.
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        std::fprintf(stderr, "rapportel: cannot create %s (libzip error %d)\n", zipFile.c_str(),
                     error);
        return false;
    }
    bool ok = true;
    std::error_code walkError;
    // A missing log folder is not treated as an error: the archive is still made, holding
    // ReportInfo.txt alone.
    if (fs::is_directory(folder, walkError)) {
        // `ok` is part of the loop condition, so packing stops at the first entry that cannot be
        // added.
        for (auto it = fs::recursive_directory_iterator(
                 folder, fs::directory_options::skip_permission_denied, walkError);
             ok && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
            // Entry names are relative to the log folder and use forward slashes. For example,
            // LOG/sub/a.log becomes "sub/a.log".
            const std::string name = fs::relative(it->path(), folder).generic_string();
            if (it->is_directory()) {
                ok = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
            } else if (it->is_regular_file()) {
                // A length of -1 means the whole file from offset 0.
                zip_source_t* source = zip_source_file(archive, it->path().c_str(), 0, -1);
                ok = source && zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) >= 0;
                // zip_file_add takes ownership of the source only when it succeeds, so a failed
                // add must free the source here.
                if (source && !ok) {
                    zip_source_free(source);
                }
            }
        }
    } else {
        std::fprintf(stderr, "rapportel: no log folder %s; the report holds its description only\n",
                     folder.c_str());
    }
    // `info` outlives zip_close, which reads the buffer.
    zip_source_t* infoSource = zip_source_buffer(archive, info.data(), info.size(), 0);
    ok = ok && infoSource &&
         zip_file_add(archive, "ReportInfo.txt", infoSource, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) >=
             0;
    if (!ok) {
        std::fprintf(stderr, "rapportel: cannot pack %s: %s\n", folder.c_str(),
                     zip_strerror(archive));
        // The archive is dropped without being written. main removes the zip path in every case.
        zip_discard(archive);
        return false;
    }
    const bool closed = zip_close(archive) == 0;
    if (!closed) {
        std::fprintf(stderr, "rapportel: cannot write %s: %s\n", zipFile.c_str(),
                     zip_strerror(archive));
        // After a failed zip_close the handle is still open and has to be discarded.
        zip_discard(archive);
    }
    return closed;
}

// The URL of the upload; each path segment escaped. Folders of a file:// base are made.
std::string UploadUrl(CURL* curl, const std::vector<std::string>& a) {
    // The environment variable is used when it is set and not empty. Trailing slashes are trimmed
    // from either base, so segments join with single slashes.
    const char* override = std::getenv("RAPPORTEL_UPLOAD_URL");
    std::string url = override && *override ? override : "ftp://" + a[kHost] + ":" + a[kPort];
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    const bool local = url.rfind("file://", 0) == 0;
    fs::path localFolder = local ? fs::path(url.substr(7)) : fs::path();
    std::vector<std::string> segments;
    std::string folder = a[kRemoteFolder];
    std::size_t start = 0;
    // Splits REMOTE_FOLDER on '/' and drops empty pieces. For example, "/reports//pc/" gives
    // "reports" and "pc".
    while (start <= folder.size()) {
        const std::size_t end = folder.find('/', start);
        const std::string piece =
            folder.substr(start, end == std::string::npos ? end : end - start);
        if (!piece.empty()) {
            segments.push_back(piece);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    segments.push_back(KindName(a[kKind]));
    segments.push_back(a[kDate]);
    for (const std::string& segment : segments) {
        // A ".." segment makes the URL empty, which Upload reports as nothing to upload.
        if (segment == "..") {
            return {};
        }
        // Each segment is percent-escaped on its own, so characters such as a space or '#' stay
        // inside their segment while the joining slashes stay literal.
        char* escaped = curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size()));
        url += '/';
        url += escaped ? escaped : "";
        curl_free(escaped);
        localFolder /= segment;
    }
    if (local) {
        std::error_code ignored;
        // Local folders are made here because CURLOPT_FTP_CREATE_MISSING_DIRS applies only to FTP.
        fs::create_directories(localFolder, ignored);
    }
    // The zip name is escaped and appended last. main has already required it to be a plain name.
    char* escaped =
        curl_easy_escape(curl, a[kZipName].c_str(), static_cast<int>(a[kZipName].size()));
    url += '/';
        url += escaped ? escaped : "";
    curl_free(escaped);
    return url;
}

bool Upload(const fs::path& zipFile, const std::vector<std::string>& a) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        return false;
    }
    const std::string url = UploadUrl(curl, a);
    // An empty URL and an unreadable zip both end the upload here, before any connection is made.
    FILE* file = url.empty() ? nullptr : std::fopen(zipFile.c_str(), "rb");
    if (!file) {
        curl_easy_cleanup(curl);
        std::fprintf(stderr, "rapportel: nothing to upload\n");
        return false;
    }
    std::error_code sizeError;
    // On error, file_size returns uintmax_t(-1), which becomes -1 here, the value curl treats as
    // an unknown size.
    const auto size = static_cast<curl_off_t>(fs::file_size(zipFile, sizeError));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, size);
    // Remote folders that do not exist yet are created on the FTP server, so a new kind or date
    // folder needs no setup.
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
    // Limits the transfer to FTP, FTPS and file URLs, whatever the environment variable holds.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps,file");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Keeps curl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Without an account, curl's default FTP login, which is anonymous, is used and the password
    // is not passed.
    if (!a[kAccount].empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, a[kAccount].c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, a[kPassword].c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    std::fclose(file);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        std::fprintf(stderr, "rapportel: upload to %s failed: %s\n", url.c_str(),
                     curl_easy_strerror(result));
        return false;
    }
    std::printf("rapportel: uploaded %s\n", url.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The two cursor arguments are optional. Fewer than the 15 required arguments is a usage error
    // with exit code 2, and so is a zip name or date that is not a plain name.
    if (argc < 1 + kArgumentCount) {
        std::fprintf(stderr,
                     "usage: rapportel EXE TERMINAL STATE LANGUAGE HOST PORT ACCOUNT PASSWORD "
                     "REMOTE_FOLDER LOG_FOLDER PRODUCT_ID GUID DATE ZIP_NAME KIND [X Y]\n");
        return 2;
    }
    const std::vector<std::string> a(argv + 1, argv + 1 + kArgumentCount);
    if (!IsPlainName(a[kZipName]) || !IsPlainName(a[kDate])) {
        std::fprintf(stderr, "rapportel: the zip name and the date must be plain names\n");
        return 2;
    }
    std::error_code tempError;
    // The zip is built in the temporary folder. If that folder cannot be found, the path is the
    // bare zip name, relative to the working folder.
    const fs::path zipFile = fs::temp_directory_path(tempError) / a[kZipName];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Upload runs only after a successful pack. The zip is removed in every case, and the exit
    // code is 0 for an upload and 1 for any failure.
    const bool done = PackFolder(a[kLogFolder], zipFile, ReportInfo(a)) && Upload(zipFile, a);
    std::error_code ignored;
    fs::remove(zipFile, ignored);
    curl_global_cleanup();
    return done ? 0 : 1;
}
