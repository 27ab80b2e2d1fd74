// The loopers' stored-loop table against stand-ins for the host's memory and
// console: slot numbers from messages, refused outside the table with the
// loopers' texts, and empty slots refused on recall.
#include "loopslots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each call of error() adds one entry, so comparing the whole vector checks the texts, their order
// and that nothing else was printed.
std::vector<std::string> console;

}  // namespace

extern "C" {
// The memory comes back zeroed, and a request for 0 bytes still yields a block that can be freed.
void *getbytes(size_t nbytes) { return std::calloc(nbytes ? nbytes : 1, 1); }

void freebytes(void *p, size_t) { std::free(p); }

// Formats as the host would but keeps the text instead of printing it; vsnprintf cuts anything
// beyond 255 characters.
void error(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    console.push_back(text);
}
}

using vantorel::loopslots_at;
using vantorel::loopslots_stored;
using vantorel::t_loopslot;

TEST(Loopslots, SlotsFromMessagesAndTheirRefusals)
{
    t_loopslot *table = vantorel::loopslots_new();
    ASSERT_NE(table, nullptr);
    struct Case {
        // The slot number arrives as a float and is truncated, so 3.9 means slot 3. 1e30 is held
        // at the largest int before the range test, hence 2147483647 in its message, and NaN
        // counts as 0.
        float f;
        int slot;  // -1: refused
        const char *text;
    };
    const Case cases[] = {
        {0.0f, 0, nullptr},
        {3.9f, 3, nullptr},
        {1023.0f, 1023, nullptr},
        {1024.0f, -1, "bindex 1024 out of range"},
        {-1.0f, -1, "bindex -1 out of range"},
        {-0.5f, 0, nullptr},  // truncated toward zero
        {1e9f, -1, "bindex 1000000000 out of range"},
        {1e30f, -1, "bindex 2147483647 out of range"},
        {std::numeric_limits<float>::quiet_NaN(), 0, nullptr},
    };
    for (const Case &c : cases) {
        console.clear();
        t_loopslot *slot = loopslots_at(table, c.f);
        if (c.slot < 0) {
            EXPECT_EQ(slot, nullptr) << c.f;
            EXPECT_EQ(console, std::vector<std::string>{c.text}) << c.f;
        } else {
            EXPECT_EQ(slot, table + c.slot) << c.f;
            EXPECT_TRUE(console.empty()) << c.f;
        }
    }
    vantorel::loopslots_free(table);
    // loopslots_free also clears the caller's pointer.
    EXPECT_EQ(table, nullptr);
}

TEST(Loopslots, RecallTakesOnlyStoredSlots)
{
    t_loopslot *table = vantorel::loopslots_new();
    ASSERT_NE(table, nullptr);
    table[5] = {100, 500, 1.5f};
    table[6] = {0, -5, 1.0f};  // a negative length is stored, not empty
    console.clear();
    EXPECT_EQ(loopslots_stored(table, 5), table + 5);
    EXPECT_EQ(loopslots_stored(table, 6), table + 6);
    // Slot 7 was never written, so it is inside the table but empty; -5 is outside it. Both give a
    // null pointer, and only the console text tells them apart.
    EXPECT_EQ(loopslots_stored(table, 7), nullptr);
    EXPECT_EQ(loopslots_stored(table, -5), nullptr);
    EXPECT_EQ(console, (std::vector<std::string>{"no loop stored at position 7!", "bindex -5 out of range"}));
    vantorel::loopslots_free(table);
}
