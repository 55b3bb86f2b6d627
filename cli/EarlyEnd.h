#pragma once
// How the program ends before any run: one line on standard error and, under
// --json, one error event on standard output, so that a program reading the
// stream learns why no run started.
#include <cstdio>
#include <string>

#include "cli/Console.h"
#include "cli/JsonEvents.h"
#include "cli/Outcomes.h"

class CEarlyEnd {
public:
    explicit CEarlyEnd(bool bJson) : m_bJson(bJson) {}
    // Says strLine; gives the exit status.
    int operator()(const std::string& strLine, int nExitStatus = kExitUsage) const
    {
        WriteToolLine(strLine);
        if (m_bJson) {
            std::printf("%s\n", JsonLine(ErrorEvent(strLine, nExitStatus)).c_str());
            std::fflush(stdout);
        }
        return nExitStatus;
    }

private:
    bool m_bJson;
};
