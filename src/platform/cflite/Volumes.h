#pragma once
// The mounted volumes, as file URLs in HFS style and file references name them.
#include <string>
#include <vector>

namespace cflite {

// Mounted volumes, from /proc/self/mountinfo, in the order listed there.
struct MountedVolume {
    int mountID = 0;
    std::string mountPoint;
    unsigned long long device = 0;   // st_dev of the mount point
};
std::vector<MountedVolume> ReadMountedVolumes();
// The name a volume answers to in HFS paths: the last component of its mount point, and
// CFLiteRootVolumeName for "/".
std::string VolumeName(const MountedVolume& v);
// The volume holding an absolute path: the mount point that is the path's longest prefix.
const MountedVolume* VolumeOfPath(const std::vector<MountedVolume>& volumes, const std::string& path);

}  // namespace cflite
