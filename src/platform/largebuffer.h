#pragma once

// Large transient buffers: an attachment's bytes on their way into the library, and the row
// SQLite builds of them. Fresh memory costs the system one page fault per 4 KB page touched,
// and on a virtual machine a fault costs tens of microseconds: 50 MB of new memory took longer
// to touch than the whole durable write of it. So these buffers are mapped straight from the
// system in whole 2 MB pages where it offers them (transparent huge pages), which takes 512
// times fewer faults, and given back at once when done.

#include <QByteArray>
#include <cstddef>

namespace tw::dao {

// Buffers from this size on are mapped as below; smaller ones come from malloc.
constexpr std::size_t LargeAllocation = std::size_t(1) << 20;

// `n` bytes (of at least LargeAllocation) mapped in 2 MB pages where the system offers them;
// null when the system refuses. `mapped` is what largeFree needs back.
void* largeAlloc(std::size_t n, std::size_t& mapped);
void largeFree(void* p, std::size_t mapped);

// One large buffer, freed with the object. Raises 7 (out of memory) when it cannot be had.
class LargeBuffer {
public:
    explicit LargeBuffer(qint64 size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    LargeBuffer& operator=(LargeBuffer&&) = delete;

    char* data() { return m_data; }
    qint64 size() const { return m_size; }
    // The bytes without a copy: valid while this buffer lives.
    QByteArray bytes() const { return QByteArray::fromRawData(m_data, m_size); }

private:
    char* m_data = nullptr;
    qint64 m_size = 0;
    std::size_t m_mapped = 0; // 0: from malloc
};

// Makes SQLite take its large allocations (the record of a row holding an attachment) the
// same way. Takes effect only before SQLite is first used in the process; a later call
// changes nothing.
void useLargePagesForSqlite();

} // namespace tw::dao
