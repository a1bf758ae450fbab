#pragma once

#include <filesystem>
#include <list>
#include <memory>

#include "base/SingleObject.h"
#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "core/IKXApplication.h"

namespace meetingcore {

class MeetingApplication;

// The meeting core's root: the product configuration, the component owner and every open
// meeting (in creation order). Used on the main thread.
class KXApplication final : public IKXApplication, public commonutil::SingleObject<KXApplication> {
public:
    KXApplication();
    ~KXApplication() override;

    // Gives the configuration its folders, loads config.data, makes the data folder and loads
    // the component framework. False at the first failure.
    bool PreInit(const std::filesystem::path& configPath,
                 const std::filesystem::path& programFolder,
                 const std::filesystem::path& documentsFolder,
                 const std::filesystem::path& tempFolder);
    bool Init();
    void UnInit();
    void DestoryMeetingApplication(IMeetingApplication* meeting);

    AppConfig* GetAppConfig() override { return &appConfig_; }
    AppComponent* GetAppComponent() override { return &appComponent_; }
    bool CreateMeeting(intptr_t pumpTarget, IMeetingApplication* mainMeeting,
                       IMeetingApplication** out) override;
    bool GetMeeting(uint32_t roomId, IMeetingApplication** out) override;
    void DestoryMeeting(IMeetingApplication* meeting) override;
    IEntranceServerAction* GetEntranceAction() override;
    kx::IMsgPump* GetEntrancePump() override;

    size_t MeetingCount() const { return meetings_.size(); }

protected:
    void OnDestroy() override;

private:
    friend class commonutil::SingleObject<KXApplication>;

    AppConfig appConfig_;
    AppComponent appComponent_;
    std::list<std::unique_ptr<MeetingApplication>> meetings_;
};

}  // namespace meetingcore
