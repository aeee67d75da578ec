// ZeroedBuffer: calloc-backed zero-filled byte buffers.
#include "link/zeroed_buffer.h"
#include <cstdlib>
#include <cstring>
#include <new>

namespace vumo::link {

void ZeroedBuffer::Free::operator()(uint8_t* p) const
{
    std::free(p);
}

void ZeroedBuffer::Reset(std::size_t n)
{
    // The old block is freed and the size zeroed before allocating, so both blocks never coexist,
    // and a failed calloc leaves an empty buffer.
    m_p.reset();
    m_size = 0;
    m_p.reset(static_cast<uint8_t*>(std::calloc(n ? n : 1, 1)));
    if (!m_p) throw std::bad_alloc();
    m_size = n;
}

void ZeroedBuffer::resize(std::size_t n)
{
    if (n <= m_size) return;
    std::unique_ptr<uint8_t, Free> grown(static_cast<uint8_t*>(std::calloc(n, 1)));
    if (!grown) throw std::bad_alloc();
    // A default-constructed buffer holds a null pointer, which memcpy must not receive even for
    // zero bytes.
    if (m_size) std::memcpy(grown.get(), m_p.get(), m_size);
    m_p = std::move(grown);
    m_size = n;
}

} // namespace vumo::link
