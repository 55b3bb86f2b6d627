#pragma once
// Creates the line the host talks to: a pseudo-terminal, raw unless told to
// keep the kernel's defaults for a new tty.
#include <string>

#include "core/CUniqueFd.h"
#include "core/Result.h"

// Opens a master (non-blocking) and its slave (kept open by the caller so the
// line survives the host closing and reopening it); the reason when it cannot.
CResult<> OpenPseudoTerminal(CUniqueFd& master, CUniqueFd& slave, std::string& strSlavePath, bool bRaw);

// Makes strLinkPath a symbolic link to strSlave, the line just opened. What
// is already there is replaced only when a simulator left it behind: a link
// into the pseudo-terminals' folder whose terminal is gone (or is strSlave
// now, its number given out again). Anything else is somebody's (a file, a
// link to a release, a line in use) and is refused with the reason.
CResult<> MakeLineLink(const std::string& strSlave, const std::string& strLinkPath);

// Removes strLinkPath if it still leads to strSlave: it may be somebody
// else's by now.
void RemoveLineLink(const std::string& strSlave, const std::string& strLinkPath);
