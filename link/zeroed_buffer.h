// ZeroedBuffer: the byte buffers of the command objects (send and response buffers of up to
// 16 MiB). Like a vector of zero bytes, but taken from calloc: a large buffer is handed out
// as fresh pages that the system zeroes on first touch, so a link object that exchanges a
// few short frames never writes its whole buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vumo::link {

class ZeroedBuffer {
public:
    ZeroedBuffer() = default;
    // `n` zero bytes (std::bad_alloc when there are none).
    explicit ZeroedBuffer(std::size_t n) { Reset(n); }

    // Drops the contents and takes `n` zero bytes.
    void Reset(std::size_t n);
    // Grows to `n` bytes keeping the contents (new bytes are zero); never shrinks.
    void resize(std::size_t n);

    std::size_t size() const { return m_size; }
    uint8_t* data() { return m_p.get(); }
    const uint8_t* data() const { return m_p.get(); }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + m_size; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + m_size; }
    uint8_t& operator[](std::size_t i) { return m_p.get()[i]; }
    const uint8_t& operator[](std::size_t i) const { return m_p.get()[i]; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_p;
    std::size_t m_size = 0;
};

} // namespace vumo::link
