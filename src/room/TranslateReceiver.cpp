/*
 * Forwards each batch of interpretation channels to the data container as received and traces the
 * complete flag; nothing is stored or filtered here.
 */
#include "room/TranslateReceiver.h"

#include "base/Trace.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

void MeetingRoom::TranslateReceiver::OnTranslateData(const TranslateMap& translations,
                                                     bool complete) {
    KX_TRACE("OnTranslateData(), complete=%d.\n", complete ? 1 : 0);
    container_.InitTranslateInfo(translations, complete);
}

}  // namespace meetingcore
