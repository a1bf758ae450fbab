/*
 * Keeps the meeting's interpreters with their source and target languages, the distinct languages
 * they use, and a receive map of users whose audio is currently open. HandleUser updates the
 * receive map from user records. DecideHearing turns that map into a hear or pause decision for
 * each user, from the local user's point of view. lock_ is taken for every access to receive_ and
 * for Release, but not for the translation map or the language list elsewhere.
 */
#include "model/TranslateEngine.h"

#include <mutex>

#include "base/Trace.h"

namespace meetingcore {

namespace {
using Guard = std::lock_guard<WBASELIB::WLock>;
}

void TranslateEngine::Release() {
    KX_TRACE("%s()\n", "meetingcore::TranslateEngine::Release");
    Guard guard(lock_);
    translations_.clear();
    languages_.clear();
    languageSet_.clear();
    receive_.clear();
    complete_ = false;
}

void TranslateEngine::AddLanguage(const WBASELIB::WString& language) {
    // The set rejects repeats, so languages_ holds each code once, in the order first seen.
    if (languageSet_.insert(language).second) {
        languages_.push_back(language);
    }
}

void TranslateEngine::WriteTranslateData(const TranslateMap& data, bool complete) {
    for (const auto& [userId, info] : data) {
        if (!translations_.emplace(userId, info).second) {
            continue;  // the first entry stays, and so do its languages only
        }
        AddLanguage(info.SrcCode);
        AddLanguage(info.DstCode);
    }
    complete_ = complete;
}

const TranslateInfo* TranslateEngine::GetTranslateInfo(uint32_t userId) {
    auto it = translations_.find(userId);
    return it == translations_.end() ? nullptr : &it->second;
}

TranslateReceiveMap TranslateEngine::GetReceiveMap() {
    Guard guard(lock_);
    // Returns a copy so callers can walk it without holding the lock.
    return receive_;
}

bool TranslateEngine::HandleUser(const RoomUserInfo& user) {
    const bool translator = IsTranslator(user.UserID);
    // Audio state 2 adds the user and state 0 removes it; any other state leaves the entry as it
    // is.
    if (user.Audio.State == 2) {
        AddToReceiveMap(user.UserID, translator, user.Audio.ID);
    } else if (user.Audio.State == 0) {
        RemoveFromReceiveMap(user.UserID);
    }
    return translator;
}

bool TranslateEngine::AnyTranslatorReceived() {
    Guard guard(lock_);
    for (const auto& [id, entry] : receive_) {
        if (entry.translator) {
            return true;
        }
    }
    return false;
}

void TranslateEngine::AddToReceiveMap(uint32_t userId, bool translator, uint8_t audioID) {
    Guard guard(lock_);
    // emplace leaves an existing entry, so adding a user again keeps the earlier translator flag,
    // audio ID and paused flag. New entries start unpaused.
    receive_.emplace(userId, TranslateReceive{translator, audioID, false});
}

void TranslateEngine::RemoveFromReceiveMap(uint32_t userId) {
    Guard guard(lock_);
    receive_.erase(userId);
}

void TranslateEngine::SetPaused(uint32_t userId, bool paused) {
    Guard guard(lock_);
    if (auto it = receive_.find(userId); it != receive_.end()) {
        it->second.paused = paused;
    }
}

std::map<uint32_t, bool> TranslateEngine::DecideHearing(
    const RoomUserInfo& local, const std::function<const RoomUserInfo*(uint32_t)>& findUser) {
    const bool localTranslates = IsTranslator(local.UserID);
    auto speaksLocalLanguage = [&](uint32_t userId) {
        const RoomUserInfo* user = findUser(userId);
        return user && WBASELIB::EqualsNoCase(user->Language, local.Language);
    };
    std::map<uint32_t, bool> hear;
    // Walks a copy, so findUser and GetTranslateInfo run without lock_ held.
    for (const auto& [userId, entry] : GetReceiveMap()) {
        if (!entry.translator) {
            // An ordinary speaker is heard only when its Language matches the local user's,
            // ignoring case. A user that findUser cannot find is paused.
            hear[userId] = speaksLocalLanguage(userId);
        } else if (localTranslates) {
            hear[userId] = false;  // an interpreter does not listen to other interpreters
        } else {
            const TranslateInfo* info = GetTranslateInfo(userId);
            // A listener whose Language is "en" hears an interpreter whose DstCode is "EN", and
            // pauses an interpreter that has no translation record.
            hear[userId] = info && WBASELIB::EqualsNoCase(info->DstCode, local.Language);
        }
    }
    return hear;
}

}  // namespace meetingcore
