// glideswitch~ in the real host: the equal-power cross-fade from the input
// that was current to a newly selected one, in single precision, checked
// against a plain model of the fade's steps; the messages and their refusals.
#include "harness.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using floats = std::vector<float>;
using lines = std::vector<std::string>;

// Runs glideswitch~ in the host on constant inputs and compares the recorded output, mostly bit
// for bit, with a model that goes through the fade in single-precision steps. A Rig builds the
// patch, the test queues messages on it, and run() adds the recorder and plays it, so messages and
// sample rate must be set before run(). With 64-sample ticks, a message at tick t first shows at
// sample 64 * t, and the expected values are indexed from there.
constexpr float quarter = 1.5707963267948966f;

// Step `counter` of a fade of length L (counter = L first, 0 last): the
// output for previous and current input samples.
float step(int counter, int length, float previous, float current)
{
    // Length 0 would divide by zero; r = 0 gives p = 0 instead, which is the last step of a fade:
    // the current input at full weight.
    const float r = length > 0 ? 1.0f / static_cast<float>(length) : 0.0f;
    const float p = static_cast<float>(counter) * r;
    // The subtraction and product are in double and only theta is rounded back to float. The tests
    // compare with ==, so moving a rounding can break them by one last digit.
    const float theta = static_cast<float>((1.0 - p) * static_cast<double>(quarter));
    return static_cast<float>(std::cos(static_cast<double>(theta))) * previous +
           static_cast<float>(std::sin(static_cast<double>(theta))) * current;
}

// A glideswitch~ with constant inputs, recorded.
struct Rig {
    vt::Patch p;
    int g = -1;
    Rig(const std::string &object, const floats &inputs, bool lone = true)
    {
        g = p.obj(object);
        for (size_t k = 0; k < inputs.size(); ++k) {
            char text[32];
            // Nine significant digits are enough to bring any finite float back unchanged from its
            // text, which the exact comparisons rely on.
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(inputs[k]));
            p.connect(vt::constant(p, text, lone), 0, g, static_cast<int>(k));
        }
    }
    // Adds the recorder under the name `out`, so call it once per Rig, after the messages and the
    // sample rate are in place.
    vt::Result run(int samples, const vt::Options &options = {})
    {
        p.record(g, 0, "out", samples);
        return vt::run(p, vt::ticks_for(p, samples), options);
    }
};

}  // namespace

TEST(Glideswitch, FadesOverLPlusOneSamples)
{
    // 10 ms at 44100 Hz: L = 441 in single precision (in double it would be 440).
    const int length = 441;
    for (bool swapped : {false, true}) {
        for (bool lone : {true, false}) {
            // Inputs 0 and 2 hold 1 and 0 or the reverse, so the output is the cosine alone or the
            // sine alone; 0.5 and 0.25 on the other two would show a wrongly chosen channel.
            const floats in = swapped ? floats{0, 0.5f, 1, 0.25f} : floats{1, 0.5f, 0, 0.25f};
            Rig rig("glideswitch~ 4 10", in, lone);
            rig.p.message(2, rig.g, "channel 2");
            const int samples = 128 + length + 1 + 64;
            const vt::Result r = rig.run(samples);
            ASSERT_TRUE(r.ok()) << r.report();
            EXPECT_EQ(r.lines(), lines{});
            const floats &out = r.array("out");
            // Creation leaves one last fade step: the current input at pi/2.
            EXPECT_EQ(out[0], step(0, length, in[0], in[0]));
            for (int i = 1; i < 128; ++i)
                ASSERT_EQ(out[i], in[0]) << i;
            for (int j = 0; j <= length; ++j) {
                const float o = out[128 + j];
                ASSERT_EQ(o, step(length - j, length, in[0], in[2])) << "step " << j;
                if (!swapped) {
                    // The same angle worked out in double, as a check that does not share step()'s
                    // roundings.
                    const double theta = (1.0 - (length - j) * (1.0 / length)) * 3.14159265358979 / 2;
                    ASSERT_NEAR(o, std::cos(theta), 2e-7) << j;
                }
            }
            EXPECT_EQ(out[128], swapped ? 0.0f : 1.0f);
            // `quarter` as a float lies just above pi/2, so the cosine ends at -4.37e-8 and not at
            // 0.
            EXPECT_NEAR(out[128 + length], swapped ? 1.0f : -4.37e-8f, 1e-9f);
            for (int i = 128 + length + 1; i < samples; ++i)
                ASSERT_EQ(out[i], in[2]) << i;
            if (swapped) {  // the sine rises as the cosine falls: equal power
                Rig other("glideswitch~ 4 10", {1, 0.5f, 0, 0.25f}, lone);
                other.p.message(2, other.g, "channel 2");
                const vt::Result s = other.run(samples);
                ASSERT_TRUE(s.ok()) << s.report();
                for (int j = 0; j <= length; ++j) {
                    const double c = s.array("out")[128 + j], v = out[128 + j];
                    ASSERT_NEAR(c * c + v * v, 1.0, 1e-6) << j;
                }
            }
        }
    }
}

TEST(Glideswitch, ChannelMessages)
{
    // A second `channel 2` and a refused `channel 4` leave the fade alone;
    // `channel 1.9` selects 1, fading from 2 wherever the fade had got to.
    const int length = 441;
    Rig rig("glideswitch~ 4 10", {1, 0.5f, 0, 0.25f});
    rig.p.message(2, rig.g, "channel 2");
    rig.p.message(4, rig.g, "channel 2");
    rig.p.message(4, rig.g, "channel 4");
    rig.p.message(4, rig.g, "channel -1");
    rig.p.message(5, rig.g, "channel 1.9");
    const int samples = 320 + length + 1 + 64;
    const vt::Result r = rig.run(samples);
    ASSERT_TRUE(r.ok()) << r.report();
    EXPECT_EQ(r.lines(), (lines{"glideswitch~: channel 4 out of range", "glideswitch~: channel -1 out of range"}));
    const floats &out = r.array("out");
    // Tick 5 is sample 320, so 192 steps of the first fade are seen, across sample 256 where the
    // repeated and refused messages came in.
    for (int j = 0; j < 320 - 128; ++j)
        ASSERT_EQ(out[128 + j], step(length - j, length, 1, 0)) << j;
    // The new fade starts from input 2 at full weight, not from the mixture reached: the output
    // drops from about 0.78 to 0 at sample 320.
    for (int j = 0; j <= length; ++j)
        ASSERT_EQ(out[320 + j], step(length - j, length, 0, 0.5f)) << j;
    for (int i = 320 + length + 1; i < samples; ++i)
        ASSERT_EQ(out[i], 0.5f) << i;
}

TEST(Glideswitch, FadeTimes)
{
    struct Case {
        const char *object;
        std::vector<std::string> messages;  // at load
        int rate;
        int length;         // L of the fade after `channel 1` at tick 1
        lines console;
    };
    const std::string refused = "error: fade time is constrained to 0.1 - 1000000, but you wanted ";
    // L is rate * ms / 1000 cut to a whole number: 20 ms at 44100 Hz is 882, and the default 2205
    // is 50 ms. The range 0.1 to 1000000 binds the message only; creation arguments of 0.001 and
    // 1e+12 are taken without a word, and -5 falls back to the default.
    const Case cases[] = {
        {"glideswitch~", {}, 44100, 2205, {}},
        {"glideswitch~ 4 10", {"fadetime 0.05"}, 44100, 441, {refused + "0.050000"}},
        {"glideswitch~ 4 10", {"fadetime 1e+07"}, 44100, 441, {refused + "10000000.000000"}},
        {"glideswitch~ 4 10", {"fadetime 1e+06"}, 44100, 44100000, {}},
        {"glideswitch~ 4 10", {"fadetime 20"}, 44100, 882, {}},
        {"glideswitch~ 4 -5", {}, 44100, 2205, {}},
        {"glideswitch~ 4 10", {}, 1000, 10, {}},
        {"glideswitch~ 4 10", {"fadetime 0.1"}, 8000, 0, {}},  // 0.8 samples: at once
        {"glideswitch~ 2 0.001", {}, 44100, 0, {}},
        {"glideswitch~ 4 1e+12", {}, 44100, 2147483647, {}},  // saturated
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.object) + " at " + std::to_string(c.rate);
        Rig rig(c.object, {1, 0.5f});
        rig.p.sample_rate = c.rate;
        for (const std::string &m : c.messages)
            rig.p.message(-1, rig.g, m);
        rig.p.message(1, rig.g, "channel 1");
        const vt::Result r = rig.run(256);
        ASSERT_TRUE(r.ok()) << what << r.report();
        EXPECT_EQ(r.lines(), c.console) << what;
        const floats &out = r.array("out");
        EXPECT_EQ(out[0], step(0, c.length, 1, 1)) << what;
        // 1 - 4.37e-8 rounds to the float just below 1, whatever L is, since the counter is 0.
        EXPECT_EQ(out[0], 0.99999994f) << what;
        for (int j = 0; j < 192; ++j) {
            const float expected = j <= c.length ? step(c.length - j, c.length, 1, 0.5f) : 0.5f;
            ASSERT_EQ(out[64 + j], expected) << what << ", step " << j;
            ASSERT_TRUE(std::isfinite(out[64 + j])) << what;
        }
        if (c.length == 0) {  // the zero-length fade: the new input at once
            EXPECT_EQ(out[64], 0.49999997f) << what;
            EXPECT_EQ(out[65], 0.5f) << what;
        }
    }
}

TEST(Glideswitch, IllegalCountsMakeNoObject)
{
    for (const char *count : {"1", "65", "-3", "1e+30"}) {
        vt::Patch p;
        p.obj(std::string("glideswitch~ ") + count);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        // 1e+30 does not fit an int and is reported as the largest one, while the echoed object
        // text keeps its spelling.
        const std::string shown = std::string(count) == "1e+30" ? "2147483647" : count;
        EXPECT_EQ(r.lines(), (lines{"error: glideswitch~: " + shown + " is illegal number of inlets",
                                    std::string("verbose(0): glideswitch~ ") + count,
                                    "verbose(1): ... couldn't create"}));
    }
    // 64 inputs is the most; no argument makes 8.
    for (auto [object, last] : {std::pair{"glideswitch~ 64", 63}, std::pair{"glideswitch~", 7}}) {
        vt::Patch p;
        const int g = p.obj(object);
        p.connect(vt::constant(p, "3"), 0, g, last);
        p.message(-1, g, "channel " + std::to_string(last));
        // The shortest time the message accepts, 4 samples at 44100 Hz, so the fade is over well
        // before sample 63.
        p.message(-1, g, "fadetime 0.1");
        p.record(g, 0, "out", 64);
        const vt::Result r = vt::run(p, 1);
        ASSERT_TRUE(r.ok()) << r.report();
        EXPECT_EQ(r.lines(), lines{});
        EXPECT_EQ(r.array("out")[63], 3.0f) << object;
    }
}
