#pragma once

#include "base/WString.h"

namespace meetingcore {

// A description of the computer the client runs on; the comments give the client-property
// names under which the feature channel receives each field.
struct HostInformation {
    WBASELIB::WString DeviceName;      // "deciveName"
    WBASELIB::WString Unnamed;         // no property; not filled by the client
    WBASELIB::WString OsVersion;       // "osVersion"
    WBASELIB::WString Brand;           // "brand"
    WBASELIB::WString CpuModel;        // "cpuModel"
    WBASELIB::WString GpuModel;        // "gpuModel"
    WBASELIB::WString Manufacturer;    // "manufacturer"
    WBASELIB::WString MemoryModel;     // "memoryModel"
    WBASELIB::WString Os;              // "os"
    WBASELIB::WString SoundCardModel;  // "soundCardModel"
    WBASELIB::WString VideoCardModel;  // "videoCardModel"
    WBASELIB::WString CameraModel;     // "camaraModel"
    WBASELIB::WString Microphone;      // "microphone"
    WBASELIB::WString Speaker;         // "speaker"

    friend bool operator==(const HostInformation&, const HostInformation&) = default;
};

}  // namespace meetingcore
