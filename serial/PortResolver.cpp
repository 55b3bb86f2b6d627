/*
 * Turns the port a user names into an SResolvedPort: AUTOCHECK, a COM name checked against an
 * optional CPortSearch, or any text holding a path separator. CPortSearch lists this machine's
 * ports once, when it is built, and keeps an enumeration error as its failure reason instead of
 * letting it escape. ResolveComPort then weighs a COM number against that search, the map and the
 * system's own path for it.
 */
#include "serial/PortResolver.h"

#include <fmt/format.h>

#include "core/TextNumber.h"
#include "serial/ComPortMap.h"
#include "serial/SerialDevice.h"
#include "text/Catalog.h"

bool IsDevicePathText(const std::string& strText)
{
    return strText.find_first_of("/\\") != std::string::npos;
}

std::string PortNameOfDisplayName(const std::string& strDisplayName)
{
    // "USB Serial Port (COM3)": nOpen is 16, nStart 17, nClose 21, giving "COM3"; without "(" the
    // name starts at 0, so "COM4)" gives "COM4".
    const size_t nOpen = strDisplayName.find('(');
    const size_t nStart = nOpen == std::string::npos ? 0 : nOpen + 1;
    const size_t nClose = strDisplayName.find(')');
    if (nClose == std::string::npos || nClose < nStart)
        return std::string();
    return strDisplayName.substr(nStart, nClose - nStart);
}

int ComNumberOfDisplayName(const std::string& strDisplayName)
{
    int nNumber = 0;
    // An empty or unparsable name leaves ParseComName false, so 0 stands for no COM number.
    return ParseComName(PortNameOfDisplayName(strDisplayName), nNumber) ? nNumber : 0;
}

CPortSearch::CPortSearch(CComPortMap& comPorts)
{
    try {
        ListComPorts(comPorts, m_ports);
    } catch (const CPortEnumerationError& error) {
        m_ports.clear();
        m_strFailure = error.what();
    }
}

bool CPortSearch::Finds(int nNumber) const
{
    for (const PortInfo& port : m_ports) {
        if (ComNumberOfDisplayName(port.displayName) == nNumber)
            return true;
    }
    return false;
}

SResolvedPort ComPort(int nNumber, const CComPortMap& comPorts)
{
    return SResolvedPort {ComName(nNumber), comPorts.Path(nNumber), nNumber, false};
}

SResolvedPort AutoCheckPort()
{
    return SResolvedPort {"AUTOCHECK", std::string(), 0, true};
}

CResult<SResolvedPort> ResolveComPort(int nNumber, const CComPortMap& comPorts, const CPortSearch* pSearch)
{
    const SResolvedPort port = ComPort(nNumber, comPorts);
    // Where COM numbers are the system's own, the system decides at the open:
    // a port can open that the search does not list (a virtual one, say).
    // When the search failed, the numbers the settings file pins still stand.
    if (!pSearch || pSearch->Finds(nNumber) || !SystemComPortPath(nNumber).empty() ||
        (!pSearch->Failure().empty() && !port.strPath.empty()))
        return port;
    // Reached only with a search that did not find the number; an empty path means neither the map
    // nor the system has one.
    if (port.strPath.empty())
        return CFailure {text::TrFormat("no device is known as {}", port.strName)};
    return CFailure {
        text::TrFormat("{} stands for {}, which the port search does not find", port.strName, port.strPath)};
}

CResult<SResolvedPort> ResolvePort(const std::string& strGiven, const CComPortMap& comPorts, const CPortSearch* pSearch)
{
    // Tried in this order, so "COM5" is never taken as a path; only text holding "/" or "\" is
    // opened as given.
    if (EqualsNoCase(strGiven, "AUTOCHECK"))
        return AutoCheckPort();
    if (int nNumber = 0; ParseComName(strGiven, nNumber))
        return ResolveComPort(nNumber, comPorts, pSearch);
    if (IsDevicePathText(strGiven))
        return SResolvedPort {strGiven, strGiven, 0, false};
    return CFailure {text::TrFormat("bad port '{}': expected COMn, AUTOCHECK or a device path", strGiven)};
}
