// Run control and the download run itself.
#include "download/CLoader.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/FileSystem.h"
#include "firmware/FirmwareReader.h"

namespace {

// How a run ends for a file that cannot be written.
ERunEnd RunEndOf(EFirmwareLoadProblem problem)
{
    switch (problem) {
    case EFirmwareLoadProblem::kNotFound: return ERunEnd::kFileNotFound;
    case EFirmwareLoadProblem::kUnknownKind: return ERunEnd::kUnknownFileKind;
    default: return ERunEnd::kLoadFailed;
    }
}

}  // namespace

std::string WindowProblem(long long nWindow)
{
    if (nWindow >= 1 && nWindow <= kMaxWindow)
        return std::string();
    return text::TrFormat("the window must be 1 to {} flash commands ahead (not {})", kMaxWindow, nWindow);
}

std::string RunFilePath(const SRunRequest& request)
{
    if (request.eKind == ERunKind::kRead)
        return request.strOutputPath;
    return request.pFirmware ? request.pFirmware->strPath : std::string();
}

CLoader::CLoader(CLoaderView& view) : m_view(view) {}

CLoader::~CLoader()
{
    RequestStop();
    WaitForRun();
    m_channel.ClosePort();
}

bool CLoader::Start(const SRunRequest& request)
{
    // Idle is cleared here, before the worker exists, so that a second start
    // in the moment before the worker starts cannot start another one.
    int nIdle = 1;
    if (!m_bIdle.compare_exchange_strong(nIdle, 0))
        return false;  // a run is in progress, or a stopped one still finishing
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_worker.joinable())
        m_worker.join();  // the previous worker has already finished its run
    m_request = request;
    // The run opens and closes the port; what it leaves open is a new
    // terminal session.
    m_terminal.Finish();
    m_bRunning = 1;
    m_worker = std::thread(&CLoader::RunWorker, this);
    return true;
}

void CLoader::RequestStop()
{
    m_bRunning = 0;
}

void CLoader::WaitForRun()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_worker.joinable())
        m_worker.join();
}

void CLoader::RunWorker()
{
    // The view hears of the end before the flags say idle, so that a view
    // which waits for its UI thread never races a new run on this object.
    m_result = SRunResult();
    m_view.ShowProgress(true);
    m_view.OnRunStateChanged(true);
    const ERunEnd end = Run();
    m_result.end = end;
    m_view.ShowProgress(false);
    m_view.OnRunStateChanged(false);
    m_bRunning = 0;
    m_bIdle = 1;
}

SLoadOptions LoadOptionsOf(ERunKind eKind, std::optional<uint32_t> nLoadAddress)
{
    return {nLoadAddress, eKind == ERunKind::kVerify};
}

ERunEnd CLoader::Run()
{
    switch (m_request.eKind) {
    case ERunKind::kRead: return ReadDevice();
    case ERunKind::kVerify: return VerifyDevice();
    case ERunKind::kDownload: break;
    }
    return DownloadFile();
}

void CLoader::CloseLeftOpenPort()
{
    if (m_channel.m_bOpen) {
        // The port button, or a stopped run, left the port open.
        m_channel.ClosePort();
        m_view.OnPortButtonState(false);
    }
}

bool CLoader::ConnectForRun()
{
    const bool bConnected = ConnectDevice();
    m_result.nRoundTripUs = m_channel.FastestIapMicroseconds();
    m_result.nBaudRate = m_request.nBaudRate;
    return bConnected;
}

ERunEnd CLoader::ConnectWithFile()
{
    CloseLeftOpenPort();
    // The file was read and loaded before the run: a file the reader
    // refuses, or one with nothing in it, ends the run with the device as it
    // was, never in IAP mode for nothing.
    std::shared_ptr<const CLoadedFirmware> pLoaded = m_request.pFirmware;
    if (!pLoaded)
        return ERunEnd::kFileNotFound;
    for (const auto& [strText, nColour] : pLoaded->vecLog)
        Log(strText, nColour);
    if (pLoaded->problem != EFirmwareLoadProblem::kNone)
        return RunEndOf(pLoaded->problem);

    if (!ConnectForRun())
        return ConnectionEnd();
    m_view.OnConnected(m_result.nRoundTripUs, m_result.nBaudRate, std::max(1, m_request.nWindow));

    // Looked at again: the file may have changed or gone while the device
    // was connected. What is used is what the file holds now; a file that no
    // longer loads ends the run with the device out of IAP mode.
    if (m_request.bReloadWhenChanged && !FirmwareFileUnchanged(*pLoaded)) {
        pLoaded = LoadFirmware(pLoaded->strPath, pLoaded->options);
        for (const auto& [strText, nColour] : pLoaded->vecLog)
            Log(strText, nColour);
        if (pLoaded->problem != EFirmwareLoadProblem::kNone) {
            DisconnectDevice();
            return RunEndOf(pLoaded->problem);
        }
    }
    m_image = pLoaded->image;
    m_result.nBlankBlocksLeftOut = pLoaded->nBlankBlocksLeftOut;
    for (const FirmwareBlock& block : m_image)
        m_result.nBytes += block.length;
    return ERunEnd::kSuccess;
}

ERunEnd CLoader::DownloadFile()
{
    if (const ERunEnd connected = ConnectWithFile(); connected != ERunEnd::kSuccess)
        return connected;
    LogLine(text::TrFormat("-- Downloading file {} ...", RunFilePath(m_request)), kLogBlack);
    if (m_request.bSkipUnchanged) {
        if (const ERunEnd kept = KeepChangedBlocks(); kept != ERunEnd::kSuccess)
            return kept;
    }
    m_view.OnPassBegun(ERunPass::kWrite);
    m_view.BeginProgress(static_cast<int>(m_image.size()));
    if (const ERunEnd written = WriteImage(); written != ERunEnd::kSuccess)
        return written;
    return EndAfterVerify(VerifyImage());
}

ERunEnd CLoader::VerifyDevice()
{
    if (const ERunEnd connected = ConnectWithFile(); connected != ERunEnd::kSuccess)
        return connected;
    // Nothing is written, so the window only paces the reads.
    m_channel.SetWindow(m_request.nWindow);
    return EndAfterVerify(VerifyImage());
}

namespace {

// The line a failed verify pass ends a run with: each a whole sentence, for
// a download and for a verify-only run.
std::string_view VerifyFailureLine(ERunKind eKind, EVerifyResult verdict)
{
    if (eKind == ERunKind::kDownload) {
        switch (verdict) {
        case EVerifyResult::kMismatch: return text::Tr("## Download failed: the verify pass found differences.");
        case EVerifyResult::kReadError: return text::Tr("## Download failed: the device could not be read back.");
        default: return text::Tr("## Download failed: the verify pass was cancelled.");
        }
    }
    switch (verdict) {
    case EVerifyResult::kMismatch:
        return text::Tr("## The device does not hold the file: the verify pass found differences.");
    case EVerifyResult::kReadError:
        return text::Tr("## The device does not hold the file: the device could not be read back.");
    default: return text::Tr("## The device does not hold the file: the verify pass was cancelled.");
    }
}

}  // namespace

ERunEnd CLoader::EndAfterVerify(EVerifyResult verdict)
{
    // Whatever the verdict, the device is taken out of IAP mode; only a
    // verified image is reported as a success.
    const int nDisconnected = DisconnectDevice();
    if (verdict != EVerifyResult::kVerified) {
        if (!nDisconnected)
            LogLine(text::Tr("## Flash  disconnect  Error !"), kLogRed);
        LogLine(VerifyFailureLine(m_request.eKind, verdict), kLogRed);
        return verdict == EVerifyResult::kCancelled ? ERunEnd::kCancelled : ERunEnd::kVerifyFailed;
    }
    if (!nDisconnected) {
        LogLine(text::Tr("## Flash  disconnect  Error !"), kLogRed);
        return ERunEnd::kDisconnectFailed;
    }
    LogLine(m_request.eKind == ERunKind::kDownload ? std::string(text::Tr("-- Download successfully."))
                                                   : text::TrFormat("-- The device holds {}.", RunFilePath(m_request)),
            kLogBlue);
    return ERunEnd::kSuccess;
}

ERunEnd CLoader::ReadDevice()
{
    const std::string strPath = m_request.strOutputPath;
    CloseLeftOpenPort();
    // Refused before the device is touched: a read that could not be kept.
    if (const CResult<> takes = OutputTakes(strPath, m_request.vecReadRanges.size()); !takes) {
        Log(fmt::format("## {}: {}.\r\n", strPath, takes.Reason()), kLogRed);
        return ERunEnd::kUnknownFileKind;
    }
    // A file that cannot be made is found now, not after a long read.
    if (const CResult<EPathKind> kind = PathKindOf(strPath); kind && *kind == EPathKind::kFolder) {
        LogLine(text::TrFormat("## Cannot write {}: it is a folder.", strPath), kLogRed);
        return ERunEnd::kOutputFailed;
    }
    if (!PathWritable(strPath)) {
        LogLine(text::TrFormat("## Cannot write {}: no such folder, or no permission to write there.", strPath),
                kLogRed);
        return ERunEnd::kOutputFailed;
    }
    // The view is not told of the connection, so it gives no hint to send
    // ahead: a read command brings up to 255 bytes, and waiting for each
    // reply costs a read little.
    if (!ConnectForRun())
        return ConnectionEnd();

    const ERunEnd read = ReadEachRange();
    // Out of IAP mode whatever the read gave, as after a verify pass.
    const int nDisconnected = DisconnectDevice();
    std::vector<SMemoryRange>& readRanges = m_result.vecReadRanges;
    if (read != ERunEnd::kSuccess) {
        readRanges.clear();
        LogLine(read == ERunEnd::kCancelled ? text::Tr("## Read stopped before it finished: no file was written.")
                                            : text::Tr("## Read failed: no file was written."),
                kLogRed);
        return read;
    }
    long long nBytes = 0;
    for (const SMemoryRange& range : readRanges)
        nBytes += static_cast<long long>(range.vecData.size());
    m_result.nBytes = nBytes;
    // What was read is whole even when the device would not leave IAP mode:
    // the file is written, and the run still ends as a failed disconnect.
    if (const CResult<> written = WriteFirmwareFile(strPath, readRanges); !written) {
        LogLine(text::TrFormat("## Cannot write {}: {}", strPath, written.Reason()), kLogRed);
        return ERunEnd::kOutputFailed;
    }
    if (!nDisconnected) {
        LogLine(text::TrFormatPlural("-- {} byte read into {}.", "-- {} bytes read into {}.",
                                     static_cast<uint64_t>(nBytes), nBytes, strPath),
                kLogBlack);
        LogLine(text::Tr("## Flash  disconnect  Error !"), kLogRed);
        return ERunEnd::kDisconnectFailed;
    }
    LogLine(text::TrFormatPlural("-- Read successfully: {} byte into {}.", "-- Read successfully: {} bytes into {}.",
                                 static_cast<uint64_t>(nBytes), nBytes, strPath),
            kLogBlue);
    return ERunEnd::kSuccess;
}

ERunEnd CLoader::ReadEachRange()
{
    int nBlocks = 0;
    for (const SAddressRange& range : m_request.vecReadRanges)
        nBlocks += static_cast<int>((range.nLength + kMaxReadBlock - 1) / kMaxReadBlock);
    LogLine(text::Tr("-- Reading ..."), kLogBlack);
    m_view.OnPassBegun(ERunPass::kRead);
    m_view.BeginProgress(nBlocks);
    m_channel.SetWindow(1);
    uint8_t buffer[kFlashMaxRead];
    for (const SAddressRange& range : m_request.vecReadRanges) {
        SMemoryRange& read = m_result.vecReadRanges.emplace_back();
        read.nStart = range.nStart;
        read.vecData.reserve(range.nLength);
        for (uint32_t nDone = 0; nDone < range.nLength;) {
            if (!m_bRunning.load())
                return ERunEnd::kCancelled;
            const uint32_t nAddress = range.nStart + nDone;
            const int nLength = static_cast<int>(std::min<uint32_t>(kMaxReadBlock, range.nLength - nDone));
            if (!ReadBlockRetried(nAddress, nLength, buffer)) {
                LogReadError(nAddress, nLength);
                return ERunEnd::kReadFailed;
            }
            read.vecData.insert(read.vecData.end(), buffer, buffer + nLength);
            nDone += static_cast<uint32_t>(nLength);
            m_view.StepProgress();
        }
    }
    return ERunEnd::kSuccess;
}

ERunEnd CLoader::WriteImage()
{
    m_channel.SetDrainWaitMs(kLinkTimeoutMs);
    // A window that finds itself, or a fixed one that may retry, recovers
    // from a wrong reply instead of ending at it.
    if (m_request.bWindowAuto || (m_request.nRetries > 0 && m_request.nWindow > 1))
        return WriteImageAuto();
    m_channel.SetWindow(m_request.nWindow);
    if (m_channel.Window() > 1)
        return WriteImageAhead();
    for (const FirmwareBlock& block : m_image) {
        if (!m_bRunning.load())
            return WriteStopped();
        if (const CResult<> written = WriteBlockStrict(block); !written)
            return WriteFailed(block, written.Failure());
        m_result.nBytesWritten += block.length;
        m_view.StepProgress();
    }
    return ERunEnd::kSuccess;
}

ERunEnd CLoader::WriteImageAhead()
{
    // A block counts as written once the last of its replies is checked.
    const CBlockDone done = [this](int nTag, const uint8_t*) {
        m_result.nBytesWritten += m_image[static_cast<size_t>(nTag)].length;
        m_view.StepProgress();
    };
    for (size_t i = 0; i < m_image.size(); ++i) {
        const FirmwareBlock& block = m_image[i];
        if (!m_bRunning.load()) {
            // What was sent is answered first: a failure among it ends the
            // run as it would have before the stop was seen.
            if (const CResult<> finished = m_channel.FinishPosted(done); !finished)
                return WriteFailedAhead(finished.Failure());
            return WriteStopped();
        }
        const CResult<> posted =
            m_channel.PostWriteBlock(static_cast<int>(i), block.address, block.length, block.data, done);
        if (!posted)
            return WriteFailedAhead(posted.Failure());
    }
    if (const CResult<> finished = m_channel.FinishPosted(done); !finished)
        return WriteFailedAhead(finished.Failure());
    return ERunEnd::kSuccess;
}

CResult<> CLoader::WriteBlockStrict(const FirmwareBlock& block)
{
    return WriteBlockRetried(block);
}

ERunEnd CLoader::WriteFailedAhead(const CFailure& failure)
{
    // The lines of a strict run's failure at that block come first.
    const ERunEnd end = WriteFailed(m_image[static_cast<size_t>(m_channel.FailedTag())], failure);
    LogUnconfirmed();
    return end;
}

void CLoader::LogUnconfirmed()
{
    const auto [nFirst, nLast] = m_channel.UnconfirmedTags();
    if (nFirst < 0 || nLast < nFirst)
        return;
    SUnconfirmedBlocks& unconfirmed = m_result.unconfirmed;
    unconfirmed.nFirstAddress = static_cast<uint32_t>(m_image[static_cast<size_t>(nFirst)].address);
    unconfirmed.nLastAddress = static_cast<uint32_t>(m_image[static_cast<size_t>(nLast)].address);
    unconfirmed.nCount = nLast - nFirst + 1;
    unconfirmed.bLocated = m_channel.FailureLocated();
    // Replies carry no address: after a lost one, each later reply passes
    // for its predecessor's, and only a status that names its command (or
    // the last reply never coming) shows the loss.
    const uint32_t nFirstAddress = unconfirmed.nFirstAddress;
    const uint32_t nLastAddress = unconfirmed.nLastAddress;
    const auto nCount = static_cast<uint64_t>(unconfirmed.nCount);
    if (nCount == 1) {
        LogLine(unconfirmed.bLocated
                    ? text::TrFormat("## 1 block, {:06x}H, sent ahead without a confirmed reply.", nFirstAddress)
                    : text::TrFormat("## 1 block, {:06x}H, sent ahead without a confirmed reply; the device's replies "
                                     "do not say which of them lost its reply.",
                                     nFirstAddress),
                kLogRed);
        return;
    }
    LogLine(unconfirmed.bLocated
                ? text::TrFormatPlural("## {} block, {:06x}H to {:06x}H, sent ahead without a confirmed reply.",
                                       "## {} blocks, {:06x}H to {:06x}H, sent ahead without a confirmed reply.",
                                       nCount, nCount, nFirstAddress, nLastAddress)
                : text::TrFormatPlural("## {} block, {:06x}H to {:06x}H, sent ahead without a confirmed reply; the "
                                       "device's replies do not say which of them lost its reply.",
                                       "## {} blocks, {:06x}H to {:06x}H, sent ahead without a confirmed reply; the "
                                       "device's replies do not say which of them lost its reply.",
                                       nCount, nCount, nFirstAddress, nLastAddress),
            kLogRed);
}

ERunEnd CLoader::WriteStopped()
{
    // Stopped between blocks: the device stays in IAP mode and the port
    // open, so the next run (or the port button) takes over. The operator
    // must know the device is half-written.
    LogLine(text::Tr("## Download stopped before it finished: the device is still in IAP mode."), kLogRed);
    m_view.OnPortButtonState(true);
    return ERunEnd::kCancelled;
}

ERunEnd CLoader::WriteFailed(const FirmwareBlock& block, const CFailure& failure)
{
    NoteEndFault();
    Log(fmt::format("## {}\r\n", failure.strReason), kLogRed);
    LogLine(text::TrFormat("++  Write error:Addr={:06x}H,Offset=0x{:06x},Len={:02x}H",
                           static_cast<uint32_t>(block.address), static_cast<uint32_t>(block.address),
                           static_cast<uint32_t>(block.length)),
            kLogRed);
    m_channel.ClosePort();
    return ERunEnd::kWriteFailed;
}
