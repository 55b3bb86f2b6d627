/*
 * Builds the nlohmann::json object of each --json event from run data, and turns an event into its
 * one output line. The builders only fill fields; JsonLine is the only place here that serialises.
 * ResultEvent adds optional fields only when they are set. WatchResultEvent and SummaryEvent count
 * successes through ResultExitStatus, so their counts agree with the exit statuses.
 */
#include "cli/JsonEvents.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/LogSink.h"

namespace {

// The pass's integer value indexes kNames directly, so a pass added to ERunPass needs its name at
// the same position here.
const char* PhaseName(ERunPass pass)
{
    // In the order of ERunPass.
    static constexpr const char* kNames[] = {"write", "verify", "read"};
    return kNames[static_cast<int>(pass)];
}

const char* LogColourName(int nColour)
{
    switch (nColour) {
    case kLogBlack: return "black";
    case kLogDarkRed: return "dark-red";
    case kLogRed: return "red";
    case kLogBlue: return "blue";
    case kLogGreen: return "green";
    default: return "default";
    }
}

// Under its default strict handling, nlohmann::json's dump throws type_error on a string that is
// not valid UTF-8; that throw is the test.
bool IsUtf8(const std::string& strText)
{
    try {
        (void)nlohmann::json(strText).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

// Widening to long long before multiplying keeps position * 100 from overflowing int. Integer
// division rounds down, so 3 of 7 gives 300 / 7 = 42. A total of zero or less gives 0 instead of
// being divided by.
long long ProgressPercent(int nPosition, int nTotal)
{
    return nTotal > 0 ? static_cast<long long>(nPosition) * 100 / nTotal : 0;
}

std::string JsonLine(const nlohmann::json& event)
{
    // Paths and device texts are not always UTF-8: a bad byte becomes U+FFFD
    // instead of ending the output, and the text's own bytes go beside it in
    // hex ("port_hex"), so that two names that read the same stay apart.
    nlohmann::json whole = event;
    // Only top-level strings are checked. The loop reads event and writes into the copy, so the
    // added _hex keys are never examined themselves. A port holding the single byte 0xFF gets
    // port_hex "ff".
    for (const auto& [strKey, value] : event.items()) {
        if (!value.is_string() || IsUtf8(value.get_ref<const std::string&>()))
            continue;
        std::string strHex;
        for (const char c : value.get_ref<const std::string&>())
            strHex += fmt::format("{:02x}", static_cast<uint8_t>(c));
        whole[strKey + "_hex"] = strHex;
    }
    // Compact output with ensure_ascii off keeps valid non-ASCII text as it is; the replace
    // handler turns each invalid byte into U+FFFD instead of throwing.
    return whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json StartEvent(const std::string& strPort, const std::string& strFile, const nlohmann::json& size)
{
    return {{"event", "start"}, {"port", strPort}, {"file", strFile}, {"size", size}};
}

nlohmann::json LogEvent(const std::string& strPort, const std::string& strText, int nColour)
{
    return {{"event", "log"}, {"port", strPort}, {"text", strText}, {"colour", LogColourName(nColour)}};
}

nlohmann::json ProgressEvent(const std::string& strPort, ERunPass pass, int nPosition, int nTotal)
{
    return {{"event", "progress"},   {"port", strPort}, {"phase", PhaseName(pass)},
            {"position", nPosition}, {"total", nTotal}, {"percent", ProgressPercent(nPosition, nTotal)}};
}

nlohmann::json RetryEvent(const std::string& strPort, uint32_t nAddress, const std::string& strReason)
{
    nlohmann::json event = {{"event", "retry"}, {"port", strPort}, {"address", nullptr}, {"reason", strReason}};
    if (nAddress != kNoBlockAddress)
        event["address"] = nAddress;
    return event;
}

nlohmann::json ResultEvent(const SPortResult& result)
{
    nlohmann::json event = {{"event", "result"},
                            {"port", result.strPort},
                            {"class", ResultClass(result)},
                            {"exit_status", ResultExitStatus(result)},
                            {"bytes", result.nBytes},
                            {"bytes_written", result.nBytesWritten},
                            {"blank_blocks_left_out", result.nBlankBlocksLeftOut},
                            {"skipped_blocks", result.nSkippedBlocks},
                            {"seconds", result.dSeconds},
                            {"retries", result.nRetries},
                            {"device_version", result.strDeviceVersion},
                            {"path", result.strDevicePath}};
    // run_class appears only when bRecordLost is set; run_id, serial_number, window and
    // unconfirmed likewise appear only when they hold something.
    if (result.bRecordLost)
        event["run_class"] = RunClass(result);
    if (!result.strRunId.empty())
        event["run_id"] = result.strRunId;
    if (result.nSerialNumber)
        event["serial_number"] = *result.nSerialNumber;
    if (result.nSettledWindow > 0)
        event["window"] = result.nSettledWindow;
    if (const SUnconfirmedBlocks& blocks = result.unconfirmed; blocks.nCount > 0) {
        // Addresses are zero-padded to six hex digits, so 0x1000 is written as "0x001000".
        event["unconfirmed"] = {{"first", fmt::format("0x{:06x}", blocks.nFirstAddress)},
                                {"last", fmt::format("0x{:06x}", blocks.nLastAddress)},
                                {"blocks", blocks.nCount},
                                {"located", blocks.bLocated}};
    }
    // All three USB fields are written together once vendor or serial is non-empty, so usb_product
    // may be an empty string.
    if (!result.strUsbVendor.empty() || !result.strUsbSerial.empty()) {
        event["usb_vendor"] = result.strUsbVendor;
        event["usb_product"] = result.strUsbProduct;
        event["usb_serial"] = result.strUsbSerial;
    }
    return event;
}

nlohmann::json WatchResultEvent(const SPortResult& result, int nDone, int nSucceeded)
{
    nlohmann::json event = ResultEvent(result);
    event["done"] = nDone;
    event["succeeded"] = nSucceeded;
    // failed is derived as done minus succeeded, so the caller's done must include the successes.
    event["failed"] = nDone - nSucceeded;
    return event;
}

nlohmann::json SummaryEvent(const std::vector<SPortResult>& results)
{
    int nSucceeded = 0;
    for (const SPortResult& result : results)
        nSucceeded += ResultExitStatus(result) == kExitSuccess;
    return {{"event", "summary"},
            {"ports", results.size()},
            {"succeeded", nSucceeded},
            {"failed", results.size() - static_cast<size_t>(nSucceeded)},
            {"exit_status", HighestExitStatus(results)}};
}

nlohmann::json ErrorEvent(const std::string& strMessage, int nExitStatus)
{
    // class is the word of the outcome that the exit status maps to, so the event and the
    // program's exit status name the same outcome.
    return {{"event", "error"},
            {"class", OutcomeInfo(OutcomeOfExitStatus(nExitStatus)).pWord},
            {"exit_status", nExitStatus},
            {"message", strMessage}};
}

nlohmann::json WatchEvent(bool bHotPlugEvents, int nLeftAlone, const std::string& strPortFilter)
{
    return {{"event", "watch"},
            {"hot_plug_events", bHotPlugEvents},
            {"left_alone", nLeftAlone},
            {"port_filter", strPortFilter}};
}
