#include "inputcopy.h"

namespace vantorel {

namespace {

size_t total(const t_inputcopy &c, int capacity)
{
    return static_cast<size_t>(c.count) * static_cast<size_t>(capacity);
}

}  // namespace

void inputcopy_init(t_inputcopy &c, int count)
{
    c.samples = nullptr;
    c.count = count > 0 ? count : 0;
    c.capacity = 0;
}

bool inputcopy_reserve(t_inputcopy &c, int n)
{
    if (n <= c.capacity)
        return true;
    const long long wanted = static_cast<long long>(c.count) * n;
    if (wanted > inputcopy_max_samples)
        return false;
    t_sample *fresh = alloc_zeroed<t_sample>(total(c, n));
    if (!fresh)
        return false;
    free_block(c.samples, total(c, c.capacity));
    c.samples = fresh;
    c.capacity = n;
    return true;
}

void inputcopy_release(t_inputcopy &c)
{
    free_block(c.samples, total(c, c.capacity));
    c.capacity = 0;
}

}  // namespace vantorel
