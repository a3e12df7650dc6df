#pragma once

#include <cstdint>

// Growable block of bytes. Capacity and length are signed 32-bit as the
// stored formats and callers expect; 0 <= length <= capacity.
class CByteBuffer {
  public:
    // Extra room each growth adds, so that many small appends do not reallocate.
    static constexpr int32_t kGrowthSlack = 20480;

    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;
    virtual ~CByteBuffer();

    bool reserve(int32_t size, bool keep);
    void setLength(int32_t n);
    int32_t append(const void* bytes, int32_t n);
    void clear();
    // Replaces the content by a copy of other's bytes; false when memory runs out.
    bool assign(const CByteBuffer& other);
    // Exchanges bytes, capacity and length with other.
    void swap(CByteBuffer& other);

    uint8_t* data() const { return m_data; }
    int32_t capacity() const { return m_capacity; }
    int32_t length() const { return m_length; }

  private:
    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
};
