/*
 * Hands each batch of product functions to the data container unchanged and traces whether the
 * batch is marked complete; nothing is kept here.
 */
#include "room/ProductFunctionsReceiver.h"

#include "base/Trace.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

void MeetingRoom::ProductFunctionsReceiver::OnProductFunctionsData(
    const ProductFunctionsMap& functions, bool complete) {
    KX_TRACE("OnProductFunctionsData(), complete=%d.\n", complete ? 1 : 0);
    container_.InitProductFunctions(functions, complete);
}

}  // namespace meetingcore
