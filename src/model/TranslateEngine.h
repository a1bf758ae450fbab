/*
 * Declares the engine that keeps interpreter assignments and the receive map of users whose audio
 * is open, and builds the local user's hearing decisions on both. The destructor runs Release, so
 * all fields are cleared under the lock.
 */
#pragma once

#include <functional>
#include <unordered_set>

#include "base/WLock.h"
#include "model/ITranslateEngine.h"

namespace meetingcore {

class TranslateEngine final : public ITranslateEngine {
public:
    ~TranslateEngine() override { Release(); }

    void Release() override;
    bool IsComplete() override { return complete_; }
    void WriteTranslateData(const TranslateMap& data, bool complete) override;
    const TranslateMap& GetTranslateMap() override { return translations_; }
    const LanguageList& GetLanguageList() override { return languages_; }
    // A user counts as an interpreter exactly when it has a translation entry.
    bool IsTranslator(uint32_t userId) override { return translations_.count(userId) != 0; }
    const TranslateInfo* GetTranslateInfo(uint32_t userId) override;
    TranslateReceiveMap GetReceiveMap() override;
    bool HandleUser(const RoomUserInfo& user) override;
    bool AnyTranslatorReceived() override;
    void AddToReceiveMap(uint32_t userId, bool translator, uint8_t audioID) override;
    void RemoveFromReceiveMap(uint32_t userId) override;
    void SetPaused(uint32_t userId, bool paused) override;

    // Which received users the local user should hear: for each receive-map entry, true to
    // hear it, false to pause it. `findUser` answers a user's record or null.
    std::map<uint32_t, bool> DecideHearing(
        const RoomUserInfo& local, const std::function<const RoomUserInfo*(uint32_t)>& findUser);

private:
    void AddLanguage(const WBASELIB::WString& language);

    // Taken for every access to receive_ and by Release for all fields. The translation map,
    // language list and set are read and written elsewhere without it.
    WBASELIB::WLock lock_;
    TranslateMap translations_;
    LanguageList languages_;
    // Mirrors languages_ so that the duplicate check in AddLanguage is a lookup.
    std::unordered_set<WBASELIB::WString> languageSet_;
    TranslateReceiveMap receive_;
    // Set by the last WriteTranslateData call and cleared by Release.
    bool complete_ = false;
};

}  // namespace meetingcore
