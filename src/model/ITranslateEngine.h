#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "records/RoomUserInfo.h"
#include "records/TranslateInfo.h"

namespace meetingcore {

// One user whose audio the local user receives.
struct TranslateReceive {
    bool translator = false;
    uint8_t audioID = 0;
    bool paused = false;
    friend bool operator==(const TranslateReceive&, const TranslateReceive&) = default;
};

using TranslateReceiveMap = std::map<uint32_t, TranslateReceive>;
using LanguageList = std::vector<WBASELIB::WString>;

// The interpretation channels of the meeting and the audio the local user receives.
class ITranslateEngine {
public:
    virtual ~ITranslateEngine() = default;
    virtual void Release() = 0;
    virtual bool IsComplete() = 0;
    virtual void WriteTranslateData(const TranslateMap& data, bool complete) = 0;
    virtual const TranslateMap& GetTranslateMap() = 0;
    virtual const LanguageList& GetLanguageList() = 0;
    virtual bool IsTranslator(uint32_t userId) = 0;
    virtual const TranslateInfo* GetTranslateInfo(uint32_t userId) = 0;
    virtual TranslateReceiveMap GetReceiveMap() = 0;
    // Audio state 2 adds the user to the receive map, 0 removes it; answers whether the user
    // translates.
    virtual bool HandleUser(const RoomUserInfo& user) = 0;
    virtual bool AnyTranslatorReceived() = 0;
    virtual void AddToReceiveMap(uint32_t userId, bool translator, uint8_t audioID) = 0;
    virtual void RemoveFromReceiveMap(uint32_t userId) = 0;
    virtual void SetPaused(uint32_t userId, bool paused) = 0;
};

}  // namespace meetingcore
