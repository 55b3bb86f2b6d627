#pragma once
// The exit statuses of vantrel-cli: the table of outcomes (download/
// RunOutcomes.h), and the help that lists them.
#include <string>

#include "download/CLoader.h"
#include "download/RunOutcomes.h"

// The help's table of exit statuses, one entry per outcome.
std::string ExitStatusHelp();
// The exit statuses of `records`, which touches no device.
std::string RecordsExitStatusHelp();
