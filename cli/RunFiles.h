#pragma once
// What a run reads and what it writes, looked at before any port opens: a
// report, a log or a read's file that is one of the run's inputs would
// write into the firmware or the settings file, and an output the kernel
// or a device stands behind keeps nothing.
#include <string>
#include <vector>

// A file named on the command line, with what it is for ("--report", "the
// firmware file").
struct SRunFile {
    std::string strRole;
    std::string strPath;
};

// The settings file a run of vantrel-cli reads: the one --ini names, else
// the dialog's.
std::string CliSettingsPath(const std::string& strIni);

// Empty, or the line that refuses the first output that is the same file as
// an input (by identity: links and "./" lead to the same file).
std::string OutputIsInputProblem(const std::vector<SRunFile>& outputs, const std::vector<SRunFile>& inputs);

// Empty, or why a read cannot make its file at strPath: a FIFO, a device or
// a terminal would take the read (or hold it), and a file in /proc or /sys
// keeps nothing. A folder and a missing folder are the run's to say.
std::string ReadOutputProblem(const std::string& strPath);
