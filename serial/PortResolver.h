#pragma once
// The one way a port a user names becomes the port a run opens: a device
// path, "COM5", a COM number from the settings file, or AUTOCHECK, resolved
// once into the path to open and the name the log gives it.
#include <string>

#include "core/Result.h"
#include "serial/PortEnumeration.h"

class CComPortMap;

struct SResolvedPort {
    // How the log and the notes name it: "COM5", "AUTOCHECK", or the path as given.
    std::string strName;
    // The device path to open; empty for AUTOCHECK, and for a COM number
    // nothing stands for (its opening then says so).
    std::string strPath;
    // The COM number it was named by; 0 for a path and for AUTOCHECK.
    int nComNumber = 0;
    // The first port the port search finds that opens.
    bool bAutoCheck = false;

    bool operator==(const SResolvedPort&) const = default;
};

// Whether a port text names a device by its path ("/dev/ttyUSB0",
// "\\.\COM12"): it holds a folder separator.
bool IsDevicePathText(const std::string& strText);

// "COMn" of a port search's display name ("USB Serial Port (COM3)" gives
// "COM3"): from after the first "(" (or the start) up to the first ")";
// empty without a ")" after that start.
std::string PortNameOfDisplayName(const std::string& strDisplayName);
// The COM number of a display name written that way; 0 for none.
int ComNumberOfDisplayName(const std::string& strDisplayName);

// One port search of this machine: the numbers of the devices it finds are
// claimed in the map it is given, as the dialog's own search claims them.
class CPortSearch {
public:
    explicit CPortSearch(CComPortMap& comPorts);
    const PortInfoList& Ports() const { return m_ports; }
    // Why the system could not be asked; empty when the search ran.
    const std::string& Failure() const { return m_strFailure; }
    // Whether COM nNumber is one of the ports it found.
    bool Finds(int nNumber) const;

private:
    PortInfoList m_ports;
    std::string m_strFailure;
};

// COM nNumber, by the path the map (or the system) gives it.
SResolvedPort ComPort(int nNumber, const CComPortMap& comPorts);
SResolvedPort AutoCheckPort();

// What a user wrote: "COM5" (any case), "AUTOCHECK" (any case) or a device
// path. With a search, a COM number must be a port that search found (or
// one the system names itself, where the system decides at the open), else
// the reason says what the number stands for: "no device is known as COM7",
// "COM3 stands for /dev/ttyUSB4, which the port search does not find".
CResult<SResolvedPort> ResolvePort(const std::string& strGiven, const CComPortMap& comPorts,
                                   const CPortSearch* pSearch = nullptr);
// The same for a COM number the settings file holds.
CResult<SResolvedPort> ResolveComPort(int nNumber, const CComPortMap& comPorts, const CPortSearch* pSearch = nullptr);
