// A stand-in for the host's allocator (getbytes, freebytes) for unit tests of
// the host layer: it counts what is held, checks that each block is freed
// with the size it was taken with, and refuses while `refuse` is set.
// Include it in one file of a test executable.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <map>

namespace host_memory {

inline std::map<void *, size_t> held;  // block -> bytes
inline bool refuse = false;

}  // namespace host_memory

extern "C" {
void *getbytes(size_t nbytes)
{
    if (host_memory::refuse)
        return nullptr;
    void *p = std::calloc(nbytes ? nbytes : 1, 1);
    host_memory::held[p] = nbytes;
    return p;
}

void freebytes(void *p, size_t nbytes)
{
    ASSERT_EQ(host_memory::held.count(p), 1u);
    EXPECT_EQ(host_memory::held[p], nbytes);  // freed with the size it was taken with
    host_memory::held.erase(p);
    std::free(p);
}
}
