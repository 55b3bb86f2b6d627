// Which files the kernel makes up: /proc and /sys look like folders of
// regular files, but what is written there is taken as a command or refused,
// never kept.
#include <sys/vfs.h>

#include <linux/magic.h>

#include "core/FileSystem.h"

bool OnKernelFileSystem(const std::string& strPath)
{
    struct statfs info {};
    if (strPath.empty())
        return false;
    if (::statfs(strPath.c_str(), &info) != 0) {
        // A file not made yet is made in its folder.
        const std::string strFolder = FolderOf(strPath);
        if (::statfs(strFolder.empty() ? "." : strFolder.c_str(), &info) != 0)
            return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC: return true;
    default: return false;
    }
}
