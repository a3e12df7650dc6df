/*
 * Manages one heap block with a separate capacity and length. New blocks come from reserve, which
 * append and assign call when room is short. A failed allocation leaves block, capacity and length
 * as they were.
 */
#include "CByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

CByteBuffer::~CByteBuffer() {
    free(m_data);
}

// Sets the capacity to exactly size, also downwards; 0 frees the block. Without keep the bytes are
// zeroed but the length is only cut to fit, so the caller sets it afterwards.
bool CByteBuffer::reserve(int32_t size, bool keep) {
    if (size < 0)
        return false;
    if (size == m_capacity) {
        if (!keep && m_data)
            memset(m_data, 0, static_cast<size_t>(m_capacity));
        return true;
    }
    uint8_t* block = nullptr;
    if (size > 0) {
        block = static_cast<uint8_t*>(calloc(static_cast<size_t>(size), 1));
        if (!block)
            return false;
    }
    if (keep && m_data && m_length > 0)
        memcpy(block, m_data, static_cast<size_t>(m_length < size ? m_length : size));
    free(m_data);
    m_data = block;
    m_capacity = size;
    if (m_length > size)
        m_length = size;
    return true;
}

void CByteBuffer::setLength(int32_t n) {
    if (n >= 0 && n <= m_capacity)
        m_length = n;
}

int32_t CByteBuffer::append(const void* bytes, int32_t n) {
    if (n < 0 || (n > 0 && !bytes))
        return 0;
    // Written as a subtraction so that it cannot overflow. The bytes must not come from this
    // buffer, since growing frees the old block before the copy.
    if (m_capacity - m_length < n) {
        // An empty buffer given 100 bytes grows to 0 + 100 + 20480 = 20580.
        const int64_t wanted = static_cast<int64_t>(m_capacity) + n + kGrowthSlack;
        if (wanted > INT32_MAX || !reserve(static_cast<int32_t>(wanted), true))
            return 0;
    }
    if (n > 0)
        memcpy(m_data + m_length, bytes, static_cast<size_t>(n));
    m_length += n;
    return m_length;
}

void CByteBuffer::swap(CByteBuffer& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_length, other.m_length);
}

void CByteBuffer::clear() {
    free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
}

bool CByteBuffer::assign(const CByteBuffer& other) {
    if (this == &other)
        return true;
    // A block that is large enough is reused, so the capacity can stay above the copied length.
    if (m_capacity < other.m_length && !reserve(other.m_length, false))
        return false;
    if (other.m_length > 0)
        memcpy(m_data, other.m_data, static_cast<size_t>(other.m_length));
    m_length = other.m_length;
    return true;
}
