#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Trace.h"
#include "room/RequesterList.h"
#include "room/RoomActionRequests.h"
#include "session/SessionMsg.h"

namespace meetingcore {

// The relayed protocol of one kind of device settings (audio: 6718, 6719, 6735; video: 6737,
// 6720, 6705): a query is answered with the local settings and, when it was addressed to the
// local user, its asker is remembered so that later changes reach it; settings of a user are
// passed on; a set request is taken only from a user who holds the right to configure others'
// devices, passed on and, addressed to the local user, ends the asking.
template <class ParamsMsg, class SetMsg>
class RemoteSettingsRelay {
public:
    struct Ids {
        int32_t query;
        int32_t params;
        int32_t set;
        const char16_t* setRight;  // the permission a sender of `set` must hold
    };

    RemoteSettingsRelay(Ids ids, const char* owner) : ids_(ids), owner_(owner) {}

    // One relayed message for this relay (others are left alone). `answer(local, asker)` sends
    // the local settings; `onParams(source, settings)` and `onSet(source, settings)` tell the
    // observers.
    template <class Answer, class OnParams, class OnSet>
    void Handle(MeetingDataContainer& container, int32_t msgId, uint32_t srcUserId,
                uint32_t dstUserId, const std::shared_ptr<SessionMsg>& msg, Answer&& answer,
                OnParams&& onParams, OnSet&& onSet) {
        const uint32_t local = RoomActionRequests::LocalUserId(container);
        if (msgId == ids_.query) {
            answer(local, srcUserId);
            if (dstUserId == local) {
                requesters_.Add(srcUserId);
            }
            return;
        }
        if (msgId == ids_.params) {
            if (const auto* body = SessionMsgCast<ParamsMsg>(msg)) {
                onParams(srcUserId, body->data);
            } else {
                RoomActionRequests::TraceWithoutBody(owner_, msgId);
            }
            return;
        }
        if (msgId != ids_.set) {
            return;
        }
        if (!RoomActionRequests::UserMay(container, ids_.setRight, srcUserId)) {
            KX_TRACE("%s::OnTransparentData settings from user %u refused: no right to set them.\n",
                     owner_, srcUserId);
            return;
        }
        const auto* body = SessionMsgCast<SetMsg>(msg);
        if (!body) {
            RoomActionRequests::TraceWithoutBody(owner_, msgId);
            return;
        }
        onSet(srcUserId, body->data);
        if (dstUserId == local) {
            requesters_.Remove(srcUserId);
        }
    }

    std::vector<uint32_t> Requesters() const { return requesters_.Copy(); }
    void RemoveRequester(uint32_t userId) { requesters_.Remove(userId); }

private:
    Ids ids_;
    const char* owner_;
    RequesterList requesters_;
};

}  // namespace meetingcore
