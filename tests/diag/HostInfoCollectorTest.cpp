/*
 * Checks HostInfoCollector against a fake system tree under a temporary root: board, release and
 * kernel text, memory, processor count and PCI devices named through a pci.ids list, together with
 * the trace lines each step writes. Fields whose source is missing are left as they were, the AV
 * device names come from an IAVDeviceNames interface, and a final test runs the collector on the
 * real machine.
 */
#include "diag/HostInfoCollector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/TextConv.h"
#include "support/PackedFiles.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::HostInfoCollector;
using meetingcore::HostInformation;
using testsupport::TempFolder;
using WBASELIB::WString;

// A system tree of its own: board, release, kernel, memory, two processors and PCI devices.
class HostTree {
public:
    // Builds every file the collector reads, relative to the tree's root, each value ending in a
    // newline as in the real files.
    HostTree() {
        Write("sys/class/dmi/id/board_vendor", "Board Maker Inc.\n");
        Write("sys/class/dmi/id/board_name", "BM-1000\n");
        Write("etc/os-release",
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        Write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        Write("proc/sys/kernel/arch", "x86_64\n");
        Write("proc/sys/kernel/hostname", "meeting-pc\n");
        Write("proc/meminfo",
              "MemTotal:       16315392 kB\nMemFree:  1 kB\nMemAvailable:    8157696 kB\n");
        Write("proc/cpuinfo",
              "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\n\n"
              "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\n");
        // Two display-class devices, one audio device and one other device; pci.ids names the
        // vendor of every device but only two device IDs.
        Device("0000:00:02.0", "0x030000", "0x8086", "0x3e92");
        Device("0000:01:00.0", "0x030200", "0x10de", "0x1c82");
        Device("0000:00:1f.3", "0x040300", "0x8086", "0xa348");
        Device("0000:00:1f.6", "0x020000", "0x8086", "0x15bc");
        Write("usr/share/misc/pci.ids",
              "# names\n8086  Intel Corporation\n\t3e92  UHD Graphics 630\n\ta348  Cannon Lake PCH "
              "cAVS\n"
              "10de  NVIDIA Corporation\nC 03  Display controller\n");
    }

    void Write(const std::string& relative, const std::string& text) {
        const auto path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        testsupport::WriteBytes(path, text);
    }
    void Remove(const std::string& relative) { std::filesystem::remove_all(folder_ / relative); }
    // Each device is a slot folder holding its class, vendor and device IDs in hex.
    void Device(const std::string& slot, const char* code, const char* vendor, const char* device) {
        const std::string base = "sys/bus/pci/devices/" + slot + "/";
        Write(base + "class", std::string(code) + "\n");
        Write(base + "vendor", std::string(vendor) + "\n");
        Write(base + "device", std::string(device) + "\n");
    }
    const std::filesystem::path& Root() const { return folder_.Path(); }

private:
    TempFolder folder_;
};

std::string U(const WString& text) {
    return WBASELIB::ToUtf8(text);
}

TEST(HostInfoCollector, CollectsEveryFieldFromTheTreeWithItsTraceLines) {
    HostTree tree;
    testsupport::TraceCapture traces;
    HostInformation info;
    info.DeviceName = u"x86PC";
    HostInfoCollector(tree.Root()).Collect(info);

    // The hostname replaces the preset device name.
    EXPECT_EQ(U(info.DeviceName), "meeting-pc");
    EXPECT_EQ(U(info.Unnamed), "");
    EXPECT_EQ(U(info.OsVersion), "6.1.0.0.0.0.1.0.9");
    EXPECT_EQ(U(info.Brand), "");
    EXPECT_EQ(U(info.CpuModel), "Example CPU @ 3.00GHz");
    // Two display adapters, in slot order, one without a name in pci.ids.
    EXPECT_EQ(U(info.GpuModel), "Intel Corporation UHD Graphics 630,PCI device 10de:1c82");
    EXPECT_EQ(info.VideoCardModel, info.GpuModel);
    EXPECT_EQ(U(info.Manufacturer), "Board Maker Inc.");
    // MemTotal in kB divided by 1024: 16315392 / 1024 = 15933 MB; MemFree is not used.
    EXPECT_EQ(U(info.MemoryModel), "15933");
    EXPECT_EQ(U(info.Os), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(U(info.SoundCardModel), "Intel Corporation Cannon Lake PCH cAVS");
    EXPECT_EQ(U(info.CameraModel), "");

    EXPECT_THAT(
        traces.Texts(),
        ::testing::ElementsAre("Computer\t:Board Maker Inc.  BM-1000\n",
                               "OS\t:Debian GNU/Linux 12 (bookworm)\n",
                               "osVersion\t:6.1.0.0.0.0.1.0.9\n", "Memory\t:15933MB\n",
                               "Avail memory\t:7966MB\n", "CPU\t:Example CPU @ 3.00GHz(num:2)\n",
                               "SoundCard\t:Intel Corporation Cannon Lake PCH cAVS\n",
                               "VideoCard\t:Intel Corporation UHD Graphics 630,PCI device "
                               "10de:1c82\n"));
}

// With every source removed no field changes, and the traces show each step's fallback text; the
// Computer line is an empty vendor and board name joined by two blanks.
TEST(HostInfoCollector, MissingSourcesLeaveFieldsUnchanged) {
    HostTree tree;
    for (const char* part : {"sys", "etc", "proc", "usr"})
        tree.Remove(part);
    testsupport::TraceCapture traces;
    HostInformation info;
    info.DeviceName = u"x86PC";
    info.CpuModel = u"before";
    info.GpuModel = u"before";
    const HostInformation before = info;
    HostInfoCollector(tree.Root()).Collect(info);
    EXPECT_EQ(info, before);
    EXPECT_THAT(traces.Texts(), ::testing::ElementsAre("Computer\t:  \n", "OS\t:Cannot get\n",
                                                       "CPU regedit open failed\n"));
}

TEST(HostInfoCollector, ReleaseWithoutNameIsOtherOs) {
    HostTree tree;
    tree.Remove("etc/os-release");
    HostInformation info;
    // Without os-release the name step alone writes "Other OS" instead of leaving the field
    // unchanged.
    HostInfoCollector(tree.Root()).CollectSystemName(info);
    EXPECT_EQ(U(info.Os), "Other OS");
}

class FakeDevices final : public meetingcore::IAVDeviceNames {
public:
    std::vector<WString> GetCameraNames() const override { return cameras; }
    std::vector<WString> GetCaptureDeviceNames() const override { return microphones; }
    std::vector<WString> GetPlayDeviceNames() const override { return speakers; }
    std::vector<WString> cameras, microphones, speakers;
};

// Without a device interface nothing is written; otherwise every name is cut to 255 units and
// followed by ";", and an empty list gives empty text.
TEST(HostInfoCollector, AVDeviceNamesEachEndInSemicolon) {
    HostInformation info;
    info.CameraModel = u"unchanged";
    HostInfoCollector::FillAVDeviceNames(info, nullptr);
    EXPECT_EQ(info.CameraModel, u"unchanged") << "nothing without AV devices";

    FakeDevices devices;
    devices.microphones = {u"Mic A", WString(300, u'm')};
    devices.speakers = {u"Speakers"};
    HostInfoCollector::FillAVDeviceNames(info, &devices);
    EXPECT_EQ(info.CameraModel, u"") << "no camera";
    EXPECT_EQ(info.Microphone, u"Mic A;" + WString(255, u'm') + u";");
    EXPECT_EQ(info.Speaker, u"Speakers;");

    devices.cameras = {u"Cam One"};
    HostInfoCollector::FillAVDeviceNames(info, &devices);
    // Filling again replaces each list with the current names instead of appending.
    EXPECT_EQ(info.CameraModel, u"Cam One;") << "a second fill replaces the names";
    EXPECT_EQ(info.Speaker, u"Speakers;");
}

// Reads the real machine through the default root; only non-empty values can be checked there.
TEST(HostInfoCollector, ThisMachineGivesNameAndMemory) {
    HostInformation info;
    HostInfoCollector().Collect(info);
    EXPECT_FALSE(info.DeviceName.empty());
    EXPECT_FALSE(info.MemoryModel.empty());
    EXPECT_FALSE(info.OsVersion.empty());
}

}  // namespace
