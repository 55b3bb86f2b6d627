#pragma once
// The one way a step says why it failed: a result holds either its value or
// the reason, in the operator's words ("No such file or directory", "it is a
// folder"). Callers test it like a pointer and read the reason only when it
// failed, so no out-parameter for the error and no reason scraped out of a
// log line.
//
//     CResult<std::string> bytes = ReadFileBytes(strPath);
//     if (!bytes)
//         return CFailure {strPath + ": " + bytes.Reason()};
//     Use(*bytes);
#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why a step failed.
struct CFailure {
    std::string strReason;
};

template <class T = void>
class [[nodiscard]] CResult {
public:
    CResult(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    CResult(CFailure failure) : m_value(std::in_place_index<1>, std::move(failure)) {}

    bool HasValue() const { return m_value.index() == 0; }
    explicit operator bool() const { return HasValue(); }
    // The value; only when HasValue().
    T& operator*() { return std::get<0>(m_value); }
    const T& operator*() const { return std::get<0>(m_value); }
    T* operator->() { return &std::get<0>(m_value); }
    const T* operator->() const { return &std::get<0>(m_value); }
    // Why it failed; only when !HasValue().
    const std::string& Reason() const { return std::get<1>(m_value).strReason; }
    // The failure, to pass up as a result of another type.
    const CFailure& Failure() const { return std::get<1>(m_value); }

private:
    std::variant<T, CFailure> m_value;
};

// A step that gives nothing but success or its reason. Success holds no
// string at all: the byte-by-byte exchanges return one per byte.
template <>
class [[nodiscard]] CResult<void> {
public:
    CResult() = default;
    CResult(CFailure failure) : m_failure(std::move(failure)) {}

    bool HasValue() const { return !m_failure.has_value(); }
    explicit operator bool() const { return HasValue(); }
    const std::string& Reason() const { return m_failure->strReason; }
    const CFailure& Failure() const { return *m_failure; }

private:
    std::optional<CFailure> m_failure;
};

// For a caller that still hands its reason out through a parameter: whether
// the step succeeded, with the reason put into strReason when it did not.
template <class T>
bool Succeeded(const CResult<T>& result, std::string& strReason)
{
    if (!result)
        strReason = result.Reason();
    return result.HasValue();
}
