#pragma once
// Asks before a run whether a file it writes at its end can be written, so
// that a long session is not lost to a folder that takes no files.
#include <string>

#include "core/Result.h"

// Whether strPath can be written, without touching it: an existing file must
// be no folder and writable (a read-only file is its owner's word); a new
// file, or one replaced by renaming a new one over it (bByRename), needs a
// folder that takes files. The problem when it cannot.
CResult<> CanWriteFile(const std::string& strPath, bool bByRename);
