/*
 * Answers questions about the product functions received from the server: whether one exists,
 * whether it and each function it depends on is enabled, what its parameters are, and how it
 * should be displayed. WriteProductFunctionsData fills the map, possibly over several parts, and
 * Release empties it. The index-based queries translate an index through the fixed name array, and
 * they answer fixed values until Init has stored a container. Names absent from the map fall back
 * to the constructor's unknownAnswer_ and defaultDisplay_.
 */
#include "model/ProductFunctionsEngine.h"

#include "base/Trace.h"

namespace meetingcore {

namespace {

// The order here defines the function indices: index 0 is Audio. The count is bound to
// kFunctionCount.
constexpr const char16_t* kFunctionNames[ProductFunctionsEngine::kFunctionCount] = {
    u"Audio",
    u"VoicePrivateChat",
    u"ConfigOthersAudio",
    u"Video",
    u"ConfigOthersVideo",
    u"ConfigOthersPtzCamera",
    u"Appshare",
    u"CreateAppshare",
    u"Whiteboard",
    u"CreateWhiteboard",
    u"MarkWhiteboard",
    u"SaveWhiteboard",
    u"ConfigOwnWhiteboardPage",
    u"Mediashare",
    u"CreateMediashare",
    u"DocShare",
    u"SoftwareShare",
    u"Chat",
    u"OperatePrivateChat",
    u"ConfigChatCheck",
    u"CheckChat",
    u"CreateMeetingMute",
    u"ConfigWaterMark",
    u"KickUser",
    u"LockMeeting",
    u"MeetPremessionMgm",
    u"FileManager",
    u"FileShare",
    u"UploadFile",
    u"OperateOthersFile",
    u"CreateLocalVideoPolling",
    u"OperateBroadcastVideoPolling",
    u"OperateVoiceMotivation",
    u"GroupMeeting",
    u"ConfigQuicklyRollcall",
    u"CreateManualRollcall",
    u"LocalMonitor",
    u"Voteshare",
};

}  // namespace

WBASELIB::WString ProductFunctionsEngine::FunctionName(int index) {
    if (index < 0 || index >= kFunctionCount) {
        return {};
    }
    return kFunctionNames[index];
}

bool ProductFunctionsEngine::Init(IMeetingDataContainer* container) {
    // The name table is constant, so there is nothing to rebuild.
    container_ = container;
    // Init fails only for a null container; while it is null the index-based queries keep
    // answering their fixed values.
    return container_ != nullptr;
}

const ProductFunctions* ProductFunctionsEngine::Find(const WBASELIB::WString& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

bool ProductFunctionsEngine::HasFunction(const WBASELIB::WString& name) {
    return Find(name) != nullptr;
}

bool ProductFunctionsEngine::IsFunctionEnabled(const WBASELIB::WString& name) {
    // Walk the dependency chain; a chain longer than the map has a cycle in it, which a
    // malformed tree from the server must not turn into endless recursion.
    const WBASELIB::WString* current = &name;
    // Allows at most size()+1 lookups. For a chain a -> b -> a in a two-entry map, the loop does
    // three lookups and then answers false.
    for (size_t steps = 0; steps <= functions_.size(); ++steps) {
        const ProductFunctions* function = Find(*current);
        if (!function) {
            // A missing name answers the constructor's unknownAnswer_, whether it is the name
            // asked for or one reached as a dependency.
            return unknownAnswer_;
        }
        if (!function->enabled) {
            return false;
        }
        if (function->dependOn.empty()) {
            return true;
        }
        current = &function->dependOn;
    }
    return false;
}

WBASELIB::WString ProductFunctionsEngine::GetDependency(const WBASELIB::WString& name) {
    const ProductFunctions* function = Find(name);
    // An unknown name and a function with no dependency both answer an empty string.
    return function ? function->dependOn : WBASELIB::WString();
}

ProductFunctionParams ProductFunctionsEngine::GetFunctionParams(const WBASELIB::WString& name) {
    const ProductFunctions* function = Find(name);
    return function ? function->params : ProductFunctionParams();
}

bool ProductFunctionsEngine::IsFunctionEnabled(int index) {
    if (!container_ || index < 0 || index >= kFunctionCount) {
        return false;
    }
    return IsFunctionEnabled(FunctionName(index));
}

int ProductFunctionsEngine::GetDisplayValue(int index) {
    if (!container_ || index < 0 || index >= kFunctionCount) {
        // An invalid index or a missing container answers 1, not defaultDisplay_.
        return 1;
    }
    const ProductFunctions* function = Find(FunctionName(index));
    if (!function) {
        return defaultDisplay_;
    }
    // Only the "Renders" parameter matters: "hide" gives 2, "set_ash" gives 4 and "highlight"
    // gives 8. Any other value, a missing parameter or a missing function gives defaultDisplay_.
    auto it = function->params.find(u"Renders");
    if (it == function->params.end()) {
        return defaultDisplay_;
    }
    if (it->second == u"hide") {
        return 2;
    }
    if (it->second == u"set_ash") {
        return 4;
    }
    if (it->second == u"highlight") {
        return 8;
    }
    return defaultDisplay_;
}

void ProductFunctionsEngine::WriteProductFunctionsData(const ProductFunctionsMap& functions,
                                                       bool complete) {
    // Tests the flag left by the previous write. After a part marked complete, the map is emptied
    // before this part is added; after an incomplete part, this part is added to what is already
    // held.
    if (complete_) {
        KX_TRACE("%s(), clean data.\n",
                 "meetingcore::ProductFunctionsEngine::WriteProductFunctionsData");
        functions_.clear();
    }
    for (const auto& [name, function] : functions) {
        // emplace leaves an existing entry alone, so during one accumulation a repeated name keeps
        // its first definition.
        functions_.emplace(name, function);
    }
    complete_ = complete;
}

void ProductFunctionsEngine::Release() {
    KX_TRACE("%s()\n", "meetingcore::ProductFunctionsEngine::Release");
    functions_.clear();
    // Leaves container_ set, so the index queries go on reading the now empty map and answer
    // unknownAnswer_ and defaultDisplay_.
    complete_ = false;
}

}  // namespace meetingcore
