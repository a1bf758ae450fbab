#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

namespace meetingcore {

struct VoteOption {
    WBASELIB::WString Text;
    int32_t Count = 0;  // in results
    friend bool operator==(const VoteOption&, const VoteOption&) = default;
};

struct VoteItem {
    int32_t Type = 0;
    WBASELIB::WString Cont;
    std::vector<VoteOption> Opts;
    friend bool operator==(const VoteItem&, const VoteItem&) = default;
};

// A vote, or (with the counts) its broadcast result.
struct VoteInfo {
    uint32_t ID = 0;
    uint32_t Creator = 0;
    WBASELIB::WString Name;
    WBASELIB::WString Desc;
    int32_t Dura = 0;
    int32_t Remem = 0;
    int32_t UserCount = 0;
    int32_t Voted = 0;
    int32_t Giveup = 0;
    std::vector<VoteItem> Items;
    friend bool operator==(const VoteInfo&, const VoteInfo&) = default;
};

// One voter's answer to one question: the chosen options.
struct VoteItemResult {
    int32_t Item = 0;
    std::vector<int32_t> Sels;
    friend bool operator==(const VoteItemResult&, const VoteItemResult&) = default;
};

}  // namespace meetingcore
