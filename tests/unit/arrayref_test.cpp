// The host array reference against a small stand-in for the host's array
// lookup, so that every path (missing, wrong template, resized, deleted) is
// reached exactly; the real host is exercised through player~'s host tests.
#include "arrayref.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The code under test sees this only as an opaque pointer. pd_findbyclass hands out its address
// cast to t_pd, and the garray functions cast it back, so the pointer must come from the map
// below.
struct FakeArray {
    std::vector<t_word> words;
    bool floats = true;
    // Counts garray_usedindsp calls, so a test can tell one marking from several.
    int used = 0;
};

// Keyed by symbol address, not by text, so a lookup succeeds only with the pointer that sym
// returns for the name.
std::map<t_symbol *, FakeArray *> arrays;
std::vector<std::string> console;
const void *last_owner = nullptr;

t_symbol *sym(const char *name)
{
    // Equal names must give the same t_symbol address, as in the host. Nodes of a std::map stay in
    // place when others are added, so both the returned address and the s_name pointer into the
    // key remain valid.
    static std::map<std::string, t_symbol> table;
    auto it = table.try_emplace(name).first;
    it->second.s_name = it->first.c_str();
    return &it->second;
}

}  // namespace

extern "C" {
t_class *garray_class = reinterpret_cast<t_class *>(&arrays);

t_pd *pd_findbyclass(t_symbol *s, const t_class *c)
{
    if (c != garray_class)
        return nullptr;
    auto it = arrays.find(s);
    return it == arrays.end() ? nullptr : reinterpret_cast<t_pd *>(it->second);
}

int garray_getfloatwords(t_garray *x, int *size, t_word **vec)
{
    FakeArray *a = reinterpret_cast<FakeArray *>(x);
    // An array with the wrong template returns 0 before size and vec are written.
    if (!a->floats)
        return 0;
    *size = static_cast<int>(a->words.size());
    *vec = a->words.data();
    return 1;
}

void garray_usedindsp(t_garray *x) { reinterpret_cast<FakeArray *>(x)->used++; }

void pd_error(const void *owner, const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The formatted text is stored, not the format, so the tests compare what a user would read.
    console.push_back(buf);
    last_owner = owner;
}
}

namespace {

using vantorel::t_arrayref;

// The two families of texts: the class name as an argument, or written into the text.
constexpr vantorel::arrayref_texts family_a{"tabsmith~", "%s: %s: no such array", "%s: bad array for %s"};
constexpr vantorel::arrayref_texts family_a2{"convolver~", "%s: %s: no such array", "%s: bad template for %s"};
// With nullptr as class name the array's name is the one argument left, hence a single %s in each
// text.
constexpr vantorel::arrayref_texts family_b{nullptr, "player~: %s: no such array", "%s: bad template for player~"};
constexpr vantorel::arrayref_texts family_b2{nullptr, "clamorix~: %s: no such array", "%s: bad array for clamorix~"};

struct ArrayRef : ::testing::Test {
    FakeArray snd;
    int owner = 0;
    t_arrayref ref{};
    void SetUp() override
    {
        // The map and the console outlive a test, and the old entry points into the previous
        // fixture object, so both are emptied before the new snd is registered.
        arrays.clear();
        console.clear();
        snd.words.resize(10);
        arrays[sym("snd")] = &snd;
        vantorel::arrayref_init(ref, sym("snd"));
    }
};

TEST_F(ArrayRef, StartsEmpty)
{
    // An array called snd with 10 frames is already registered, yet only the name is set: init
    // does no lookup.
    EXPECT_EQ(ref.name, sym("snd"));
    EXPECT_EQ(ref.samples, nullptr);
    EXPECT_EQ(ref.frames, 0);
    EXPECT_EQ(ref.channels, 1);
    EXPECT_EQ(ref.valid, 0);
    EXPECT_EQ(ref.handle, nullptr);
}

TEST_F(ArrayRef, AttachFillsTheRecordAndMarksTheArrayUsed)
{
    EXPECT_EQ(vantorel::arrayref_attach(&owner, ref, sym("snd"), family_b), 1);
    EXPECT_EQ(ref.samples, snd.words.data());
    EXPECT_EQ(ref.frames, 10);
    EXPECT_EQ(ref.channels, 1);
    EXPECT_EQ(ref.valid, 1);
    EXPECT_EQ(ref.handle, reinterpret_cast<t_garray *>(&snd));
    EXPECT_EQ(snd.used, 1);
    EXPECT_TRUE(console.empty());
}

TEST_F(ArrayRef, FailuresClearTheRecordAndReportInTheOwnersTexts)
{
    struct Case {
        const vantorel::arrayref_texts &texts;
        const char *name;
        bool floats;
        // The exact line expected on the console.
        const char *text;  // nullptr: no report
    };
    const Case cases[] = {
        {family_b, "nosuch", true, "player~: nosuch: no such array"},
        {family_a, "nosuch", true, "tabsmith~: nosuch: no such array"},
        {family_a2, "nosuch", true, "convolver~: nosuch: no such array"},
        {family_b, "", true, nullptr},
        {family_a, "", true, nullptr},
        {family_b, "snd", false, "snd: bad template for player~"},
        {family_a, "snd", false, "snd: bad array for tabsmith~"},
        {family_a2, "snd", false, "snd: bad template for convolver~"},
        {family_b2, "snd", false, "snd: bad array for clamorix~"},
        {family_b2, "nosuch", true, "clamorix~: nosuch: no such array"},
    };
    for (const Case &c : cases) {
        console.clear();
        last_owner = nullptr;
        // The previous case may have left this false, which would make the attach below fail.
        snd.floats = true;
        // A successful attach comes first, so the record holds real values and the checks for null
        // and 0 prove that the failure cleared them.
        ASSERT_EQ(vantorel::arrayref_attach(&owner, ref, sym("snd"), c.texts), 1);
        snd.floats = c.floats;
        EXPECT_EQ(vantorel::arrayref_attach(&owner, ref, sym(c.name), c.texts), 0) << c.name;
        EXPECT_EQ(ref.valid, 0);
        EXPECT_EQ(ref.samples, nullptr);
        EXPECT_EQ(ref.frames, 0);
        EXPECT_EQ(ref.handle, nullptr);
        if (c.text) {
            // Comparing the whole console also shows that there was just one report.
            EXPECT_EQ(console, std::vector<std::string>{c.text});
            EXPECT_EQ(last_owner, &owner);
        } else {
            EXPECT_TRUE(console.empty());
        }
    }
}

TEST_F(ArrayRef, EveryAttachOfAMissingArrayReports)
{
    // Repeated failures are not suppressed: three attempts give three equal lines.
    for (int i = 0; i < 3; ++i)
        vantorel::arrayref_attach(&owner, ref, sym("nosuch"), family_b);
    EXPECT_EQ(console, std::vector<std::string>(3, "player~: nosuch: no such array"));
}

TEST_F(ArrayRef, CurrentTellsAResizedOrDeletedArray)
{
    ASSERT_TRUE(vantorel::arrayref_attach(&owner, ref, sym("snd"), family_b));
    EXPECT_TRUE(vantorel::arrayref_current(ref));

    snd.words.resize(1000);  // new storage, new length
    // The record still describes the 10 frames of the first attach, so it no longer matches the
    // array.
    EXPECT_FALSE(vantorel::arrayref_current(ref));
    ASSERT_TRUE(vantorel::arrayref_attach(&owner, ref, sym("snd"), family_b));
    EXPECT_EQ(ref.frames, 1000);
    EXPECT_EQ(ref.samples, snd.words.data());
    EXPECT_TRUE(vantorel::arrayref_current(ref));

    vantorel::arrayref_forget(ref);  // known gone: nothing of the array is left, the name stays
    EXPECT_FALSE(vantorel::arrayref_current(ref));
    EXPECT_EQ(ref.valid, 0);
    EXPECT_EQ(ref.samples, nullptr);
    EXPECT_EQ(ref.frames, 0);
    EXPECT_EQ(ref.handle, nullptr);
    vantorel::arrayref_set_name(ref, sym("snd"));
    EXPECT_EQ(ref.name, sym("snd"));
    // The name passed in is the record's own field, so attach has to work when its argument comes
    // from the record it fills.
    ASSERT_TRUE(vantorel::arrayref_attach(&owner, ref, ref.name, family_b));

    FakeArray other;
    // The same length as snd has now, so the frame count alone cannot reveal the exchange.
    other.words.resize(1000);
    arrays[sym("snd")] = &other;  // deleted, and another array took the name
    EXPECT_FALSE(vantorel::arrayref_current(ref));
    arrays.clear();
    EXPECT_FALSE(vantorel::arrayref_current(ref));
    // Asking whether the record is current prints nothing, even when the name finds no array.
    EXPECT_TRUE(console.empty());
}

}  // namespace
