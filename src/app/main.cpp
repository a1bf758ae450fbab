// orvanta: the meeting client. The command line goes to the front frame as one text.
#include <filesystem>
#include <string>

#include "app/KXApp.h"
#include "base/TextConv.h"
#include "platform/DynamicLibrary.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPath.h"
#include "platform/UserFolders.h"

namespace {

// The arguments as one line, each quoted when it holds a blank, a quote or a backslash, so the
// front frame can split it back exactly.
std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!line.empty()) {
            line += ' ';
        }
        if (!argument.empty() && argument.find_first_of(" \t\"\\'") == std::string::npos) {
            line += argument;
            continue;
        }
        line += '"';
        for (char c : argument) {
            if (c == '"' || c == '\\') {
                line += '\\';
            }
            line += c;
        }
        line += '"';
    }
    return line;
}

using WebViewInit = void (*)(void*);
using WebViewFinalize = void (*)();

void Fail(const char* text) {
    platform::ShowMessageBox(text, "Error");
}

}  // namespace

int main(int argc, char** argv) {
    using meetingcore::KXApp;

    // The optional web view library, finalised as the very last step.
    platform::DynamicLibrary webView;
    WebViewFinalize finalize = nullptr;
    if (webView.Load("libminiblink.so")) {
        if (auto init = reinterpret_cast<WebViewInit>(webView.Symbol("wkeInitializeEx"))) {
            init(nullptr);
        }
        finalize = reinterpret_cast<WebViewFinalize>(webView.Symbol("wkeFinalize"));
    }

    std::filesystem::path programFolder = platform::ExecutableFolder();
    const auto documents = platform::UserFolders::Documents();
    if (!documents) {
        Fail("Can not find document folder!!!");
        return 0;
    }
    const auto temp = platform::UserFolders::Temp();
    if (!temp) {
        Fail("Can not find user temp folder!!!");
        return 0;
    }
    const WBASELIB::WString program = WBASELIB::FromUtf8((programFolder / "").string());

    KXApp* app = KXApp::Instance();
    if (!app->InitLoop()) {
        Fail("Can not InitLoop!!!");
        return 0;
    }
    if (!app->Init(program, WBASELIB::FromUtf8(documents->string()),
                   WBASELIB::FromUtf8(temp->string()), program)) {
        return 0;
    }
    app->InitMeetingDiagnosis();
    app->StartMeetingFront(WBASELIB::FromUtf8(JoinCommandLine(argc, argv)));
    if (!app->Loop()) {
        Fail("Can not Start Loop!!!");
        return 0;
    }
    // A join that failed ends with the front frame's code, so that a script can tell.
    const int exitCode = app->ExitCode();
    app->Release();
    KXApp::Destroy();
    if (finalize) {
        finalize();
    }
    return exitCode;
}
