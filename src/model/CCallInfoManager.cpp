/*
 * Keeps calls in calls_ by call id, with byNumber_ as an index from callee number to call id. It
 * also keeps a set of ids and a first-in, first-out queue of ids. Lookups by number go through the
 * index and then FindCall, so index entries without a stored call are skipped.
 */
#include "model/CCallInfoManager.h"

namespace meetingcore {

void CCallInfoManager::Clear() {
    calls_.clear();
    byNumber_.clear();
    ids_.clear();
}

// Removes only the one entry that pairs this number with this id, so other calls to the same
// number keep theirs. When none matches, nothing changes.
void CCallInfoManager::UnindexNumber(const WBASELIB::WString& number, uint32_t callId) {
    auto [first, last] = byNumber_.equal_range(number);
    for (auto it = first; it != last; ++it) {
        if (it->second == callId) {
            byNumber_.erase(it);
            return;
        }
    }
}

bool CCallInfoManager::AddOrUpdateCall(const CallInfo& call) {
    // An update re-indexes the call, so that each call has exactly one number entry and
    // removing the call leaves no stale entry behind.
    if (const CallInfo* old = FindCall(call.CallID)) {
        UnindexNumber(old->CalleeNum, call.CallID);
    }
    calls_.insert_or_assign(call.CallID, call);
    byNumber_.emplace(call.CalleeNum, call.CallID);
    return true;
}

bool CCallInfoManager::RemoveCall(const CallInfo& call) {
    // Any flag other than 1 leaves every container untouched, yet still answers true.
    if (call.RemoveFlag != 1) {
        return true;
    }
    calls_.erase(call.CallID);
    ids_.erase(call.CallID);
    // The index entry is looked up by the number carried in `call`.
    UnindexNumber(call.CalleeNum, call.CallID);
    return true;
}

bool CCallInfoManager::IsNumberBusy(const WBASELIB::WString& number) {
    auto [first, last] = byNumber_.equal_range(number);
    for (auto it = first; it != last; ++it) {
        const CallInfo* call = FindCall(it->second);
        // A number is busy when any of its stored calls is in state 801, 802 or 804. Index entries
        // whose call is gone never count.
        if (call && (call->CallState == 801 || call->CallState == 802 || call->CallState == 804)) {
            return true;
        }
    }
    return false;
}

bool CCallInfoManager::SetCallState(uint32_t callId, int32_t state) {
    CallInfo* call = FindCall(callId);
    if (!call) {
        return false;
    }
    call->CallState = state;
    return true;
}

bool CCallInfoManager::SetCallFlag(uint32_t callId, uint8_t value) {
    CallInfo* call = FindCall(callId);
    if (!call) {
        return false;
    }
    call->Flag3 = value;
    return true;
}

bool CCallInfoManager::GetCall(CallInfo& inOut) {
    // inOut.CallID picks the call. On success the whole struct is overwritten with the stored
    // copy; on failure inOut stays as given.
    const CallInfo* call = FindCall(inOut.CallID);
    if (!call) {
        return false;
    }
    inOut = *call;
    return true;
}

bool CCallInfoManager::HasNumber(const WBASELIB::WString& number) {
    return FindCallByNumber(number) != nullptr;
}

// Answers the first call, in index order, that is still stored for this number. The pointer is
// into calls_ and stays valid until that call is erased or the map is cleared.
CallInfo* CCallInfoManager::FindCallByNumber(const WBASELIB::WString& number) {
    auto [first, last] = byNumber_.equal_range(number);
    for (auto it = first; it != last; ++it) {
        if (CallInfo* call = FindCall(it->second)) {
            return call;
        }
    }
    return nullptr;
}

bool CCallInfoManager::CopyCallByNumber(const WBASELIB::WString& number, CallInfo& out) {
    const CallInfo* call = FindCallByNumber(number);
    if (!call) {
        return false;
    }
    out = *call;
    return true;
}

CallInfo* CCallInfoManager::FindCall(uint32_t callId) {
    // Id 0 is treated as no call and always yields null.
    if (callId == 0) {
        return nullptr;
    }
    auto it = calls_.find(callId);
    return it == calls_.end() ? nullptr : &it->second;
}

void CCallInfoManager::AppendToQueue(const std::list<uint32_t>& ids) {
    // Ids go to the back in list order and PopFromQueue takes them from the front. Duplicates are
    // kept.
    queue_.insert(queue_.end(), ids.begin(), ids.end());
}

bool CCallInfoManager::PopFromQueue(uint32_t& out) {
    if (queue_.empty()) {
        return false;
    }
    out = queue_.front();
    queue_.pop_front();
    return true;
}

}  // namespace meetingcore
