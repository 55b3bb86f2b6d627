// Injected faults: each kind hits one exchange and the device recovers after.
#include <chrono>
#include <thread>

#include "SimFixture.h"

namespace {

// The empty expected replies of the silent and lost cases hold only because nothing arrives within
// this wait, so shortening it could let a late reply pass as silence.
constexpr int kQuietMs = 250;  // long enough to be sure nothing more is coming

// Normal answer to kEnterFrame; every faulty IAP reply in the table is derived from it, either by
// changing only the last IapReply argument (0xAA for refuse, 0x00 for malformed), by inverting its
// last byte, by cutting it or by putting bytes before it.
const Bytes kEnterReply = IapReply(0x02, {0xAC, 0x01, 0x53, 0xFE, 0x00}, 0x55);

// Takes the vector by value so the shared constant passed in stays unchanged; the vector must not
// be empty, as back() on an empty vector is undefined.
Bytes WithLastByteInverted(Bytes vecBytes)
{
    vecBytes.back() ^= 0xFF;
    return vecBytes;
}

// No bound is checked, so nLength must not exceed the size; Prefix(kEnterReply, 4) is what a cut
// after four bytes is expected to leave.
Bytes Prefix(const Bytes& vecBytes, size_t nLength)
{
    return Bytes(vecBytes.begin(), vecBytes.begin() + static_cast<std::ptrdiff_t>(nLength));
}

// Whether the faulted command's own effect is checked; kUnchecked exists because CommandTookEffect
// knows only the enter frame and the one-byte write.
enum class EEffect { kCarriedOut, kNotCarriedOut, kUnchecked };

// One table row: the fault to configure, the request sent twice, what the faulted first exchange
// must return and what the second must return once the fault is used up.
struct CFaultCase {
    // Becomes the gtest parameter name through the instantiation's lambda, so each must be unique
    // and use only letters, digits and underscores.
    const char* m_pName;
    CSimFault m_fault;
    Bytes m_vecRequest;
    // Empty means no byte at all may arrive within kQuietMs.
    Bytes m_vecFaultyReply;
    Bytes m_vecNormalReply;
    EEffect m_eEffect;  // enter: IAP mode; one-byte write: memory at 0
};

class SimFaultKinds : public CSimTest, public ::testing::WithParamInterface<CFaultCase> {
protected:
    // Chooses by the request's first byte: 0xFE is the enter frame, whose effect is IAP mode;
    // anything else is taken as kWrite, whose effect is 0x5A at address 0.
    bool CommandTookEffect() const
    {
        return GetParam().m_vecRequest[0] == 0xFE ? m_pSim->InIapMode() : m_pSim->ReadMemory(0, 1) == Bytes {0x5A};
    }
};

// Write plus ReadUntilQuiet collects the faulty reply whatever its length, none included; the
// repeated request then shows the fault hit only one exchange and left nothing behind to spill
// into the next.
TEST_P(SimFaultKinds, HitsOneExchangeThenTheDeviceAnswersNormally)
{
    const CFaultCase& c = GetParam();
    CSimConfig config;
    // A fault given without an occurrence hits the first command carrying its code.
    config.m_vecFaults = {c.m_fault};
    StartWith(config);

    ASSERT_TRUE(m_host.Write(c.m_vecRequest));
    EXPECT_EQ(m_host.ReadUntilQuiet(kQuietMs), c.m_vecFaultyReply);
    if (c.m_eEffect != EEffect::kUnchecked) {
        EXPECT_EQ(CommandTookEffect(), c.m_eEffect == EEffect::kCarriedOut);
    }
    // A cut, garbage-prefixed or silent first reply must leave no stray bytes here, or this
    // comparison fails.
    EXPECT_EQ(m_host.Exchange(c.m_vecRequest, c.m_vecNormalReply.size() + 1, kQuietMs), c.m_vecNormalReply);
    // Both requests are counted, even when the first got no reply or was lost.
    EXPECT_EQ(m_pSim->CommandCount(), 2);
}

// The one-byte write of 0x5A that CommandTookEffect checks; its normal reply is {0xC3, 0x0D}.
const Bytes kWrite = {0xC3, 0x5A, 0x1D};
// Its normal reply carries four 0xFF data bytes, the value of memory that was never written.
const Bytes kRead = {0xCA, 0x04, 0xCE};

// Refuse and malformed keep the reply's shape but change its status (IAP) or first byte (flash),
// and the command does not take effect; bad CRC, silent, cut and garbage spoil only the reply, so
// the command still takes effect; lost gives neither reply nor effect. The argument sets the size:
// garbage=3 puts three 0xA5 bytes before the full reply, and cut=1 leaves {0xC3} of {0xC3, 0x0D}.
INSTANTIATE_TEST_SUITE_P(
    Table, SimFaultKinds,
    ::testing::Values(
        CFaultCase {"IapRefuse",
                    {0x02, EFaultKind::kRefuse},
                    kEnterFrame,
                    IapReply(0x02, {0xAC, 0x01, 0x53, 0xFE, 0x00}, 0xAA),
                    kEnterReply,
                    EEffect::kNotCarriedOut},
        CFaultCase {"IapMalformed",
                    {0x02, EFaultKind::kMalformed},
                    kEnterFrame,
                    IapReply(0x02, {0xAC, 0x01, 0x53, 0xFE, 0x00}, 0x00),
                    kEnterReply,
                    EEffect::kNotCarriedOut},
        CFaultCase {"IapBadCrc",
                    {0x02, EFaultKind::kBadCrc},
                    kEnterFrame,
                    WithLastByteInverted(kEnterReply),
                    kEnterReply,
                    EEffect::kCarriedOut},
        CFaultCase {"IapSilent", {0x02, EFaultKind::kSilent}, kEnterFrame, {}, kEnterReply, EEffect::kCarriedOut},
        CFaultCase {"IapCut",
                    {0x02, EFaultKind::kCut, 4},
                    kEnterFrame,
                    Prefix(kEnterReply, 4),
                    kEnterReply,
                    EEffect::kCarriedOut},
        CFaultCase {"IapGarbage",
                    {0x02, EFaultKind::kGarbage, 3},
                    kEnterFrame,
                    Concat({{0xA5, 0xA5, 0xA5}, kEnterReply}),
                    kEnterReply,
                    EEffect::kCarriedOut},
        CFaultCase {
            "FlashRefuse", {0xC3, EFaultKind::kRefuse}, kWrite, {0x00, 0x0D}, {0xC3, 0x0D}, EEffect::kNotCarriedOut},
        CFaultCase {"FlashMalformed",
                    {0xC3, EFaultKind::kMalformed},
                    kWrite,
                    {0x7F, 0x0D},
                    {0xC3, 0x0D},
                    EEffect::kNotCarriedOut},
        CFaultCase {"FlashSilent", {0xC3, EFaultKind::kSilent}, kWrite, {}, {0xC3, 0x0D}, EEffect::kCarriedOut},
        CFaultCase {"FlashLost", {0xC3, EFaultKind::kLost}, kWrite, {}, {0xC3, 0x0D}, EEffect::kNotCarriedOut},
        CFaultCase {"FlashCut", {0xC3, EFaultKind::kCut, 1}, kWrite, {0xC3}, {0xC3, 0x0D}, EEffect::kCarriedOut},
        CFaultCase {"FlashGarbage",
                    {0xC3, EFaultKind::kGarbage, 2},
                    kWrite,
                    {0xA5, 0xA5, 0xC3, 0x0D},
                    {0xC3, 0x0D},
                    EEffect::kCarriedOut},
        CFaultCase {"ReadCut",
                    {0xCA, EFaultKind::kCut, 3},
                    kRead,
                    {0xCA, 0xFF, 0xFF},
                    {0xCA, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D},
                    EEffect::kUnchecked},
        CFaultCase {"ReadRefuse",
                    {0xCA, EFaultKind::kRefuse},
                    kRead,
                    {0x00, 0x0D},
                    {0xCA, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D},
                    EEffect::kUnchecked}),
    [](const auto& info) { return std::string(info.param.m_pName); });

// The fourth field is the occurrence: with 3, four 0xC2 frames leave the count untouched, the
// first two 0xC3 writes answer normally, the third is refused with {0x00, 0x0D}, and the fourth
// answers normally again.
TEST_F(CSimTest, FaultHitsTheKthOccurrenceOfItsCodeOnly)
{
    CSimConfig config;
    config.m_vecFaults = {{0xC3, EFaultKind::kRefuse, 0, 3}};
    StartWith(config);
    const Bytes vecOther = FlashFrame(0xC2, {1, 2});
    // Other codes do not count towards the occurrence.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m_host.Exchange(vecOther, 2), (Bytes {0xC2, 0x0D}));
    const Bytes vecWrite = FlashFrame(0xC3, {0x10});
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0xC3, 0x0D}));
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0xC3, 0x0D}));
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0x00, 0x0D}));
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0xC3, 0x0D}));
}

// The first write uses up the fault; Configure with the same list arms it again, so the next write
// is refused once more. The same call applies the new version, which the 0xE3 reply carries at
// index 2.
TEST_F(CSimTest, ConfigureRestartsTheFaultCounters)
{
    CSimConfig config;
    config.m_vecFaults = {{0xC3, EFaultKind::kRefuse}};
    StartWith(config);
    const Bytes vecWrite = FlashFrame(0xC3, {0x10});
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0x00, 0x0D}));
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0xC3, 0x0D}));
    config.m_fwVersion = {9, 8, 7};
    m_pSim->Configure(config);
    EXPECT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0x00, 0x0D}));
    EXPECT_EQ(m_host.Exchange(IapFrame(0xE3, {0, 0, 0, 0, 0, 0}), 10).at(2), 9);
    EXPECT_EQ(m_pSim->Config().m_fwVersion.m_n1, 9);
}

// A status override: replies to m_nCode carry m_nStatus instead of their usual status byte.
struct CStatusCase {
    const char* m_pName;
    uint8_t m_nCode;
    uint8_t m_nStatus;
    Bytes m_vecRequest;
    Bytes m_vecReply;
    bool m_bStored;  // one-byte or two-byte writes: whether memory at 0 changed
};

class SimStatusOverride : public CSimTest, public ::testing::WithParamInterface<CStatusCase> {};

// Two exchanges show that, unlike a fault, an override is not used up after one reply.
TEST_P(SimStatusOverride, EveryReplyToTheCodeCarriesTheStatus)
{
    const CStatusCase& c = GetParam();
    CSimConfig config;
    config.m_mapStatus[c.m_nCode] = c.m_nStatus;
    StartWith(config);
    m_pSim->WriteMemory(0, {0x01, 0x02, 0x01, 0x02});  // both reads see the same bytes
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(m_host.Exchange(c.m_vecRequest, c.m_vecReply.size() + 1, kQuietMs), c.m_vecReply) << i;
    // Only two-byte write rows check memory; the other rows' m_bStored is not used.
    if (c.m_vecRequest[0] == 0xC2) {
        EXPECT_EQ(m_pSim->ReadMemory(0, 1) == Bytes {0x77}, c.m_bStored);
    }
}

// With 0xB0 the two-byte write leaves memory unchanged and with 0xC7 it stores; a read with 0xC5
// still returns its two data bytes {0x01, 0x02}, while one with 0x3C returns only the status and
// 0x0D.
INSTANTIATE_TEST_SUITE_P(
    Table, SimStatusOverride,
    ::testing::Values(
        CStatusCase {"QueryOddStatus", 0xE3, 0x12, IapFrame(0xE3, {0, 0, 0, 0, 'S', 'L'}),
                     IapReply(0xE3, {1, 0, 0, 0, 'S'}, 0x12), false},
        CStatusCase {"WriteRefusedStatus", 0xC2, 0xB0, FlashFrame(0xC2, {0x77, 0x77}), {0xB0, 0x0D}, false},
        CStatusCase {"WriteOtherAcceptedStatus", 0xC2, 0xC7, FlashFrame(0xC2, {0x77, 0x77}), {0xC7, 0x0D}, true},
        CStatusCase {"ReadRefusedStatus", 0xCA, 0x3C, FlashFrame(0xCA, {2}), {0x3C, 0x0D}, false},
        CStatusCase {
            "ReadAcceptedStatusKeepsData", 0xCA, 0xC5, FlashFrame(0xCA, {2}), {0xC5, 0x01, 0x02, 0x0D}, false}),
    [](const auto& info) { return std::string(info.param.m_pName); });

// The status sits at index 7 of the ten-byte enter reply; an override of 0xAA, the same value the
// IapRefuse row expects, keeps the device out of IAP mode.
TEST_F(CSimTest, EnterWithOverriddenStatusDoesNotEnter)
{
    CSimConfig config;
    config.m_mapStatus[0x02] = 0xAA;
    StartWith(config);
    EXPECT_EQ(m_host.Exchange(kEnterFrame, 10).at(7), 0xAA);
    EXPECT_FALSE(m_pSim->InIapMode());
}

// {0x00, 0x20, 0x00} sets the address 0x2000 and {0x00, 0x20, 0x02} sets 0x2002, the high byte
// first.
TEST_F(CSimTest, RefusedWriteAddressStoresNothing)
{
    CSimConfig config;
    config.m_vecRefusedWrites = {0x2001};
    StartWith(config);
    const Bytes vecRefused {0x00, 0x0D};
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC1, {0x00, 0x20, 0x00}), 2), (Bytes {0xC1, 0x0D}));
    // The two-byte write touches 0x2001 with its second byte.
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC2, {0x11, 0x22}), 3, kQuietMs), vecRefused);
    // The address did not move: this lands at 0x2000, the next one hits 0x2001.
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC3, {0x33}), 2), (Bytes {0xC3, 0x0D}));
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC3, {0x44}), 3, kQuietMs), vecRefused);
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC1, {0x00, 0x20, 0x02}), 2), (Bytes {0xC1, 0x0D}));
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC2, {0x55, 0x66}), 2), (Bytes {0xC2, 0x0D}));
    // Traced: 0x33 at 0x2000 from the one-byte write, 0xFF at 0x2001 because the refused writes
    // stored neither 0x22 nor 0x44, and 0x55 0x66 at 0x2002 once the address was set past the
    // refused byte.
    EXPECT_EQ(m_pSim->ReadMemory(0x2000, 4), (Bytes {0x33, 0xFF, 0x55, 0x66}));
}

// The first entry inverts the byte it reads back and the second replaces it with 0x42. Frames sent
// together are answered in order, and the two-byte then one-byte write fill 0x10 to 0x12, so the
// read gives 0xF0 (0x0F inverted), 0x42 instead of 0x20, and 0x30 unchanged.
TEST_F(CSimTest, CorruptBytesReadBackWrongButAreStoredRight)
{
    CSimConfig config;
    config.m_vecCorrupt = {{0x10, true, 0}, {0x11, false, 0x42}};
    StartWith(config);
    const Bytes vecSetAddress = FlashFrame(0xC1, {0x00, 0x00, 0x10});
    EXPECT_EQ(m_host.Exchange(Concat({vecSetAddress, FlashFrame(0xC2, {0x0F, 0x20}), FlashFrame(0xC3, {0x30})}), 6),
              (Bytes {0xC1, 0x0D, 0xC2, 0x0D, 0xC3, 0x0D}));
    EXPECT_EQ(m_host.Exchange(Concat({vecSetAddress, FlashFrame(0xCA, {3})}), 7),
              (Bytes {0xC1, 0x0D, 0xCA, 0xF0, 0x42, 0x30, 0x0D}));
    EXPECT_EQ(m_pSim->ReadMemory(0x10, 3), (Bytes {0x0F, 0x20, 0x30}));
}

// After three commands every request gets no answer and has no effect, yet all five are counted.
// Each one-byte write moves the address on by one, so only 0 to 2 hold 0x66 and 3 stays 0xFF.
TEST_F(CSimTest, SilentAfterNCommandsHangsTheDevice)
{
    CSimConfig config;
    config.m_nSilentAfter = 3;
    StartWith(config);
    const Bytes vecWrite = FlashFrame(0xC3, {0x66});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_host.Exchange(vecWrite, 2), (Bytes {0xC3, 0x0D})) << i;
    EXPECT_TRUE(m_host.Exchange(vecWrite, 2, kQuietMs).empty());
    EXPECT_TRUE(m_host.Exchange(kEnterFrame, 10, kQuietMs).empty());
    EXPECT_EQ(m_pSim->CommandCount(), 5);
    EXPECT_FALSE(m_pSim->InIapMode());
    EXPECT_EQ(m_pSim->ReadMemory(0, 4), (Bytes {0x66, 0x66, 0x66, 0xFF}));
}

TEST_F(CSimTest, VanishFaultClosesTheLineInsteadOfAnswering)
{
    CSimConfig config;
    config.m_vecFaults = {{0xC1, EFaultKind::kVanish}};
    StartWith(config);
    // Shows the line works before the fault; 0xC3 is not the fault's code.
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC3, {1}), 2), (Bytes {0xC3, 0x0D}));
    ASSERT_TRUE(m_host.Write(FlashFrame(0xC1, {0, 0, 0})));
    // Waits up to 2000 ms for the hang-up; the vanishing command is still counted.
    EXPECT_TRUE(m_host.SeesHangUp(2000));
    EXPECT_TRUE(m_pSim->Vanished());
    EXPECT_EQ(m_pSim->CommandCount(), 2);
    uint8_t nByte = 0x01;
    EXPECT_LT(::write(m_host.Fd(), &nByte, 1), 0);  // the far end is gone
}

TEST_F(CSimTest, VanishNowAndStartAgainOnAFreshLine)
{
    StartWith(CSimConfig());
    ASSERT_EQ(m_host.Exchange(kEnterFrame, 10).size(), 10u);
    m_pSim->Vanish();
    EXPECT_TRUE(m_pSim->Vanished());
    EXPECT_TRUE(m_host.SeesHangUp(2000));
    m_host.Close();
    // Like a device plugged in again: memory and mode survive, the line is new.
    m_pSim->Stop();
    std::string strError;
    // Start opens a new line, whose slave path the host reopens through SlavePath.
    ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
    EXPECT_FALSE(m_pSim->Vanished());
    ASSERT_TRUE(m_host.Open(m_pSim->SlavePath()));
    EXPECT_EQ(m_host.Exchange(FlashFrame(0xC3, {2}), 2), (Bytes {0xC3, 0x0D}));
    // IAP mode, entered before the vanish, survived the restart.
    EXPECT_TRUE(m_pSim->InIapMode());
}

}  // namespace
