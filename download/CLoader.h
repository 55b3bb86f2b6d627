#pragma once
// The engine of a run: it takes a run request whole, runs it on a worker
// thread of its own, and gives back its result. Between runs it lends its
// port to the terminal. No widgets and no platform calls live here;
// everything the operator sees goes through the view.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "download/LoaderView.h"
#include "download/RunRequest.h"
#include "protocol/CDeviceChannel.h"
#include "serial/ComPortMap.h"
#include "terminal/TerminalSession.h"
#include "text/Catalog.h"

// Blocks that follow each other in memory, read by one command: nLength
// bytes from nAddress, the image's blocks nFirst onwards, nCount of them.
struct SReadSpan {
    uint32_t nAddress = 0;
    int nLength = 0;
    size_t nFirst = 0;
    size_t nCount = 0;
};

// The image's blocks in spans of up to kMaxReadBlock bytes, in order.
std::vector<SReadSpan> ReadSpansOf(const FirmwareImage& image);

// Outcome of the verify pass.
enum class EVerifyResult { kVerified, kMismatch, kReadError, kCancelled };

// AUTOCHECK tries the ports of one search in the order found, up to this
// many; a later one must be chosen by name.
constexpr int kDetectedPortSlots = 6;
using CDetectedPorts = std::array<int, kDetectedPortSlots>;  // COM numbers, -1 for an empty slot

// The port search as the log shows it ("-- Find serial port:", a line per
// port, a warning past the slots): the numbers of the first ports found.
// The search claims numbers in comPorts as any search does.
CDetectedPorts LogPortSearch(CComPortMap& comPorts, CLogSink& log);

class CLoader {
public:
    explicit CLoader(CLoaderView& view);
    ~CLoader();  // stops a run in progress, waits for it and releases the port
    CLoader(const CLoader&) = delete;
    CLoader& operator=(const CLoader&) = delete;

    // Starts a run of the request when idle; false (and nothing started)
    // while a run is in progress or a stopped one is still finishing.
    bool Start(const SRunRequest& request);
    // Asks the run to stop before its next block.
    void RequestStop();
    // Waits until the worker of the latest run has finished.
    void WaitForRun();
    bool IsIdle() const { return m_bIdle.load(); }
    // Whether a run is going and has not been asked to stop.
    bool IsRunning() const { return m_bRunning.load() != 0; }
    // What the latest run gave; read once it has ended (after WaitForRun).
    const SRunResult& Result() const { return m_result; }

    // The COM-number map an AUTOCHECK run's search claims numbers in; the
    // settings file and the views fill and show it.
    CComPortMap& ComPorts() { return m_comPorts; }

    // The terminal, between runs: a port opened for it stays open until
    // closed or until a run takes the channel. Each does nothing while a run
    // is in progress, which owns the channel.
    CResult<> OpenTerminalPort(const SResolvedPort& port, int nBaudRate);
    // Closes the port the terminal, or a stopped run, left open; false when
    // none was open (or a run holds it). strOwed gets the line end the
    // received text still owes the log.
    bool CloseTerminalPort(std::string* pOwed = nullptr);
    bool IsPortOpen() const { return m_channel.m_bOpen != 0; }
    // Sends the text once, as code page 936 characters (nSendMode 0) or as
    // hexadecimal byte pairs (1).
    void ManualSend(const std::string& strSend, int nSendMode);
    // Appends what has arrived to the log in black; never waits for more.
    void PollReceive();

    // The steps of a run, on the worker thread; public so that tests can
    // drive one step against a device on the request set by SetRequest.
    void SetRequest(const SRunRequest& request) { m_request = request; }
    ERunEnd Run();
    int ConnectDevice();
    int DisconnectDevice();
    bool OpenDownloadPort();
    EVerifyResult VerifyImage();
    // For tests; views use the operations above and never the channel.
    CDeviceChannel& Channel() { return m_channel; }

private:
    void RunWorker();
    ERunEnd DownloadFile();
    // Connects, reads the ranges, leaves IAP mode, then writes the file.
    ERunEnd ReadDevice();
    // Connects, runs the verify pass over the file's image, leaves IAP mode.
    ERunEnd VerifyDevice();
    // An IAP exchange; a device that refuses it, or answers it malformed,
    // gets the box the operator knows for that.
    int Iap(uint8_t nCode, uint8_t* pFrame);
    void CloseLeftOpenPort();
    // Runs the request's reset steps on the port just opened; false when the
    // run was asked to stop during one of its waits.
    bool ResetDevice();
    // Waits nMilliseconds, or less when the run is asked to stop; false then.
    bool WaitUnlessStopped(int nMilliseconds);
    // How a connection that failed ends the run: asked to stop, it is cancelled.
    ERunEnd ConnectionEnd() const;
    // ConnectDevice, noting the quickest exchange and the bit rate it ran at.
    bool ConnectForRun();
    // Logs the file's load and connects the device, as a download and a
    // verify-only run both begin; ERunEnd::kSuccess with the image in m_image
    // and the device in IAP mode.
    ERunEnd ConnectWithFile();
    // Leaves IAP mode after a verify pass and says what the verdict means
    // for the run: a download's, or a verify-only run's.
    ERunEnd EndAfterVerify(EVerifyResult verdict);
    // Reads every range into the result, one progress step per block.
    ERunEnd ReadEachRange();
    // Reads every block of the image first and keeps in m_image only those
    // the device does not hold yet; ERunEnd::kSuccess when all were read.
    ERunEnd KeepChangedBlocks();
    // Reads the spans, strictly or sent ahead as the channel's window says,
    // handing each on in order; a failed read is logged and ends the pass,
    // as a stop request does.
    EVerifyResult ReadSpans(const std::vector<SReadSpan>& spans, const CBlockDone& onRead);
    // The write loop; ERunEnd::kSuccess when every block was written.
    ERunEnd WriteImage();
    ERunEnd WriteImageAhead();
    // The write whose window finds itself: at each wrong reply the line is
    // made quiet and the window halved, and the write goes on from the first
    // block whose reply was not confirmed; after a reply that went missing
    // somewhere, the blocks sent since the last confirmed one are read back
    // and only those that differ are written again. At window 1 a failure
    // ends the run as a strict one does. A fixed window with retries goes
    // the same way without halving, each recovery counted as a retry.
    ERunEnd WriteImageAuto();
    // Posts the blocks from nFrom on at the channel's window and reads every
    // reply; bStopped when a stop was asked for and what was sent answered.
    CResult<> PostBlocksFrom(size_t nFrom, bool& bStopped);
    // Reads the blocks nFirst to nLast back strictly and writes again those
    // that differ; ERunEnd::kSuccess when all hold their bytes.
    ERunEnd RewriteChanged(int nFirst, int nLast);
    // A block confirmed written: counted and shown once, however often it
    // was sent.
    void BlockConfirmed(size_t nBlock);
    // One block written by the strict exchange, as every strict write of a
    // run goes.
    CResult<> WriteBlockStrict(const FirmwareBlock& block);
    ERunEnd WriteFailed(const FirmwareBlock& block, const CFailure& failure);
    // A windowed write's failure: the lines of a strict one at the block it
    // failed at, then the blocks whose replies it could not confirm.
    ERunEnd WriteFailedAhead(const CFailure& failure);
    void LogUnconfirmed();
    ERunEnd WriteStopped();
    // Retries (BlockRetry.cpp). An exchange that meets a passing fault (no
    // reply, a wrong reply) is sent again whole after the line is quiet, up
    // to the request's nRetries times; a refusal ends it unless bRefusalPasses
    // (a read may be asked again; a write the device refused never is).
    // nAddress names the block in the retry's line; kNoBlockAddress for an
    // IAP command.
    CResult<> Retried(uint32_t nAddress, bool bRefusalPasses, const std::function<CResult<>()>& exchange);
    CResult<> WriteBlockRetried(const FirmwareBlock& block);
    CResult<> ReadBlockRetried(uint32_t nAddress, int nLength, uint8_t* pBuffer);
    // An IAP exchange, retried as blocks are.
    CResult<> IapExchange(uint8_t nCode, uint8_t* pFrame);
    // Notes whether the exchange that ends the run failed on a passing fault.
    void NoteEndFault();
    EVerifyResult VerifyAhead(int& nMismatches);
    // A download's verify pass compares every byte it wrote; a verify, the
    // bytes the file gives.
    void CompareBlock(const FirmwareBlock& block, const uint8_t* pRead, int& nMismatches);
    EVerifyResult ReadFailed(const FirmwareBlock& block);
    void LogReadError(uint32_t nAddress, int nLength);
    void Log(const std::string& strText, int nColour) { m_view.AppendLog(strText, nColour); }
    // A whole line of the log: a text from the catalog, then the line end.
    void LogLine(std::string_view text, int nColour) { Log(std::string(text) + "\r\n", nColour); }

    CLoaderView& m_view;
    // The request of the latest run, and what it gave: the worker's alone
    // while the run lasts.
    SRunRequest m_request;
    SRunResult m_result;
    FirmwareImage m_image;
    // The blocks of the image written so far, in order, that were confirmed.
    size_t m_nConfirmedBlocks = 0;
    CComPortMap m_comPorts;
    CDeviceChannel m_channel;
    // What the log shows of received bytes: the text raw, as it came. Its
    // state belongs to one opening of the port.
    CTerminalSession m_terminal {CTerminalOptions {}};
    std::atomic<int> m_bRunning {0};
    std::atomic<int> m_bIdle {1};
    std::mutex m_workerMutex;
    std::thread m_worker;
};
