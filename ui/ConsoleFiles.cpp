/*
 * Console commands for the meeting's shared file area and its whiteboard, plus the notifications
 * that keep their state current. Begin takes the meeting's file and whiteboard actions, the pump
 * and the local user and room ids under mutex_, registers for file events and logs in to both
 * servers; End swaps all of that out, cancels the running transfers and logs out. Handle checks
 * the command against a fixed table and passes a copy of those objects to the matching handler.
 * File records are kept by their id and get short numbers for typed commands, and transfers are
 * kept by the manager's number. An offer is an upload whose record is then sent to chosen users
 * through the pump, and accepting one downloads from the server it names and reports back to the
 * sender.
 */
#include "ConsoleFiles.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "CommandNumber.h"
#include "Console.h"
#include "ConsoleRoomWatch.h"
#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "core/IMeetingApplication.h"
#include "core/IMeetingConfig.h"
#include "core/IMeetingDataContainer.h"
#include "media/PngFile.h"
#include "records/ServerParam.h"
#include "share/ServerConnection.h"
#include "startup/MeetingDataContainer.h"

namespace uiframework {

namespace {

// The ids that GetObject is asked for in Begin, for the file action and the whiteboard action.
constexpr int kFileObject = 10;
constexpr int kWhiteBoardObject = 11;

using kx::filemanager::FileRecord;
namespace fs = std::filesystem;

// Every word here needs an entry in Handle's handler map, because Handle looks handlers up with
// at() once a word has matched this list.
const char* const kCommands[] = {"/files",  "/upload", "/download", "/mkdir", "/rename",
                                 "/rm",     "/offer",  "/accept",   "/wb",    "/draw",
                                 "/wbpage", "/wbsave", "/wbclear"};

// The console draws in black, 3 pixels wide.
constexpr uint32_t kInk = 0xFF000000;
constexpr int32_t kInkWidth = 3;

// A null text gives an empty string, so record fields can be passed as they are.
std::string Utf8(const char16_t* text) {
    return text ? WBASELIB::ToUtf8(WBASELIB::WString(text)) : std::string();
}

WBASELIB::WString Wide(const std::string& text) {
    return WBASELIB::FromUtf8(text);
}

// The board's pages in order (none without a board).
std::vector<kx::whiteboard::PageInfo> PagesOf(kx::IMultiWhiteBoard* board) {
    if (!board) {
        return {};
    }
    // The first call, with no buffer, asks only for the count; a negative count is clamped to
    // zero.
    std::vector<kx::whiteboard::PageInfo> pages(std::max(board->GetPages(nullptr, 0), 0));
    // A page added between the two calls waits for the next look.
    const int filled = board->GetPages(pages.data(), static_cast<int>(pages.size()));
    // Keeps only the pages the second call actually filled, so a page removed between the calls
    // shortens the list.
    pages.resize(std::min(pages.size(), static_cast<std::size_t>(std::max(filled, 0))));
    return pages;
}

bool IsFolder(const FileRecord& record) {
    return record.type == kx::filemanager::kEntryFolder;
}

// The first word and the rest of the line after it.
std::pair<std::string, std::string> SplitFirst(const std::string& text) {
    // An empty or all-space line gives two empty strings, which callers treat as a missing
    // argument.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        return {};
    }
    // Example: "  12  new name" gives "12" and "new name"; the rest keeps its inner spaces.
    const std::size_t end = text.find(' ', start);
    if (end == std::string::npos) {
        return {text.substr(start), ""};
    }
    const std::size_t next = text.find_first_not_of(' ', end);
    return {text.substr(start, end - start), next == std::string::npos ? "" : text.substr(next)};
}

// "x,y" as a point on the page canvas; none for anything else.
std::optional<kx::whiteboard::Point> ParsePoint(const std::string& word) {
    int x = 0;
    int y = 0;
    char tail = 0;
    // The trailing %c makes "3,4x" scan three fields and fail; "10,20" scans two and passes. Each
    // coordinate must also fit a signed 16-bit range.
    if (std::sscanf(word.c_str(), "%d,%d%c", &x, &y, &tail) != 2 || x < -32768 || x > 32767 ||
        y < -32768 || y > 32767) {
        return std::nullopt;
    }
    return kx::whiteboard::Point{x, y};
}

}  // namespace

ConsoleFiles::ConsoleFiles(Console* console, const ConsoleRoomWatch& watch)
    : console_(console), watch_(watch) {}

ConsoleFiles::~ConsoleFiles() = default;

// Example: 1 gives "1 byte", 1000 gives "1000 bytes", 1536 gives "1.5 KB", and 3*1024*1024 gives
// "3.0 MB".
std::string ConsoleFiles::SizeText(uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    const char* unit = "KB";
    double value = static_cast<double>(bytes) / 1024;
    if (value >= 1024) {
        value /= 1024;
        unit = "MB";
    }
    if (value >= 1024) {
        value /= 1024;
        unit = "GB";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

// Statuses without a case of their own and not below zero end with the number itself, so a new
// server status is still shown.
std::string ConsoleFiles::RefusalText(int status) {
    switch (status) {
        case 1:
            return "you are not in the room";
        case 2:
            return "the file server does not know this login";
        case 4:
            return "that name is not allowed (no slashes, control characters, \".\" or \"..\")";
        case 5:
            return "there is no such file or folder";
        case 6:
            return "only its owner or the chair may do that";
        case 7:
            return "the file is larger than the file server takes";
        case 8:
            return "the room's file space is full";
        case 9:
            return "that name is taken in the folder";
        case 10:
            return "the folder is not empty";
        case 11:
            return "that is not a folder";
        case 12:
            return "the file changed size while it was sent";
        case 13:
            return "too many transfers at once";
        case 15:
            return "the file server could not store it";
        default:
            break;
    }
    if (status < 0) {
        return "the connection to the file server failed";
    }
    return "the file server refused it (" + std::to_string(status) + ")";
}

ConsoleFiles::Objects ConsoleFiles::Take() {
    // Returns a copy, so a handler can use the objects without holding the lock across calls into
    // the meeting.
    std::lock_guard lock(mutex_);
    return objects_;
}

kx::IFileManager* ConsoleFiles::Manager(const Objects& objects) {
    // Prints the reason itself when there is no manager, so callers only return false.
    kx::IFileManager* manager = objects.files ? objects.files->GetFileManager() : nullptr;
    if (!manager) {
        console_->Print("The meeting's file area is not available.");
    }
    return manager;
}

void ConsoleFiles::Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
                         uint32_t localUserId) {
    Objects objects;
    objects.pump = std::move(pump);
    objects.self = localUserId;
    objects.files = static_cast<meetingcore::IMeetingFileAction*>(meeting->GetObject(kFileObject));
    objects.board =
        static_cast<meetingcore::IMeetingWhiteBoardAction*>(meeting->GetObject(kWhiteBoardObject));
    if (meetingcore::IMeetingDataContainer* container = meeting->GetDataContainer()) {
        if (meetingcore::IMeetingConfig* config = container->GetMeetingConfig()) {
            // The room id stays at its default when the meeting has no data container or config;
            // Accept puts it into the connection.
            objects.roomId = config->CopyRoomInfo().RoomID;
        }
    }
    {
        // A new meeting starts its file numbers at 1 again and drops the previous entries and
        // offers, all inside one lock so no notification sees a half-reset state.
        std::lock_guard lock(mutex_);
        objects_ = objects;
        entries_.clear();
        nextNumber_ = 1;
        listed_ = false;
        offers_.clear();
        boardSynced_ = false;
    }
    // Without a file action nothing is registered or logged in, and Handle then refuses every file
    // or board command.
    if (!objects.files) {
        return;
    }
    objects.files->AddNotify(this);
    // Through the interface: the console lives in the framework's library, which reaches the
    // core's objects only by their virtual functions.
    meetingcore::IAppConfig* config = meeting->GetAppConfig();
    WBASELIB::WString folder = config ? config->GetDataFolder() : WBASELIB::WString();
    if (folder.empty()) {
        console_->Print("The file area is not available: the client has no data folder.");
        return;
    }
    // The data folder is handed to both servers' logins with a trailing slash.
    if (folder.back() != u'/') {
        folder += u'/';
    }
    // A meeting server that names no file or whiteboard server leaves these out quietly.
    if (!objects.files->LoginFileServer(folder) || !objects.board) {
        return;
    }
    objects.board->LoginWBServer(folder, this);
}

void ConsoleFiles::End() {
    Objects objects;
    std::map<uint32_t, Transfer> transfers;
    {
        std::lock_guard lock(mutex_);
        // The objects and the transfer map are moved out under the lock, and the cancels and
        // logouts run with it released; a done report for a cancelled number then finds no
        // transfer.
        objects = std::move(objects_);
        // Leaves an empty set behind, so a later Take has no pump or files and commands are
        // refused.
        objects_ = Objects{};
        transfers.swap(transfers_);
    }
    if (kx::IFileManager* manager = objects.files ? objects.files->GetFileManager() : nullptr) {
        for (const auto& [number, transfer] : transfers) {
            manager->Cancel(number);
        }
    }
    if (objects.board) {
        objects.board->LogoutWBServer();
    }
    if (objects.files) {
        objects.files->RemoveNotify(this);
    }
}

std::optional<bool> ConsoleFiles::Handle(const std::string& command, const std::string& rest) {
    // nullopt tells the caller the word is not a file or board command, so it can try other
    // handlers; true or false say whether this command succeeded.
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        return std::nullopt;
    }
    const Objects objects = Take();
    // Both the pump and the file action are needed before any command runs, even the whiteboard
    // ones.
    if (!objects.pump || !objects.files) {
        console_->Print("Files and the whiteboard are not available in this meeting.");
        return false;
    }
    // Built once on first use; /files and /wb ignore the rest of the line, so they are wrapped in
    // lambdas.
    static const std::map<std::string,
                          std::function<bool(ConsoleFiles&, const Objects&, const std::string&)>>
        handlers = {
            {"/files",
             [](ConsoleFiles& c, const Objects& o, const std::string&) { return c.List(o); }},
            {"/upload", &ConsoleFiles::Upload},
            {"/download", &ConsoleFiles::Download},
            {"/mkdir", &ConsoleFiles::MakeFolder},
            {"/rename", &ConsoleFiles::Rename},
            {"/rm", &ConsoleFiles::Remove},
            {"/offer", &ConsoleFiles::OfferFile},
            {"/accept", &ConsoleFiles::Accept},
            {"/wb",
             [](ConsoleFiles& c, const Objects& o, const std::string&) { return c.ShowBoard(o); }},
            {"/draw", &ConsoleFiles::Draw},
            {"/wbpage", &ConsoleFiles::BoardPage},
            {"/wbsave", &ConsoleFiles::SaveBoardPage},
            {"/wbclear", &ConsoleFiles::ClearBoardPage},
        };
    // at() cannot fail here because the word was found in kCommands and each of those words has an
    // entry.
    return handlers.at(command)(*this, objects, rest);
}

// ---- the file area --------------------------------------------------------------------------

uint32_t ConsoleFiles::Keep(const FileRecord& record) {
    std::lock_guard lock(mutex_);
    // operator[] creates an entry with number 0 on first sight; the number is then given once, and
    // a record seen again keeps its number while its fields are refreshed.
    Entry& entry = entries_[WBASELIB::WString(record.id)];
    if (entry.number == 0) {
        entry.number = nextNumber_++;
    }
    entry.record = record;
    return entry.number;
}

void ConsoleFiles::Forget(const FileRecord& record) {
    std::lock_guard lock(mutex_);
    entries_.erase(WBASELIB::WString(record.id));
}

std::optional<ConsoleFiles::Entry> ConsoleFiles::FindEntry(const std::string& word) {
    // "#3" and "3" both look for number 3; any other word is also compared with the raw record id.
    const std::string digits = word.rfind('#', 0) == 0 ? word.substr(1) : word;
    const std::optional<uint32_t> number = CommandNumber(digits);
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            // The first entry in map order that matches by number or id wins.
            if ((number && entry.number == *number) || Utf8(entry.record.id) == word) {
                return entry;
            }
        }
    }
    console_->Print("No file or folder " + word + " in the file area; /files lists them.");
    return std::nullopt;
}

bool ConsoleFiles::List(const Objects& objects) {
    if (!Manager(objects)) {
        return false;
    }
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            entries.push_back(entry);
        }
    }
    if (entries.empty()) {
        console_->Print("The file area is empty.");
        return true;
    }
    // Sorting by name first makes each folder's children print in name order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return Utf8(a.record.name) < Utf8(b.record.name);
    });
    std::string text = "The file area (" + std::to_string(entries.size()) + "):";
    // Folders before what they hold, each level indented under its folder.
    std::function<void(const std::u16string&, const std::string&)> print =
        [&](const std::u16string& parent, const std::string& indent) {
            for (const Entry& e : entries) {
                // The root's children have an empty parent id, which is why the walk starts from
                // u"" below.
                if (std::u16string(e.record.parentId) != parent) {
                    continue;
                }
                const bool folder = IsFolder(e.record);
                // Example line: "    #5  notes.txt  1.5 KB  by Ann" under its folder; a folder
                // shows a trailing "/" and no size, and each level adds two spaces.
                text += "\n" + indent + "  #" + std::to_string(e.number) + "  " +
                        Utf8(e.record.name) + (folder ? "/" : "") +
                        (folder ? "" : "  " + SizeText(e.record.size)) + "  by " +
                        watch_.NameOf(e.record.ownerId);
                if (folder) {
                    print(e.record.id, indent + "  ");
                }
            }
        };
    print(u"", "");
    console_->Print(text);
    return true;
}

bool ConsoleFiles::StartUpload(const Objects& objects, const std::string& path,
                               const std::string& parentId, TransferKind kind,
                               std::vector<uint32_t> receivers) {
    kx::IFileManager* manager = Manager(objects);
    if (!manager) {
        return false;
    }
    std::error_code error;
    // With the error_code overload a missing path just gives false.
    if (!fs::is_regular_file(path, error)) {
        console_->Print("No file " + path + " to upload.");
        return false;
    }
    Transfer transfer;
    transfer.kind = kind;
    transfer.name = fs::path(path).filename().string();
    transfer.localPath = path;
    transfer.receivers = std::move(receivers);
    // A copy of the receivers outlives the move of transfer into StartTransfer, which happens
    // before the lambda runs and reads it.
    const std::vector<uint32_t> audience = transfer.receivers;
    return StartTransfer(std::move(transfer), [&](uint32_t* number) {
        // Without receivers the manager gets a null list and a count of 0.
        return manager->Upload(Wide(path).c_str(), Wide(parentId).c_str(),
                               audience.empty() ? nullptr : audience.data(),
                               static_cast<int>(audience.size()), this, number);
    });
}

bool ConsoleFiles::StartTransfer(Transfer transfer,
                                 const std::function<int(uint32_t* number)>& start) {
    const bool up = IsUpload(transfer.kind);
    // No lock is held while the manager starts it: the manager waits for its own thread, which
    // may be reporting on another transfer meanwhile.
    uint32_t number = 0;
    // The starter returns the manager's status; 0 means it started and filled number.
    const int result = start(&number);
    if (result != 0) {
        console_->Print(std::string(up ? "The upload of " : "The download of ") + transfer.name +
                        " could not start: " + RefusalText(result) + ".");
        return false;
    }
    std::optional<EarlyEnd> ended;
    {
        std::lock_guard lock(mutex_);
        // A transfer may have ended before its number was kept here.
        if (auto early = earlyEnds_.find(number); early != earlyEnds_.end()) {
            ended = std::move(early->second);
            earlyEnds_.erase(early);
        } else {
            // Kept by number so progress and done reports can find its name and kind.
            transfers_[number] = std::move(transfer);
            return true;
        }
    }
    // transfer was not moved on this path, so it still holds the name and kind for Finish.
    Finish(transfer, ended->result, ended->file ? &*ended->file : nullptr);
    return true;
}

bool ConsoleFiles::Upload(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    // One word is the path; a second names the folder it goes into.
    if (words.empty() || words.size() > 2) {
        console_->Print(
            "/upload needs a file's path, and may name a folder: /upload PATH [FOLDER].");
        return false;
    }
    std::string parentId;
    if (words.size() == 2) {
        const std::optional<Entry> folder = FindEntry(words[1]);
        if (!folder) {
            return false;
        }
        if (!IsFolder(folder->record)) {
            console_->Print(words[1] + " is not a folder.");
            return false;
        }
        // Without a folder, parentId stays empty, which puts the file at the top of the area.
        parentId = Utf8(folder->record.id);
    }
    return StartUpload(objects, words[0], parentId, TransferKind::kUpload, {});
}

std::optional<std::string> ConsoleFiles::DownloadPath(const std::string& given,
                                                      const std::string& name) {
    std::error_code error;
    // Example: "/download 3 /tmp" for a.txt resolves to /tmp/a.txt; no path gives a.txt in the
    // current directory.
    fs::path path = given.empty() ? fs::current_path(error) / name : fs::path(given);
    if (fs::is_directory(path, error)) {
        path /= name;
    }
    // An existing file is never overwritten; the user must give another path.
    if (fs::exists(path, error)) {
        console_->Print(path.string() + " exists already; give another path.");
        return std::nullopt;
    }
    return path.string();
}

bool ConsoleFiles::Download(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    if (words.empty() || words.size() > 2) {
        console_->Print("/download needs a file's number: /download ID [PATH].");
        return false;
    }
    kx::IFileManager* manager = Manager(objects);
    // The entry is looked up only when there is a manager, so a missing manager prints just its
    // own message.
    const std::optional<Entry> entry = manager ? FindEntry(words[0]) : std::nullopt;
    if (!entry) {
        return false;
    }
    if (IsFolder(entry->record)) {
        console_->Print(words[0] + " is a folder; only files are downloaded.");
        return false;
    }
    const std::optional<std::string> path =
        DownloadPath(words.size() == 2 ? words[1] : "", Utf8(entry->record.name));
    if (!path) {
        return false;
    }
    Transfer transfer;
    transfer.kind = TransferKind::kDownload;
    transfer.name = Utf8(entry->record.name);
    transfer.localPath = *path;
    return StartTransfer(std::move(transfer), [&](uint32_t* number) {
        // The lambda captures entry and path by reference; it runs only inside StartTransfer,
        // while both are alive.
        return manager->Download(entry->record.id, Wide(*path).c_str(), this, number);
    });
}

// Folders, renames and deletions go to the file manager itself: its answer is the file server's
// verdict, which the console tells in words.
bool ConsoleFiles::MakeFolder(const Objects& objects, const std::string& rest) {
    if (rest.empty()) {
        console_->Print("/mkdir needs the new folder's name.");
        return false;
    }
    kx::IFileManager* manager = Manager(objects);
    if (!manager) {
        return false;
    }
    // New folders are always made at the top of the area; the whole rest of the line, spaces
    // included, is the name.
    const int status = manager->AddDir(u"", Wide(rest).c_str());
    if (status != 0) {
        console_->Print("The folder " + rest + " was not made: " + RefusalText(status) + ".");
    }
    return status == 0;
}

bool ConsoleFiles::Rename(const Objects& objects, const std::string& rest) {
    // The new name is everything after the first word, so it may contain spaces.
    const auto [word, name] = SplitFirst(rest);
    if (word.empty() || name.empty()) {
        console_->Print("/rename needs a number and the new name: /rename ID NAME.");
        return false;
    }
    kx::IFileManager* manager = Manager(objects);
    const std::optional<Entry> entry = manager ? FindEntry(word) : std::nullopt;
    if (!entry) {
        return false;
    }
    // The rename's answer, done or refused, is told as the reply comes.
    return manager->ReName(entry->record.id, Wide(name).c_str()) == 0;
}

bool ConsoleFiles::Remove(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    if (words.size() != 1) {
        console_->Print("/rm needs one file's or folder's number: /rm ID.");
        return false;
    }
    kx::IFileManager* manager = Manager(objects);
    const std::optional<Entry> entry = manager ? FindEntry(words[0]) : std::nullopt;
    if (!entry) {
        return false;
    }
    // Folders and files are deleted through different manager calls, chosen from the record's
    // type.
    const int status = IsFolder(entry->record) ? manager->DelDir(entry->record.id)
                                               : manager->DelFile(entry->record.id);
    if (status != 0) {
        console_->Print("Deleting " + Utf8(entry->record.name) +
                        " was refused: " + RefusalText(status) + ".");
    }
    return status == 0;
}

bool ConsoleFiles::OfferFile(const Objects& objects, const std::string& rest) {
    const auto [who, path] = SplitFirst(rest);
    if (who.empty() || path.empty()) {
        console_->Print("/offer needs the users' ids and a file: /offer USER[,USER...] PATH.");
        return false;
    }
    std::vector<uint32_t> receivers;
    std::size_t at = 0;
    // Splits the list on commas. Example "12,15": 12 is read from 0 to 2, then 15 from 3 to the
    // end, and at becomes 6 and ends the loop.
    while (at <= who.size()) {
        const std::size_t comma = std::min(who.find(',', at), who.size());
        const std::optional<uint32_t> id = CommandNumber(who.substr(at, comma - at));
        const std::vector<uint32_t> present = watch_.UserIds();
        // An unreadable id, the user's own id or an id not in the room stops the whole offer
        // before anything is uploaded.
        if (!id || *id == objects.self ||
            std::find(present.begin(), present.end(), *id) == present.end()) {
            console_->Print("No other user " + who.substr(at, comma - at) +
                            " in the room; /users lists them.");
            return false;
        }
        // A user named twice is offered the file once.
        if (std::find(receivers.begin(), receivers.end(), *id) == receivers.end()) {
            receivers.push_back(*id);
        }
        at = comma + 1;
    }
    // An offer uploads to the top of the area with the chosen receivers.
    return StartUpload(objects, path, "", TransferKind::kOffer, std::move(receivers));
}

bool ConsoleFiles::Accept(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    const std::optional<uint32_t> number = words.empty() ? std::nullopt : CommandNumber(words[0]);
    if (!number || words.size() > 2) {
        console_->Print("/accept needs an offer's number: /accept ID [PATH].");
        return false;
    }
    kx::IFileManager* manager = Manager(objects);
    if (!manager) {
        return false;
    }
    Offer offer;
    {
        std::lock_guard lock(mutex_);
        // The offer is copied out under the lock so the lock is not held during the download.
        auto found = offers_.find(*number);
        if (found == offers_.end()) {
            console_->Print("No offer " + words[0] + ".");
            return false;
        }
        offer = found->second;
    }
    const std::optional<std::string> path =
        DownloadPath(words.size() == 2 ? words[1] : "", offer.name);
    if (!path) {
        return false;
    }
    // The offer names the server; this user logs in there with its own meeting login.
    meetingcore::ServerParam own;
    meetingcore::ServerParam where = offer.server;
    // Both the user's own server record, for the credential, and a link built from the offer's
    // server must be available.
    if (!objects.files->CopyFileServer(own) || !meetingcore::BuildServerLink(where)) {
        console_->Print("The offer of " + offer.name + " names no file server.");
        return false;
    }
    kx::FileServerConnection server;
    // Link and app id come from the offer's server, while room, user and credential come from this
    // user's own meeting.
    meetingcore::CopyNarrow(WBASELIB::ToUtf8(where.Link), server.link);
    server.appId = static_cast<uint16_t>(where.AppID);
    server.roomId = objects.roomId;
    server.userId = objects.self;
    meetingcore::CopyNarrow(own.Guid.ToString(), server.credential);
    Transfer transfer;
    transfer.kind = TransferKind::kAccept;
    transfer.name = offer.name;
    transfer.localPath = *path;
    transfer.sender = offer.sender;
    transfer.guid = offer.guid;
    // The sender hears "fetching" first, even when the transfer ends at once.
    TellSender(transfer, kOfferReceiving);
    // transfer is copied into StartTransfer, not moved, because it is used again below when the
    // start fails.
    const bool started = StartTransfer(transfer, [&](uint32_t* transferNumber) {
        return manager->DownloadFrom(server, Wide(offer.guid.ToString()).c_str(),
                                     Wide(*path).c_str(), this, transferNumber);
    });
    if (!started) {
        // A transfer that did not start tells the sender it failed, after the earlier "fetching"
        // notice.
        TellSender(transfer, kOfferFailed);
    }
    return started;
}

void ConsoleFiles::TellSender(const Transfer& transfer, uint8_t state) {
    const Objects objects = Take();
    // Without a pump, the meeting has ended and nothing is sent.
    if (!objects.pump) {
        return;
    }
    const uint32_t sender = transfer.sender;
    const WBASELIB::Guid guid = transfer.guid;
    // Captures values, not the transfer, and takes the objects again when the call runs, since the
    // meeting may have ended by then.
    objects.pump->Post([this, sender, guid, state] {
        const Objects now = Take();
        if (now.files) {
            now.files->TransDataFileStatus(now.self, sender, guid, state);
        }
    });
}

std::optional<ConsoleFiles::Transfer> ConsoleFiles::TakeTransfer(uint32_t transfer, int result,
                                                                 const FileRecord* file) {
    std::lock_guard lock(mutex_);
    auto found = transfers_.find(transfer);
    // The done report came before StartTransfer stored the number; the record is copied, because
    // the pointer is only good during this call.
    if (found == transfers_.end()) {
        // Kept for StartTransfer, which has not stored the number yet.
        earlyEnds_[transfer] =
            EarlyEnd{result, file ? std::optional<FileRecord>(*file) : std::nullopt};
        return std::nullopt;
    }
    Transfer taken = std::move(found->second);
    transfers_.erase(found);
    return taken;
}

void ConsoleFiles::OnTransferProgress(uint32_t transfer, uint64_t done, uint64_t total) {
    std::string line;
    {
        std::lock_guard lock(mutex_);
        auto found = transfers_.find(transfer);
        if (found == transfers_.end()) {
            return;
        }
        const bool up = IsUpload(found->second.kind);
        // A total of 0 shows 100%. Example: 512 of 2048 bytes gives 25%.
        const uint64_t percent = total == 0 ? 100 : done * 100 / total;
        line = std::string(up ? "Uploading " : "Downloading ") + found->second.name + ": " +
               std::to_string(percent) + "% (" + SizeText(done) + " of " + SizeText(total) + ")";
    }
    console_->Progress(line);
}

void ConsoleFiles::OnTransferDone(uint32_t transfer, int result, const FileRecord* file) {
    // Nothing is printed here when the end was kept for StartTransfer; it finishes the transfer
    // itself.
    if (std::optional<Transfer> done = TakeTransfer(transfer, result, file)) {
        Finish(*done, result, file);
    }
}

void ConsoleFiles::Finish(const Transfer& transfer, int result, const FileRecord* file) {
    const bool up = IsUpload(transfer.kind);
    if (result != 0) {
        console_->Print(std::string(up ? "The upload of " : "The download of ") + transfer.name +
                        " failed: " + RefusalText(result) + ".");
        // A failed accepted offer also tells the sender it failed.
        if (transfer.kind == TransferKind::kAccept) {
            TellSender(transfer, kOfferFailed);
        }
        return;
    }
    if (transfer.kind == TransferKind::kDownload || transfer.kind == TransferKind::kAccept) {
        std::error_code error;
        // The size is read from the written file; if that fails, it shows 0 bytes.
        const uintmax_t size = fs::file_size(transfer.localPath, error);
        console_->Print("Downloaded " + transfer.name + " (" + SizeText(error ? 0 : size) +
                        ") to " + transfer.localPath + ".");
        if (transfer.kind == TransferKind::kAccept) {
            TellSender(transfer, kOfferReceived);
        }
        return;
    }
    // An upload reported without a record is told without a number.
    if (!file) {
        console_->Print("Uploaded " + transfer.name + ".");
        return;
    }
    // Keep gives the new record its number now, and the later file-added notice for the same id
    // keeps it.
    const uint32_t number = Keep(*file);
    console_->Print("Uploaded " + transfer.name + " (" + SizeText(file->size) + ") as #" +
                    std::to_string(number) + ".");
    if (transfer.kind != TransferKind::kOffer) {
        return;
    }
    // An offer carries the file as a Guid, so the server's record id must parse as one.
    const std::optional<WBASELIB::Guid> guid = WBASELIB::Guid::Parse(Utf8(file->id));
    const Objects objects = Take();
    if (!guid || !objects.pump) {
        console_->Print("The file server gave " + transfer.name + " an id an offer cannot carry.");
        return;
    }
    const std::vector<uint32_t> receivers = transfer.receivers;
    const WBASELIB::WString name = Wide(transfer.name);
    // The offer's size field is 32-bit, so larger files are announced as INT32_MAX bytes.
    const auto size = static_cast<int32_t>(std::min<uint64_t>(file->size, INT32_MAX));
    // The offer is sent through the pump with copies of everything it needs, and the objects are
    // taken again there.
    objects.pump->Post([this, receivers, guid = *guid, name, size] {
        const Objects now = Take();
        meetingcore::ServerParam server;
        if (!now.files || !now.files->CopyFileServer(server)) {
            console_->Print("The offer could not be sent: the meeting names no file server.");
            return;
        }
        meetingcore::BuildServerLink(server);
        now.files->SendFile(receivers, guid, name, size, server);
        std::string names;
        for (uint32_t id : receivers) {
            names += (names.empty() ? "" : ", ") + watch_.NameOf(id);
        }
        console_->Print("Offered " + WBASELIB::ToUtf8(name) + " to " + names + ".");
    });
}

// ---- what others do ---------------------------------------------------------------------------

void ConsoleFiles::OnFileOffered(uint32_t srcUserId, const WBASELIB::Guid& file,
                                 const WBASELIB::WString& name, uint32_t size,
                                 const meetingcore::ServerParam& server) {
    uint32_t number = 0;
    {
        std::lock_guard lock(mutex_);
        // Offer numbers count on their own and are separate from the file area's numbers.
        number = nextOffer_++;
        offers_[number] = Offer{srcUserId, file, WBASELIB::ToUtf8(name), size, server};
    }
    console_->Print(watch_.NameOf(srcUserId) + " offers you " + WBASELIB::ToUtf8(name) + " (" +
                    SizeText(size) + "): /accept " + std::to_string(number) +
                    " [PATH] fetches it.");
}

void ConsoleFiles::OnFileTransferState(uint32_t srcUserId, uint32_t /*dstUserId*/,
                                       const WBASELIB::Guid& file, uint8_t recvState) {
    // The Guid's text is shown unless a kept record has that id, in which case its name is shown.
    std::string name = file.ToString();
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_) {
            if (Utf8(entry.record.id) == name) {
                name = Utf8(entry.record.name);
            }
        }
    }
    const std::string who = watch_.NameOf(srcUserId);
    // Any state other than receiving or received is told as a failure.
    switch (recvState) {
        case kOfferReceiving:
            console_->Print(who + " is fetching " + name + ".");
            break;
        case kOfferReceived:
            console_->Print(who + " received " + name + ".");
            break;
        default:
            console_->Print(who + " could not fetch " + name + ".");
            break;
    }
}

void ConsoleFiles::OnFileServerLogin(const meetingcore::FileServerLogin& login) {
    {
        std::lock_guard lock(mutex_);
        // The login reply marks the initial listing as done, whether or not the login succeeded;
        // adds before it are not announced.
        listed_ = true;
    }
    if (login.result != 0) {
        console_->Print("The file area is not available: " + RefusalText(login.result) + ".");
    }
}

void ConsoleFiles::OnFileAdded(const FileRecord& file) {
    const uint32_t number = Keep(file);
    bool news = false;
    {
        std::lock_guard lock(mutex_);
        news = listed_;
    }
    // An own upload is announced when it ends.
    if (news && file.ownerId != Take().self) {
        console_->Print(watch_.NameOf(file.ownerId) + " added " + Utf8(file.name) + " (" +
                        SizeText(file.size) + ") as #" + std::to_string(number) + ".");
    }
}

void ConsoleFiles::OnDirAdded(const FileRecord& folder) {
    const uint32_t number = Keep(folder);
    bool news = false;
    {
        std::lock_guard lock(mutex_);
        news = listed_;
    }
    if (news) {
        console_->Print(watch_.NameOf(folder.ownerId) + " made the folder " + Utf8(folder.name) +
                        " (#" + std::to_string(number) + ").");
    }
}

void ConsoleFiles::OnFileDeleted(const FileRecord& file) {
    // Deletions are announced at any time, and the number is dropped with the entry.
    Forget(file);
    console_->Print(Utf8(file.name) + " was deleted.");
}

void ConsoleFiles::OnDirDeleted(const FileRecord& folder) {
    Forget(folder);
    console_->Print("The folder " + Utf8(folder.name) + " was deleted.");
}

void ConsoleFiles::OnRenameReply(int32_t result, const WBASELIB::WString& id,
                                 const WBASELIB::WString& newName) {
    // A known entry is named by its number; an unknown one by its raw id.
    std::string number = WBASELIB::ToUtf8(id);
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        if (found != entries_.end()) {
            number = "#" + std::to_string(found->second.number);
            if (result == 0) {
                // The kept name is cut to fit its fixed array with a terminator, while the message
                // prints the full new name.
                const std::size_t length =
                    std::min<std::size_t>(newName.size(), kx::filemanager::kFileNameLength - 1);
                std::copy_n(newName.begin(), length, found->second.record.name);
                found->second.record.name[length] = u'\0';
            }
        }
    }
    if (result != 0) {
        console_->Print("Renaming " + number + " was refused: " + RefusalText(result) + ".");
        return;
    }
    console_->Print(number + " is now called " + WBASELIB::ToUtf8(newName) + ".");
}

void ConsoleFiles::OnMoveFileReply(int32_t result, const WBASELIB::WString& id,
                                   const WBASELIB::WString& parentId) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    // A successful move updates the kept parent id, which decides where /files prints the entry;
    // nothing is printed.
    if (result == 0 && found != entries_.end()) {
        const std::size_t length =
            std::min<std::size_t>(parentId.size(), kx::filemanager::kFileIdLength - 1);
        std::copy_n(parentId.begin(), length, found->second.record.parentId);
        found->second.record.parentId[length] = u'\0';
    }
}

// ---- the whiteboard ---------------------------------------------------------------------------

kx::KXRESULT ConsoleFiles::QueryInterface(const kx::Guid& iid, void** out) {
    // Answers only for the whiteboard notify interface and the base interface, and clears out for
    // any other.
    if (iid == kx::IID_IMultiWhiteBoardNotify || iid == kx::IID_IKXUnknown) {
        *out = static_cast<kx::IMultiWhiteBoardNotify*>(this);
        return kx::KX_OK;
    }
    *out = nullptr;
    return kx::KX_E_NOINTERFACE;
}

void ConsoleFiles::OnWBLoginResult(int result) {
    if (result != 0) {
        console_->Print("The whiteboard is not available: " + RefusalText(result) + ".");
    }
}

void ConsoleFiles::OnWBSynced() {
    std::lock_guard lock(mutex_);
    // Pages added before the board is synced belong to the initial state and are not announced.
    boardSynced_ = true;
}

void ConsoleFiles::OnWBPageAdded(const kx::whiteboard::PageInfo& page) {
    bool news = false;
    {
        std::lock_guard lock(mutex_);
        news = boardSynced_;
    }
    if (news) {
        // Pages are shown numbered from 1, while index counts from 0.
        console_->Print("Whiteboard page " + std::to_string(page.index + 1) + " added.");
    }
}

void ConsoleFiles::OnWBStroke(const kx::whiteboard::Stroke& /*stroke*/) {
    // Strokes are many: /wb counts them and /wbsave shows them.
}

void ConsoleFiles::OnWBPageCleared(uint32_t pageId) {
    const Objects objects = Take();
    kx::IMultiWhiteBoard* board = objects.board ? objects.board->GetWhiteBoard() : nullptr;
    // The cleared page is found by id among the current pages; a page not found prints nothing.
    for (const auto& page : PagesOf(board)) {
        if (page.pageId == pageId) {
            console_->Print("Whiteboard page " + std::to_string(page.index + 1) + " was cleared.");
        }
    }
}

void ConsoleFiles::OnWBError(int status) {
    // A negative status means the connection was lost; others are refusals shown by number.
    if (status < 0) {
        console_->Print("The connection to the whiteboard server was lost.");
        return;
    }
    console_->Print("The whiteboard server refused a change (" + std::to_string(status) + ").");
}

std::optional<kx::whiteboard::PageInfo> ConsoleFiles::FindPage(const Objects& objects,
                                                               const std::string& word) {
    kx::IMultiWhiteBoard* board = objects.board ? objects.board->GetWhiteBoard() : nullptr;
    if (!board) {
        console_->Print("The whiteboard is not available in this meeting.");
        return std::nullopt;
    }
    const std::optional<uint32_t> position = CommandNumber(word);
    for (const auto& page : PagesOf(board)) {
        // Position 2 matches index 1; a word that is not a number matches no page.
        if (position && static_cast<uint32_t>(page.index) + 1 == *position) {
            return page;
        }
    }
    console_->Print("No whiteboard page " + word + "; /wb lists them.");
    return std::nullopt;
}

bool ConsoleFiles::ShowBoard(const Objects& objects) {
    kx::IMultiWhiteBoard* board = objects.board ? objects.board->GetWhiteBoard() : nullptr;
    if (!board) {
        console_->Print("The whiteboard is not available in this meeting.");
        return false;
    }
    const std::vector<kx::whiteboard::PageInfo> pages = PagesOf(board);
    std::string text = "The whiteboard has " + std::to_string(pages.size()) +
                       (pages.size() == 1 ? " page:" : " pages:");
    for (const auto& page : pages) {
        text += "\n  page " + std::to_string(page.index + 1) + ": " +
                std::to_string(page.strokeCount) + (page.strokeCount == 1 ? " stroke" : " strokes");
    }
    // Drawing and adding pages are separate right bits, reported together in one sentence.
    const uint32_t rights = board->GetRights();
    text += std::string("\nYou may ") +
            ((rights & kx::whiteboard::kRightMark) ? "draw" : "not draw") +
            ((rights & kx::whiteboard::kRightCreate) ? " and add pages." : " nor add pages.");
    console_->Print(text);
    return true;
}

bool ConsoleFiles::Draw(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    // The first word is the page, and at least two points are needed for a line.
    if (words.size() < 3) {
        console_->Print("/draw needs a page and at least two points: /draw PAGE x1,y1 x2,y2 ...");
        return false;
    }
    const std::optional<kx::whiteboard::PageInfo> page = FindPage(objects, words[0]);
    if (!page) {
        return false;
    }
    std::vector<kx::whiteboard::Point> points;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::optional<kx::whiteboard::Point> point = ParsePoint(words[i]);
        if (!point) {
            console_->Print("A point is written x,y (whole numbers, the page is " +
                            std::to_string(kx::whiteboard::kPageWidth) + "x" +
                            std::to_string(kx::whiteboard::kPageHeight) + "): " + words[i] + ".");
            return false;
        }
        points.push_back(*point);
    }
    // The point limit is checked only after every point has parsed.
    if (points.size() > static_cast<std::size_t>(kx::whiteboard::kMaxStrokePoints)) {
        console_->Print("A line has at most " + std::to_string(kx::whiteboard::kMaxStrokePoints) +
                        " points.");
        return false;
    }
    // FindPage returns a page only when the board exists, so board is present here.
    kx::IMultiWhiteBoard* board = objects.board->GetWhiteBoard();
    if (!(board->GetRights() & kx::whiteboard::kRightMark)) {
        console_->Print("You may not draw on the whiteboard.");
        return false;
    }
    kx::whiteboard::Stroke stroke;
    stroke.pageId = page->pageId;
    stroke.kind = kx::whiteboard::kStrokeLine;
    stroke.argb = kInk;
    stroke.width = kInkWidth;
    // The stroke points into the local vector, so it is valid only during the Draw call.
    stroke.points = points.data();
    stroke.pointCount = static_cast<int32_t>(points.size());
    if (board->Draw(stroke) != 0) {
        console_->Print("The line could not be drawn.");
        return false;
    }
    return true;
}

bool ConsoleFiles::BoardPage(const Objects& objects, const std::string& rest) {
    // Only the exact word "new" adds a page; anything else prints the usage.
    if (rest != "new") {
        console_->Print("/wbpage new adds a page to the whiteboard.");
        return false;
    }
    kx::IMultiWhiteBoard* board = objects.board ? objects.board->GetWhiteBoard() : nullptr;
    if (!board) {
        console_->Print("The whiteboard is not available in this meeting.");
        return false;
    }
    if (!(board->GetRights() & kx::whiteboard::kRightCreate)) {
        console_->Print("You may not add whiteboard pages.");
        return false;
    }
    if (board->AddPage() != 0) {
        console_->Print("The page could not be added.");
        return false;
    }
    return true;
}

bool ConsoleFiles::ClearBoardPage(const Objects& objects, const std::string& rest) {
    const std::optional<kx::whiteboard::PageInfo> page = FindPage(objects, rest);
    if (!page) {
        return false;
    }
    kx::IMultiWhiteBoard* board = objects.board->GetWhiteBoard();
    // Clearing needs the same right as drawing.
    if (!(board->GetRights() & kx::whiteboard::kRightMark)) {
        console_->Print("You may not clear whiteboard pages.");
        return false;
    }
    return board->ClearPage(page->pageId) == 0;
}

bool ConsoleFiles::SaveBoardPage(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    if (words.size() != 2) {
        console_->Print("/wbsave needs a page and a file: /wbsave PAGE FILE.png.");
        return false;
    }
    const std::optional<kx::whiteboard::PageInfo> page = FindPage(objects, words[0]);
    if (!page) {
        return false;
    }
    constexpr int32_t kWidth = kx::whiteboard::kPageWidth;
    constexpr int32_t kHeight = kx::whiteboard::kPageHeight;
    // Four bytes per pixel, so a row is kWidth*4 bytes and the buffer holds kHeight rows.
    constexpr int32_t kStride = kWidth * 4;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kStride) * kHeight);
    if (objects.board->GetWhiteBoard()->RenderPage(page->pageId, kWidth, kHeight, pixels.data(),
                                                   kStride) != 0) {
        console_->Print("Page " + words[0] + " could not be drawn.");
        return false;
    }
    std::string error;
    // The pixels are written as ARGB into a PNG, and on failure the writer's reason is printed.
    if (!media::WriteArgbPng(words[1], kWidth, kHeight, kStride, pixels.data(), &error)) {
        console_->Print("The page could not be written to " + words[1] + ": " + error + ".");
        return false;
    }
    console_->Print("Wrote whiteboard page " + words[0] + " (" + std::to_string(page->strokeCount) +
                    " strokes) to " + words[1] + ".");
    return true;
}

}  // namespace uiframework
