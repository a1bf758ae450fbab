/*
 * Derives a room's layout codes from its broadcast video count by walking an ascending threshold
 * table.
 */
#include "records/LayoutCodes.h"

namespace meetingcore {

namespace {

// A grid is offered once the broadcast count exceeds this threshold.
struct GridStep {
    int32_t above;
    const char* codes[4];
};

constexpr GridStep kSteps[] = {
    {0, {"WVT", "WVP", "WVA", "WV1"}},
    {1, {"WV2", "WV3"}},
    {2, {"WV4"}},
    {4, {"WV6"}},
    {6, {"WV9"}},
    {9, {"WV12"}},
    {12, {"WV16"}},
    {16, {"WV25"}},
    {25, {"WV36"}},
    {36, {"WV49"}},
    {49, {"WV64"}},
};

}  // namespace

std::set<std::string> LayoutCodesForBroadcastCount(int32_t videoBrdCount) {
    std::set<std::string> codes{"W1"};
    for (const GridStep& step : kSteps) {
        // The walk stops at the first threshold not exceeded, so a count of zero or less gives
        // only W1, and a count of 5 passes 0, 1, 2 and 4 and adds WVT, WVP, WVA, WV1, WV2, WV3,
        // WV4 and WV6 to W1.
        if (videoBrdCount <= step.above) {
            break;
        }
        for (const char* code : step.codes) {
            // Slots of codes that a step leaves unfilled are null.
            if (code) {
                codes.insert(code);
            }
        }
    }
    return codes;
}

}  // namespace meetingcore
