#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "ModuleBase.h"

namespace uiframework {

// The diagnosis window on the console: prints the host information and the device lists when it
// is shown (and on the meeting frame's /host and /devices).
class ConsoleDiagnosis final : public ModuleBase<IMeetingDiagnosis> {
public:
    explicit ConsoleDiagnosis(Console* console) : ModuleBase(2, console) {}

    bool Start(meetingcore::IMeetingApplication* meeting) override;
    void DevicesReady(uint32_t deviceFlags) override;
    void Show(bool show, DiagnosisType type, int parameter) override;
    void Close() override;

    // The lines the console prints for a kind.
    static std::string HostText();
    static std::string DeviceText();

private:
    std::atomic<uint32_t> deviceFlags_{0};
};

}  // namespace uiframework
