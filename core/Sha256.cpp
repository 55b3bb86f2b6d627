/*
 * Computes a SHA-256 digest as a stream: Update gathers bytes into a block buffer and hands each
 * full block to Block, which folds it into the eight words of m_state. Finish pads the message
 * through Update itself, appends the bit count so that a last block is compressed, and reads the
 * state out big-endian. Sha256Hex runs one whole string through a fresh hasher and spells the
 * digest in lowercase hex. A hasher takes any number of Update calls and then a single Finish,
 * because the padding changes the state.
 */
#include "core/Sha256.h"

#include <cstring>

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// nBits is between 2 and 25 at every call here, so the shift by 32 - nBits never reaches 32, which
// would be undefined.
uint32_t Rotr(uint32_t n, int nBits)
{
    return (n >> nBits) | (n << (32 - nBits));
}

}  // namespace

CSha256::CSha256()
    : m_state {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{}

// The 16 big-endian words of the block are stretched to 64, then 64 rounds mix them into a copy of
// the state, which is added back word by word.
void CSha256::Block(const uint8_t* pBlock)
{
    std::array<uint32_t, 64> w {};
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(pBlock[4 * i]) << 24 | uint32_t(pBlock[4 * i + 1]) << 16 | uint32_t(pBlock[4 * i + 2]) << 8 |
               uint32_t(pBlock[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<uint32_t, 8> v = m_state;
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
        const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const uint32_t t1 = v[7] + s1 + ch + kRound[i] + w[i];
        const uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
        const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const uint32_t t2 = s0 + maj;
        // Each working word moves one place down; only the first (t1 + t2) and the fifth (old
        // fourth + t1) are new. All sums wrap modulo 2^32.
        v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i)
        m_state[i] += v[i];
}

void CSha256::Update(const void* pData, size_t nSize)
{
    const auto* p = static_cast<const uint8_t*>(pData);
    // Counted before buffering, so Finish knows the whole length, bytes still waiting included.
    m_nTotalBytes += nSize;
    while (nSize > 0) {
        const size_t nTake = std::min(nSize, m_buffer.size() - m_nBuffered);
        std::memcpy(m_buffer.data() + m_nBuffered, p, nTake);
        m_nBuffered += nTake;
        p += nTake;
        nSize -= nTake;
        // A full buffer is compressed and emptied at once, so m_nBuffered stays below the buffer
        // size between calls.
        if (m_nBuffered == m_buffer.size()) {
            Block(m_buffer.data());
            m_nBuffered = 0;
        }
    }
}

std::array<uint8_t, 32> CSha256::Finish()
{
    // Taken before padding, since the padding's own Update calls also add to m_nTotalBytes: "abc"
    // gives 24.
    const uint64_t nBits = m_nTotalBytes * 8;
    const uint8_t nOne = 0x80;
    Update(&nOne, 1);
    const uint8_t nZero = 0;
    // When the 0x80 leaves more than 56 bytes buffered, the zeros run across a block boundary. For
    // example, 60 buffered bytes plus 0x80 make 61, three zeros complete that block, and 56 more
    // follow in the next.
    while (m_nBuffered != 56)
        Update(&nZero, 1);
    std::array<uint8_t, 8> length {};
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(nBits >> (56 - 8 * i));
    // These 8 bytes complete the last block, so Block has run on it before the state is read.
    Update(length.data(), length.size());
    std::array<uint8_t, 32> digest {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = uint8_t(m_state[i] >> (24 - 8 * j));
    return digest;
}

std::string Sha256Hex(const std::string& strData)
{
    CSha256 sha;
    sha.Update(strData.data(), strData.size());
    // Each byte gives two digits, high nibble first: 0x3A gives "3a".
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    for (const uint8_t n : sha.Finish()) {
        strHex += kDigits[n >> 4];
        strHex += kDigits[n & 0xF];
    }
    return strHex;
}
