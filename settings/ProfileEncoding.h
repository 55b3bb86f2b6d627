#pragma once
// The encodings a settings file may be saved in, as the system's own profile
// functions read them: 8-bit (UTF-8 with or without its mark, read as bytes),
// and UTF-16 with its byte-order mark, little- or big-endian (what a text
// editor saves as "Unicode"). The profile layer works on UTF-8 text and writes
// a file back in the encoding it was read in, so an edit never leaves two
// encodings in one file.
#include <string>

enum class EProfileEncoding { kBytes, kUtf16Le, kUtf16Be };

struct SProfileText {
    // UTF-8. A UTF-16 file's mark is kept as the UTF-8 mark (U+FEFF), which
    // the parser skips before the first line as it does in an 8-bit file.
    std::string strText;
    EProfileEncoding eEncoding = EProfileEncoding::kBytes;
    // The odd last byte of a UTF-16 file, kept for the write back.
    std::string strOddByte;
};

// A file's bytes as text; an 8-bit file is taken as it is.
SProfileText DecodeProfile(const std::string& strBytes);
// The text as bytes in the file's own encoding. A UTF-16 file gets back every
// unit it was read with, a lone surrogate too.
std::string EncodeProfile(const SProfileText& text);
