#include "cli/RunFiles.h"

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "settings/ProfileFile.h"

std::string CliSettingsPath(const std::string& strIni)
{
    return strIni.empty() ? CProfileFile().SettingsFilePath("vantrel") : strIni;
}

std::string OutputIsInputProblem(const std::vector<SRunFile>& outputs, const std::vector<SRunFile>& inputs)
{
    for (const SRunFile& output : outputs) {
        for (const SRunFile& input : inputs) {
            if (output.strPath.empty() || input.strPath.empty() || !SameFile(output.strPath, input.strPath))
                continue;
            const std::string strWhich = output.strPath == input.strPath ? fmt::format("the {}", input.strRole)
                                                                         : fmt::format("the {} {} under another name",
                                                                                       input.strRole, input.strPath);
            return fmt::format("{} {} is {}: the run would write into it; name another file", output.strRole,
                               output.strPath, strWhich);
        }
    }
    return std::string();
}

std::string ReadOutputProblem(const std::string& strPath)
{
    if (const CResult<EPathKind> kind = PathKindOf(strPath); kind && *kind == EPathKind::kOther)
        return fmt::format("{} is not a regular file: a FIFO, a device or a terminal cannot keep what is read",
                           strPath);
    if (OnKernelFileSystem(strPath))
        return fmt::format("{} lies in a file system the kernel makes up (/proc, /sys), which keeps nothing written "
                           "to it",
                           strPath);
    return std::string();
}
