#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

namespace kx {
class ILocalStore;
}

namespace meetingcore {

class AppConfig;

// The user data the client keeps from run to run and hands to the configuration at start-up:
// the device id, the version that last ran, the last-startup record and the default devices.
class AppDefaultData {
public:
    // The version below which the stored display style is replaced by the default one.
    static constexpr int kStyleVersion[4] = {3, 23, 0, 0};

    // Reads and writes the store, fills `config`. Nothing without a store.
    static void Init(kx::ILocalStore* store, AppConfig& config);

    // "3.22.9.9" -> {3, 22, 9, 9}; an empty text gives an empty list.
    static std::vector<int> SplitVersion(const WBASELIB::WString& version);
    // Whether a version list compares below 3.23.0.0 (a shorter list that is a prefix of the
    // other compares below it).
    static bool NeedsStyleRecord(const std::vector<int>& version);
    // A new device id: a GUID in lower-case registry form, or the decimal text of one random
    // number when no GUID can be made.
    static WBASELIB::WString NewDeviceId();
};

}  // namespace meetingcore
