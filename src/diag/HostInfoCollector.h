#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "records/HostInformation.h"
#include "diag/IAVDeviceNames.h"

namespace meetingcore {

// Collects the host information record from the system's own files under a root folder ("/"
// normally; tests point it at a tree of their own): the board from /sys/class/dmi/id, the
// system from /etc/os-release and /proc/sys/kernel, memory from /proc/meminfo, the processor
// from /proc/cpuinfo, display and audio cards from the PCI class codes in /sys/bus/pci/devices
// (named from pci.ids when the system has it), the computer name. Each step writes a trace
// line; a source that cannot be read leaves its field unchanged, one that can replaces it.
class HostInfoCollector {
public:
    explicit HostInfoCollector(std::filesystem::path root = "/");

    // The steps in order: board, system name, version numbers, memory, processor, sound cards,
    // display cards, computer name.
    void Collect(HostInformation& info) const;

    // Fields 11 to 13 from the AV devices: each camera, capture and play device name followed
    // by ";". Nothing without devices.
    static void FillAVDeviceNames(HostInformation& info, const IAVDeviceNames* devices);

    void CollectBoard(HostInformation& info) const;
    void CollectSystemName(HostInformation& info) const;
    void CollectVersion(HostInformation& info) const;
    void CollectMemory(HostInformation& info) const;
    void CollectProcessor(HostInformation& info) const;
    void CollectSoundCards(HostInformation& info) const;
    void CollectDisplayCards(HostInformation& info) const;
    void CollectComputerName(HostInformation& info) const;

private:
    std::filesystem::path Path(const char* relative) const;
    bool IsSystemRoot() const;
    std::optional<std::string> ReadLine(const char* relative) const;
    // Descriptions of the PCI devices whose class code starts with one of `classes`, joined
    // with ","; none when the device folder cannot be read.
    std::optional<std::string> PciDescriptions(std::initializer_list<const char*> classes) const;

    std::filesystem::path root_;
};

}  // namespace meetingcore
