// The port search as the log shows it, at the dialog's start and in an
// AUTOCHECK run. The log lines are the system's own texts, kept word for
// word on purpose; other languages have them from the catalog.
#include <fmt/format.h>

#include "download/CLoader.h"
#include "serial/PortResolver.h"

CDetectedPorts LogPortSearch(CComPortMap& comPorts, CLogSink& log)
{
    CDetectedPorts detected;
    detected.fill(-1);
    const CPortSearch search(comPorts);
    // Reported, never fatal: the search goes on with no ports.
    if (!search.Failure().empty())
        log.AppendLog(fmt::format("## {}\r\n", search.Failure()), kLogRed);
    log.AppendLog(std::string(text::Tr("-- Find serial port:")) + "\r\n", kLogBlue);
    const PortInfoList& ports = search.Ports();
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::string strName = PortNameOfDisplayName(ports[i].displayName);
        log.AppendLog(strName, kLogDefault);
        log.AppendLog(fmt::format("  {}\r\n", ports[i].openPath), kLogBlue);
        if (i >= kDetectedPortSlots)
            // The system's own text, its spelling and missing line end kept.
            log.AppendLog(std::string(text::Tr("The com checkout too much,need to manual select")), kLogRed);
        else
            detected[i] = ComNumberOfDisplayName(ports[i].displayName);
    }
    log.AppendLog("-- -------------------------------------------------\r\n", kLogGreen);
    return detected;
}
