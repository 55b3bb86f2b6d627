#pragma once
// What a test sets for a run, in the terms of the dialog's controls, and the
// request the engine gets for it, made as the dialog makes one: the file
// loaded before the start, and looked at again once the device is
// connected, unless the test hands in a load of its own for several runs.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "download/CLoader.h"
#include "serial/ComPortMap.h"

struct CRunInputs {
    ERunKind eKind = ERunKind::kDownload;
    // The firmware file; for a read, the file made.
    std::string strFilePath;
    std::vector<SAddressRange> vecReadRanges;
    // A load the test made, shared as several runs share one.
    std::shared_ptr<const CLoadedFirmware> pLoadedFile;
    struct {
        std::string strPortPath;  // wins over the COM number
        int nComNumber = 1;
        bool bAutoCheck = false;
        std::string strBaudRate = "115200";
    } port;
    int nBurnType = 0;
    int bChipTypeCheck = 0;
    int nVerMajor = 0;
    int nVerMinor = 0;
    int nVerPatch = 0;
    std::string strSupportVersion;
    int nWindow = 1;
};

inline SRunRequest RequestOf(const CRunInputs& in, const CComPortMap& comPorts)
{
    SRunRequest request;
    request.eKind = in.eKind;
    if (!in.port.strPortPath.empty())
        request.port = SResolvedPort {in.port.strPortPath, in.port.strPortPath, 0, false};
    else
        request.port = in.port.bAutoCheck ? AutoCheckPort() : ComPort(in.port.nComNumber, comPorts);
    request.nBaudRate = std::atoi(in.port.strBaudRate.c_str());
    if (in.eKind == ERunKind::kRead) {
        request.strOutputPath = in.strFilePath;
        request.vecReadRanges = in.vecReadRanges;
    } else {
        request.pFirmware =
            in.pLoadedFile ? in.pLoadedFile : LoadFirmware(in.strFilePath, LoadOptionsOf(in.eKind, std::nullopt));
        request.bReloadWhenChanged = !in.pLoadedFile;
    }
    request.identity = {in.nBurnType, in.bChipTypeCheck != 0, in.nVerMajor,
                        in.nVerMinor, in.nVerPatch,           in.strSupportVersion};
    request.nWindow = in.nWindow;
    return request;
}
