/*
 * Keeps one capture component per open camera, plus the device table last read from a component.
 * Init lists the cameras with a temporary component and opens the first ones. CheckCameras later
 * lists them again through the first open camera and compares that list with the kept table by
 * path: it closes records of cameras that disappeared and opens cameras that have no record yet.
 * Records stay sorted by id, at most kMaxCameras of them. Pointers from Find point into cameras_,
 * so they become invalid when CheckCameras adds or removes records.
 */
#include "av/LocalVideoDevice.h"

#include <algorithm>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace meetingcore {
namespace {

// Returns an empty pointer when there is no factory or creation fails, so callers only test the
// result.
kx::KXPtr<kx::IVideoCapture> MakeComponent(kx::IComponentFactory* factory) {
    kx::KXPtr<kx::IVideoCapture> component;
    if (!factory ||
        kx::KX_FAILED(factory->CreateComponent(kx::CLSID_VideoCapture, kx::IID_IVideoCapture,
                                               nullptr, component.PutVoid()))) {
        component.Reset();
    }
    return component;
}

std::u16string_view Path(const kx::VideoDeviceInfo& info) {
    // The path is a terminated array inside the description; the view lets paths be compared by
    // content.
    return {info.path, std::char_traits<char16_t>::length(info.path)};
}

// A reported count is clamped to 0..kMaxVideoDeviceInfos before it is used to index a table.
int ReportedEntries(int reported) {
    return std::clamp(reported, 0, kx::kMaxVideoDeviceInfos);
}

}  // namespace

kx::KXRESULT LocalVideoDevice::CreateVideoComponent() {
    return MakeComponent(factory_) ? kx::KX_OK : kx::KX_E_FAIL;
}

int LocalVideoDevice::ReadTable(kx::IVideoCapture* component,
                                std::array<kx::VideoDeviceInfo, kx::kMaxVideoDeviceInfos>& table) {
    // Entries beyond the reported count stay zeroed, so they have empty paths and names.
    table.fill(kx::VideoDeviceInfo{});
    return component->GetDevices(table.data(), kx::kMaxVideoDeviceInfos);
}

kx::KXRESULT LocalVideoDevice::Init(bool multiCamera) {
    // This component is only used for listing and is released before any camera is opened; each
    // camera gets its own component in CreateContainer.
    kx::KXPtr<kx::IVideoCapture> enumeration = MakeComponent(factory_);
    if (!enumeration) {
        KX_TRACE("Create Video Component Failed .\n");
        return kx::KX_E_FAIL;
    }
    enumeration->NotifyCapDeviceChange();
    const int count = enumeration->GetDeviceCount();
    // Example: with 8 cameras and several allowed, at most 6 are opened; with one allowed, only
    // the first is tried. Entries that cannot be opened are skipped, not replaced, so fewer
    // cameras may end up open.
    const int wanted = multiCamera ? std::min(count, kMaxCameras) : 1;
    // A failed read counts as zero entries. The table is kept for CheckCameras.
    reportedCount_ = std::max(ReadTable(enumeration.Get(), table_), 0);
    enumeration.Reset();
    const int toOpen = std::min(wanted, ReportedEntries(reportedCount_));
    for (int i = 0; i < toOpen; ++i) {
        Container record;
        if (CreateContainer(table_[i], record)) {
            cameras_.push_back(std::move(record));
        }
    }
    return kx::KX_OK;
}

bool LocalVideoDevice::CreateContainer(const kx::VideoDeviceInfo& info, Container& out) {
    // Zeroed or unfilled table entries are rejected here.
    if (info.path[0] == u'\0' || info.name[0] == u'\0') {
        return false;
    }
    kx::KXPtr<kx::IVideoCapture> component = MakeComponent(factory_);
    if (!component || kx::KX_FAILED(component->OpenDevice(info))) {
        KX_TRACE("VideoDeviceAdd Craete VideoComponent Failed.\n");
        return false;
    }
    auto renderManager =
        kx::QueryAs<kx::IVideoRenderManager>(component.Get(), kx::IID_IVideoRenderManager);
    if (!renderManager) {
        KX_TRACE("VideoDeviceAdd QueryInterface VedioRenderManage Failed.\n");
        return false;
    }
    out.id = info.id;
    out.component = std::move(component);
    out.renderManager = std::move(renderManager);
    out.active = 1;
    out.info = info;
    KX_TRACE("LocalVideoDevice::AddVideoDevice ID = %d,Name = %s,Active = %d\n", out.id,
             WBASELIB::ToUtf8(out.info.name).c_str(), out.active);
    return true;
}

bool LocalVideoDevice::InOldTable(const char16_t* path) const {
    const int entries = ReportedEntries(reportedCount_);
    for (int i = 0; i < entries; ++i) {
        if (Path(table_[i]) == path) {
            return true;
        }
    }
    return false;
}

void LocalVideoDevice::AppendSorted(Container record) {
    cameras_.push_back(std::move(record));
    std::stable_sort(cameras_.begin(), cameras_.end(),
                     [](const Container& a, const Container& b) { return a.id < b.id; });
}

void LocalVideoDevice::CheckCameras(bool multiCamera, std::vector<Container>& added,
                                    std::vector<Container>& removed) {
    if (cameras_.empty()) {
        Init(multiCamera);
        added = cameras_;
        return;
    }
    std::array<kx::VideoDeviceInfo, kx::kMaxVideoDeviceInfos> fresh{};
    kx::IVideoCapture* first = cameras_.front().component.Get();
    // The first open camera's component is asked to refresh and list the devices, since no
    // separate listing component is kept.
    first->NotifyCapDeviceChange();
    const int reported = ReadTable(first, fresh);
    // On a failed read nothing changes, not even the kept table.
    if (reported < 0) {
        return;
    }
    const int freshEntries = ReportedEntries(reported);
    auto reportedNow = [&](std::u16string_view path) {
        for (int i = 0; i < freshEntries; ++i) {
            if (Path(fresh[i]) == path) {
                return true;
            }
        }
        return false;
    };

    // A camera is gone when its path is missing from the fresh list. Its record is found by the id
    // from the old table, released and handed out in `removed`.
    for (int i = 0; i < ReportedEntries(reportedCount_); ++i) {
        if (reportedNow(Path(table_[i]))) {
            continue;
        }
        const auto gone = std::find_if(cameras_.begin(), cameras_.end(),
                                       [&](const Container& c) { return c.id == table_[i].id; });
        if (gone == cameras_.end()) {
            continue;
        }
        Container record = std::move(*gone);
        cameras_.erase(gone);
        // The references are dropped before the record is listed, so `removed` holds descriptions
        // only, not live components.
        record.renderManager.Reset();
        record.component.Reset();
        removed.push_back(std::move(record));
    }

    for (int i = 0; i < freshEntries; ++i) {
        // Cameras that already have a record are skipped, and no camera is opened beyond
        // kMaxCameras.
        if (Find(fresh[i].id) || static_cast<int>(cameras_.size()) >= kMaxCameras) {
            continue;
        }
        Container record;
        if (!CreateContainer(fresh[i], record)) {
            continue;
        }
        // A camera that was in the old table but had no record, such as one past the earlier limit
        // or one that failed to open, is opened without being listed as added. This test needs the
        // previous table, so table_ is replaced only after this loop.
        if (!InOldTable(fresh[i].path)) {
            // `added` gets a copy that shares the component references of the stored record.
            added.push_back(record);
        }
        AppendSorted(std::move(record));
    }

    table_ = fresh;
    reportedCount_ = reported;
    // While video is off, EnableCapture(false) is sent again to every record, including the ones
    // just opened.
    if (!videoEnabled_) {
        SetEnableVideo(false);
    }
}

void LocalVideoDevice::Release() {
    for (Container& record : cameras_) {
        record.renderManager.Reset();
        record.component.Reset();
    }
    cameras_.clear();
}

LocalVideoDevice::Container* LocalVideoDevice::Find(int cameraId) {
    for (Container& record : cameras_) {
        if (record.id == cameraId) {
            return &record;
        }
    }
    return nullptr;
}

int LocalVideoDevice::IndexOf(int cameraId) const {
    for (size_t i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i].id == cameraId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void LocalVideoDevice::SetEnableVideo(bool enable) {
    for (Container& record : cameras_) {
        record.component->EnableCapture(enable);
    }
    // The flag is kept so CheckCameras can disable cameras it opens later.
    videoEnabled_ = enable;
}

int LocalVideoDevice::VideoParam(int cameraId, const kx::VideoParam& param) {
    Container* record = Find(cameraId);
    if (!record) {
        return -1;
    }
    KX_TRACE("VideoParam 1: %d >>>-----------------------------------------------\n", cameraId);
    KX_TRACE("DeviceID = %d,DevIndex = %d,InputIndex = %d.\n", cameraId, IndexOf(cameraId),
             param.videoInput);
    KX_TRACE("Proflie = %d, Width = %d,Height = %d.\n", param.profile, param.width, param.height);
    KX_TRACE("nEncoderMode = %d,FrameRate = %d,BitRate = %d.\n", param.encoderMode,
             param.encoderFrameRate, param.bitRate);
    KX_TRACE("VideoParam: -----------------------------------------------<<<\n");
    // The component's own result is returned; -1 above means no record has the id.
    return record->component->SetVideoParam(param);
}

}  // namespace meetingcore
