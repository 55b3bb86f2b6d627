#pragma once
// Owns one handle of the system (a descriptor, a kernel handle, a registry
// key) and gives it back when dropped. TTraits says what "none" is, which
// values hold something, and how one is given back:
//   static constexpr T kNone; static bool IsValid(T); static bool Close(T);
// Close is true when giving back succeeded (a close may lose a write).
#include <utility>

template <class T, class TTraits>
class CUniqueResource {
public:
    CUniqueResource() = default;
    explicit CUniqueResource(T value) : m_value(value) {}
    ~CUniqueResource() { Reset(); }
    CUniqueResource(CUniqueResource&& other) noexcept : m_value(other.Release()) {}
    CUniqueResource& operator=(CUniqueResource&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    CUniqueResource(const CUniqueResource&) = delete;
    CUniqueResource& operator=(const CUniqueResource&) = delete;

    T Get() const { return m_value; }
    bool IsValid() const { return TTraits::IsValid(m_value); }
    // Gives the handle up to a new owner.
    T Release() { return std::exchange(m_value, TTraits::kNone); }
    // Gives the handle back now; false when that failed (a write may be lost).
    bool Close()
    {
        const T value = Release();
        return !TTraits::IsValid(value) || TTraits::Close(value);
    }
    void Reset(T value = TTraits::kNone)
    {
        Close();
        m_value = value;
    }

private:
    T m_value = TTraits::kNone;
};
