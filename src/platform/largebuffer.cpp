/*
 * Hands out large buffers straight from mmap, starting on a 2 MB boundary and advised for
 * transparent huge pages, and smaller ones from malloc. LargeBuffer picks one of the two by
 * LargeAllocation and keeps in m_mapped which one it used, so the destructor gives the memory back
 * the same way. The SQLite hooks do the same for every allocation SQLite makes, keeping the size
 * and the mapped length in a 16-byte header just before the pointer they return.
 * useLargePagesForSqlite installs those hooks once per process.
 */
#include "largebuffer.h"

#include "vberror.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <sys/mman.h>
#include <utility>

namespace tw::dao {

namespace {
constexpr int32_t OutOfMemory = 7;
// 2 MB, the size of one huge page.
constexpr std::size_t HugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t n, std::size_t to)
{
    // Rounds up to a multiple of `to`: roundUp(3 MB, 2 MB) gives 4 MB.
    return (n + to - 1) / to * to;
}
} // namespace

void* largeAlloc(std::size_t n, std::size_t& mapped)
{
    // A request of 0 still maps one whole page; the length is always a multiple of 2 MB, so the
    // unmap of the tail below lands on a page boundary.
    const std::size_t length = roundUp(std::max<std::size_t>(n, 1), HugePage);
    // One page more than needed, so that a start on a 2 MB boundary can be cut out of it.
    void* raw = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    // Example: base 4 KB past a 2 MB boundary gives start 2 MB − 4 KB further on. That head is
    // unmapped here and the 4 KB tail after start + length below, so together they return exactly
    // the extra page.
    const std::uintptr_t start = roundUp(base, HugePage);
    if (start > base)
        ::munmap(raw, start - base);
    // With base already aligned the whole extra page is the tail.
    if (const std::size_t tail = HugePage - (start - base); tail > 0)
        ::munmap(reinterpret_cast<void*>(start + length), tail);
    // Only advice: without huge pages the buffer works the same, page by page.
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    // The caller must hand this length back to largeFree; it is the rounded length, not `n`.
    mapped = length;
    return reinterpret_cast<void*>(start);
}

void largeFree(void* p, std::size_t mapped)
{
    if (p)
        ::munmap(p, mapped);
}

LargeBuffer::LargeBuffer(qint64 size) : m_size(size)
{
    if (size < 0)
        throw VbError(err::InvalidCall, QStringLiteral("A value cannot have a negative size."));
    // Sizes of 1 MB and more are mapped and set m_mapped; smaller ones leave it 0 and come from
    // malloc. A size of 0 asks malloc for 1 byte, so data() is not null.
    if (std::size_t(size) >= LargeAllocation)
        m_data = static_cast<char*>(largeAlloc(std::size_t(size), m_mapped));
    else
        m_data = static_cast<char*>(std::malloc(std::max<std::size_t>(std::size_t(size), 1)));
    if (!m_data)
        throw VbError(
            OutOfMemory,
            QStringLiteral("Out of memory: %1 bytes could not be had for a value.").arg(size));
}

// Leaves `other` with no data and m_mapped 0, so its destructor frees nothing.
LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0))
{
}

LargeBuffer::~LargeBuffer()
{
    if (m_mapped)
        largeFree(m_data, m_mapped);
    else
        std::free(m_data);
}

// ---- SQLite's allocations ----------------------------------------------------------------
// Each allocation carries a header of 16 bytes (keeping SQLite's 8-byte alignment): its size,
// and the length mapped for it (0 when it came from malloc).

namespace {

struct Header {
    std::size_t size;
    std::size_t mapped;
};
// 16 bytes keep the pointer after the header 8-byte aligned, whether the block came from malloc or
// from a 2 MB-aligned mapping.
static_assert(sizeof(Header) == 16);

Header* headerOf(void* p)
{
    return static_cast<Header*>(p) - 1;
}

void* sqliteMalloc(int n)
{
    const std::size_t size = std::size_t(std::max(n, 0));
    const std::size_t total = size + sizeof(Header);
    Header* h = nullptr;
    std::size_t mapped = 0;
    // The header counts towards the threshold, so a request of 1 MB − 16 bytes is already mapped.
    if (total >= LargeAllocation)
        h = static_cast<Header*>(largeAlloc(total, mapped));
    else
        h = static_cast<Header*>(std::malloc(total));
    if (!h)
        return nullptr;
    h->size = size;
    h->mapped = mapped;
    return h + 1;
}

void sqliteFree(void* p)
{
    if (!p)
        return;
    Header* h = headerOf(p);
    if (h->mapped)
        largeFree(h, h->mapped);
    else
        std::free(h);
}

int sqliteSize(void* p)
{
    return p ? int(headerOf(p)->size) : 0;
}

void* sqliteRealloc(void* p, int n)
{
    if (!p)
        return sqliteMalloc(n);
    Header* h = headerOf(p);
    const std::size_t size = std::size_t(std::max(n, 0));
    // A malloc block that stays below the threshold is resized by realloc, which carries the
    // header along; only its size is rewritten.
    if (!h->mapped && size + sizeof(Header) < LargeAllocation) {
        auto* r = static_cast<Header*>(std::realloc(h, size + sizeof(Header)));
        if (!r)
            return nullptr;
        r->size = size;
        return r + 1;
    }
    // A mapped block that still fits in its mapping keeps its address and memory, even when it
    // shrinks.
    if (h->mapped && size + sizeof(Header) <= h->mapped) {
        h->size = size;
        return p;
    }
    // Otherwise a new block is made (its kind chosen by the new size) and the smaller of the two
    // sizes is copied. On failure the old block is left as it was.
    void* q = sqliteMalloc(n);
    if (!q)
        return nullptr;
    std::memcpy(q, p, std::min(h->size, size));
    sqliteFree(p);
    return q;
}

int sqliteRoundup(int n)
{
    // Rounds up to a multiple of 8: 13 gives 16, 16 stays 16.
    return (n + 7) & ~7;
}

int sqliteInit(void*)
{
    return SQLITE_OK;
}

void sqliteShutdown(void*) {}

} // namespace

void useLargePagesForSqlite()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so the table outlives this call.
        static const sqlite3_mem_methods methods = {sqliteMalloc,   sqliteFree,    sqliteRealloc,
                                                    sqliteSize,     sqliteRoundup, sqliteInit,
                                                    sqliteShutdown, nullptr};
        // SQLITE_MISUSE when SQLite is in use already: it keeps its own allocator then.
        sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    });
}

} // namespace tw::dao
