#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "ModuleBase.h"

namespace uiframework {

// The diagnosis window on the console: prints the host information and the device lists when it
// is shown (the meeting frame's /host and /devices ask for that), and tells when the system's
// default devices change. The console has its device lists at once: it reports them complete
// when it starts.
class ConsoleDiagnosis final : public ModuleBase<IMeetingDiagnosis>,
                               public IKXNotificationObserver {
public:
    explicit ConsoleDiagnosis(Console* console) : ModuleBase(2, console) {}
    ~ConsoleDiagnosis() override;

    bool Start(meetingcore::IMeetingApplication* meeting) override;
    void DevicesReady(uint32_t deviceFlags) override;
    void Show(bool show, DiagnosisType type, int parameter) override;
    void Close() override;
    // The system's default devices changed (bit 0 capture, bit 1 playback).
    void OnNotification(KXNotice* notice) override;

    // The lines the console prints for a kind.
    static std::string HostText();
    static std::string DeviceText();

private:
    std::atomic<uint32_t> deviceFlags_{0};
};

}  // namespace uiframework
