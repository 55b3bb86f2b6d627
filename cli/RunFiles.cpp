/*
 * Holds checks on a run's files that run before any port opens: which settings file applies,
 * whether an output is the same file as an input, and whether a read's output path can keep data.
 */
#include "cli/RunFiles.h"

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "settings/ProfileFile.h"
#include "text/Catalog.h"

std::string CliSettingsPath(const std::string& strIni)
{
    // An empty --ini falls back to the settings file path that CProfileFile gives for vantrel.
    return strIni.empty() ? CProfileFile().SettingsFilePath("vantrel") : strIni;
}

std::string OutputIsInputProblem(const std::vector<SRunFile>& outputs, const std::vector<SRunFile>& inputs)
{
    for (const SRunFile& output : outputs) {
        for (const SRunFile& input : inputs) {
            // An empty path means the option was not given, and the pair is skipped. SameFile
            // decides identity, so linked paths are caught as well as equal texts. The first
            // clashing pair, in the outputs' order, is the one reported.
            if (output.strPath.empty() || input.strPath.empty() || !SameFile(output.strPath, input.strPath))
                continue;
            // An input's role is a text to translate, marked where it is named.
            const std::string_view role = text::Tr(input.strRole);
            // Equal path texts give the short message. The same file under two names gets a
            // message naming both paths.
            if (output.strPath == input.strPath) {
                return text::TrFormat("{} {} is the {}: the run would write into it; name another file", output.strRole,
                                      output.strPath, role);
            }
            return text::TrFormat("{} {} is the {} {} under another name: the run would write into it; name another "
                                  "file",
                                  output.strRole, output.strPath, role, input.strPath);
        }
    }
    return std::string();
}

std::string ReadOutputProblem(const std::string& strPath)
{
    // A failed PathKindOf is not refused here; only a path known to be of kind kOther is.
    if (const CResult<EPathKind> kind = PathKindOf(strPath); kind && *kind == EPathKind::kOther)
        return text::TrFormat("{} is not a regular file: a FIFO, a device or a terminal cannot keep what is read",
                              strPath);
    if (OnKernelFileSystem(strPath))
        return text::TrFormat("{} lies in a file system the kernel makes up (/proc, /sys), which keeps nothing written "
                              "to it",
                              strPath);
    return std::string();
}
