// The hostile-message sweep: every built class in the real host, sent each of
// its selectors (and the host's own: bang, float, symbol, list and one it has
// no method for) with hostile lists, one message per block, DSP restarted
// after each, with noise on every signal inlet (on an inlet that starts a
// costly note at every click, sparse random clicks); every other signal inlet sent
// the same lists; arrays resized to 1 frame and to 0 frames, renamed away and
// back while it runs; and objects made with hostile creation arguments. All of
// it in the test canvas's block of 64, inside [block~ 1] and inside
// [block~ 4096]. The host refusing a message or an object is fine; a crash, a
// hang or a sanitizer report (leaks included) fails, naming the class, the
// message and its list.
//
// ADDING A CLASS: one row in `rows` below, in the commit that adds the class
// (a test fails for every built class without one):
//
//   {"<class>", "<creation arguments>", "<their kinds>", <signal inlets>,
//    "<selector> <kinds>, <selector> <kinds>, ...", "<array names>"[, "<click inlets>"]},
//
//   - creation arguments: those of the object the messages go to; the arrays
//     they name must be among the array names, which the sweep makes (1024
//     frames);
//   - kinds: one letter per argument, f for a float, s for a symbol
//     ("s f f"); the hostile creations put a hostile value in every float and
//     a symbol in every float, and a float in every symbol;
//   - signal inlets: of the object made from those arguments, noise on each;
//   - selectors: every method the class adds (not dsp), each with the kinds of
//     the arguments it reads ("stop", "mute f", "copy_to_buffer s f f f f";
//     bang, float, symbol and list are swept anyway, with the kinds given here
//     where the class has a method of its own for them);
//   - array names: every array the object reads or writes ("" for none),
//     separated by spaces;
//   - click inlets, where needed: signal inlets (numbers separated by spaces)
//     where every non-zero sample starts work so costly that noise, a click at
//     every sample, would stall the host by design; they get a random click
//     every 2500 samples or so instead.
//
// e.g. {"player~", "snd", "s f f", 2, "setbuf s, mute f, static_increment f, stop", "snd"},
#include "harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Row {
    const char *name;       // the class
    const char *arguments;  // creation arguments of the object the messages go to
    const char *kinds;      // the kinds of its creation arguments: f float, s symbol
    int signal_inlets;      // of the object made from `arguments`
    const char *selectors;  // "selector kinds" separated by ", "
    const char *arrays;     // arrays it reads or writes, separated by spaces
    const char *clicks = "";  // signal inlets given sparse random clicks instead of noise
};

const Row rows[] = {
    {"prismoid~", "2", "f", 7,
     "showstate, manual_override f, store f, mute f, recall f, setstate f f, ramptime f, powerfade f, "
     "maxfreq f, minfreq f, overlap f, scramble, fftinfo",
     ""},
    {"player~", "snd", "s f f", 2, "setbuf s, mute f, static_increment f, stop", "snd"},
    {"tabsmith~", "snd", "s f f", 1,
     "swap, specswap f f f, retroblock, minswap f, maxswap f, fadein f, fadeout f, overlap f, dc_gain f, "
     "dc_coef f, normalize f, rotatetozero f, autoredraw f, debias, nakedswap, erase f f, "
     "copy_to_buffer s f f f f, internal_fadein f f, internal_fadeout f f, setbuf s, reverse, info",
     "snd"},
    {"tonewheel~", "440 8192 sine 10", "f f s f", 2,
     "mute f, sine, triangle, square, sawtooth, buzz, list f f f, amph f f f, fadetype f, fadetime f, "
     "harmcount f, interpolate f",
     ""},
    {"metrogrid~", "120 1 2", "f f f", 1,
     "mute f, tempo f, beatinfo, beats f f, divbeats f f, msbeats f f, sampbeats f f, ratiobeats f f f f, "
     "pause, arm, resume",
     ""},
    {"convolver~", "src imp dst", "s s s", 1, "spikeimp f, noiseimp f, convolve, static_memory f", "src imp dst"},
    {"evener~", "", "", 1, "thresh f, nt f, nmult f, ratio f, mute f", ""},
    {"bingain~", "gains", "s", 2, "", "gains"},
    {"blockhann~", "", "", 1, "", ""},
    {"blockramp~", "", "", 1, "", ""},
    {"channel~", "0", "f", 1, "channel f", ""},
    {"binsorter~", "2", "f", 5,
     "showstate, scramble, spiral, squantize f, manual_override f, bypass f, store f, recall f, overlap f, "
     "setstate f f, ramptime f",
     ""},
    {"beatloom~", "120 8", "f f", 1,
     "mute f, show f, tempo f, store f f f f f, recall f, transpose f f, gain f f, printraw f, arm f, "
     "readraw f f f f f, listraw f, playsequence f f, slotamps f f f f, slotampsfull f f f f, "
     "slotincrs f f f f, loopsequence f f, muteslot f f, nosequence, copypattern f f, clickincr f, "
     "instant_recall f",
     ""},
    {"stochwave~", "", "", 1, "freq f, devx f, devy f, pointcount f, new_wave, new_amps, printwave, version", ""},
    {"throbber~", "440 8", "f f", 2, "mute f, harmonics f", ""},
    {"warptone~", "", "", 2, "mute f", ""},
    {"clamorix~", "snd", "s f f f", 1,
     "setbuf s, stop, latency f, mute f, verbose f, grab, block_dsp f, flatodds, soloproc f, killproc f, "
     "setodds f f f, tcycle f f f, gozero, maximum_process f, minimum_process f",
     "snd", "0"},
    {"stepper~", "120 16", "f f f", 1,
     "mute f, list f f f, adsr f f f f, adsrgate f, banggate f, tempo f, retro f, rand f, report, gozero, "
     "internal_clock f, external_clock f",
     ""},
    {"mask~", "1 0 1 1", "f f f f", 1,
     "mute f, phaselock f, gate f, addmask f f f, sequence f f, recall f, showmask f, indexmode f, playonce f, "
     "noloop f, gozero",
     ""},
    {"binprobe~", "", "f f f f", 1, "mute f, bypass f, highfreq f, lowfreq f, overlap f, winfac f, fftinfo", ""},
    {"stutter~", "snd", "s f f f", 1,
     "mute f, show_loop, set_loop f f, store_loop f, recall_loop f, taper f, min_echo f, max_echo f, "
     "minmax_echo f f, min_looptime f, max_looptime f, lockme f, new_loop, randomize_dur f, randomize_start f",
     "snd"},
    {"slicer~", "snd", "s", 1,
     "mute f, taper f, fixed_increment f, retro_odds f, show_loop, set_loop f f f, store_loop f, recall_loop f, "
     "increment_adjust f, adjust_inverse f, jitter f, rdur f, rinc f, set_minincr f, set_maxincr f, "
     "set_minseg f, set_maxseg f, lockme f, force_new, seed f, testrand",
     "snd"},
    {"tapedeck~", "snd", "s", 2,
     "arm f, disarm f, record, overdub, punch, lock, punchfade f, region f f, regionsamps f f", "snd"},
    {"tabdelay~", "snd 1000 100 0.5 0", "s f f f f", 3,
     "protect f, inf_hold f, maxdelay f, always_update f, mute f, show, interpolate f, redraw_array f", "snd"},
    {"ringdelay~", "1000 100 0.5 0", "f f f f", 3,
     "protect f, mute f, filter f, coef f, show, clear, inf_hold f, interpolate f, copy_to_buffer s", "dst"},
    {"orbiter~", "4", "f", 5, "", ""},
    {"spreader~", "4", "f", 2, "", ""},
    {"funnel~", "3 4", "f f", 3, "", ""},
    {"cornerer~", "", "", 3, "", ""},
    {"glideswitch~", "4 50", "f f", 4, "fadetime f, channel f", ""},
    {"unifier~", "3", "f", 3, "inverse f", ""},
    {"picker~", "1 0 1", "f f f", 1, "", ""},
    {"counter~", "1 8", "f f", 1, "minmax f f, direction f, setnext f", ""},
    {"dicer~", "1 10 0.5", "f f f", 1, "mute f, min f, max f, odds f", ""},
    {"latch~", "10", "f", 2, "", ""},
    {"blipstay~", "", "", 1, "", ""},
    {"blipnum~", "", "", 1, "", ""},
    {"blipcue~", "", "", 1, "", ""},
    {"chainwalk~", "8", "f", 1,
     "bang, subdiv f, tempo f, set_length f, manual_override f, values f f f, event_odds f f f", ""},
    {"flurry~", "", "", 2, "setflam f f f f f, flamall f, bypass f", ""},
    {"curvemap~", "", "", 1, "mute f, list f f f", ""},
    {"distortion~", "0.5 0.5", "f f", 3, "mute f", ""},
    {"debias~", "", "s", 1, "", ""},
    {"swirler~", "50 0.5 0.3 0.2 0.5", "f f f f f", 2, "mute f, protect f, report", ""},
    {"cloudfile~", "snd win", "s s", 1,
     "mute f, setbuf s s, spray, info, pitchspray, transpose f, events f, pitchdev f, lowblock f, highblock f, "
     "steady f, constrain_scale f, grist f f f f f f f f f f, grain f f f f f, setscale f f f, interpolate f, "
     "nopan f, retro_odds f, seed f, interpolate_envelope f",
     "snd win"},
    {"granule~", "snd win", "s s", 1,
     "mute f, setbuf s s, spray, info, pitchspray, transpose f, events f, pitchdev f, lowblock f, highblock f, "
     "steady f, constrain_scale f, grist f f f f f f f f f f, grain f f f f, setscale f f f",
     "snd win"},
    {"voicer~", "snd 10", "s f", 1, "verbose f, mute f, taper f, list f f f f", "snd"},
    {"lofirec~", "11025 1000", "f f", 1, "record, play, loop, dump, stop, speed f, size f, ksrate f, info", ""},
    {"crumble~", "100", "f", 2, "clear, mute f, size f", ""},
};

constexpr int block_sizes[] = {64, 1, 4096};
constexpr int array_frames = 1024;

std::vector<std::string> split(const std::string &s, char by);

// The boxes, in a chain after a [noise~], that make sparse random clicks of
// it where objects are made while DSP runs: values above 0.9996 (one sample
// in 2500) scaled to (0, 1], every other sample exactly 0.
const char *click_boxes[] = {"clip~ 0.9996 1", "-~ 0.9996", "*~ 2500"};

bool takes_clicks(const Row &row, int inlet)
{
    for (const std::string &c : split(row.clicks, ' '))
        if (std::atoi(c.c_str()) == inlet)
            return true;
    return false;
}

std::vector<std::string> split(const std::string &s, char by)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, by);) {
        const size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
        if (a != std::string::npos)
            out.push_back(part.substr(a, b - a + 1));
    }
    return out;
}

std::string join(const std::vector<std::string> &atoms)
{
    std::string s;
    for (const std::string &a : atoms)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// A message target: a selector to the left inlet (with its arguments'
// kinds), or a bare list to another inlet.
struct Target {
    std::string selector;  // empty for a bare list
    std::vector<std::string> kinds;
    int inlet = 0;
    std::string what() const { return selector.empty() ? "inlet " + std::to_string(inlet) : selector; }
};

std::vector<Target> targets(const Row &row)
{
    std::vector<Target> out;
    std::map<std::string, bool> listed;
    for (const std::string &entry : split(row.selectors, ',')) {
        std::vector<std::string> words = split(entry, ' ');
        Target t{words.front(), std::vector<std::string>(words.begin() + 1, words.end())};
        listed[t.selector] = true;
        out.push_back(t);
    }
    // The host's own selectors, where the class does not define them.
    for (const char *generic : {"bang", "float f", "symbol s", "list f f", "vantorel_no_such_method f"}) {
        std::vector<std::string> words = split(generic, ' ');
        if (!listed[words.front()])
            out.push_back({words.front(), std::vector<std::string>(words.begin() + 1, words.end())});
    }
    for (int inlet = 1; inlet < row.signal_inlets; ++inlet)
        out.push_back({"", {"f"}, inlet});
    return out;
}

const char *hostile_values[] = {"0", "-1", "1e30", "-1e30", "1e38", "1e39"};  // 1e39 reads as infinity

// 300 atoms starting with 1e30: hostile floats, and a symbol among them
// unless `floats_only`.
std::string three_hundred_atoms(bool floats_only)
{
    const char *cycle[] = {"1e30", "0", "-1", "1e39", floats_only ? "2" : "x", "-1e30", "1e38", "0.5"};
    std::vector<std::string> atoms;
    for (int i = 0; i < 300; ++i)
        atoms.push_back(cycle[i % 8]);
    return join(atoms);
}

// The lists for arguments of the given kinds: none; each hostile value
// alone and in every float (symbols then name `symbol`); a symbol in every
// float, and that with a float in every symbol too; `many`. No list twice.
std::vector<std::string> hostile_lists(const std::vector<std::string> &kinds, const std::string &symbol,
                                       const std::string &many)
{
    std::vector<std::string> lists = {""};
    auto add = [&](const std::string &l) {
        for (const std::string &have : lists)
            if (have == l)
                return;
        lists.push_back(l);
    };
    auto filled = [&](const std::string &f, const std::string &s) {
        std::vector<std::string> atoms;
        for (const std::string &k : kinds)
            atoms.push_back(k == "s" ? s : f);
        return join(atoms);
    };
    for (const char *v : hostile_values) {
        add(v);
        add(filled(v, symbol));
    }
    add(filled("x", symbol));
    add(filled("x", "1"));
    add(many);
    return lists;
}

// How a message text reads in a failure: long lists shortened.
std::string shown(const std::string &text)
{
    return text.size() <= 80 ? text : text.substr(0, 60) + "... (" + std::to_string(split(text, ' ').size()) +
                                          " atoms)";
}

// The last "sweep: <n>" marker in the console: what was sent last.
std::string last_sent(const vt::Result &r, const std::vector<std::string> &sent)
{
    int n = -1;
    for (const std::string &line : r.printed("sweep"))
        n = std::atoi(line.c_str());
    return n >= 0 && n < static_cast<int>(sent.size()) ? sent[n] : "(nothing yet: at load)";
}

// The console's last lines, where a crash or a report shows.
std::string tail(const vt::Result &r, size_t count = 40)
{
    const std::vector<std::string> all = split(r.console, '\n');
    std::string s;
    for (size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i)
        s += all[i] + "\n";
    return s;
}

std::string failure(const vt::Result &r)
{
    if (r.timed_out)
        return "hang (timed out)";
    const std::string report = r.sanitizer_report();
    if (!report.empty())
        return "sanitizer report: " + report;
    return "host exit status " + std::to_string(r.exit_status);
}

// A patch at block size `block` with the row's arrays, 1024 frames of a
// sine, and a [print sweep] that marks each message before it goes out.
struct Rig {
    vt::Patch p;
    int marker = -1;
    std::vector<std::string> sent;  // what each mark announced
    Rig(const Row &row, int block)
    {
        p.block_size = block;
        p.expect_refusals = true;
        std::vector<float> sound(array_frames);
        for (int i = 0; i < array_frames; ++i)
            sound[i] = static_cast<float>(std::sin(0.05 * i));
        for (const std::string &name : split(row.arrays, ' '))
            p.array(name, sound);
        marker = p.obj("print sweep");
    }
    void mark(int tick, const std::string &what)
    {
        p.message(tick, marker, std::to_string(sent.size()));
        sent.push_back(what);
    }
    void restart_dsp(int tick)
    {
        p.send(tick, "pd", "dsp 0");
        p.send(tick, "pd", "dsp 1");
    }
};

// The array states a pass runs in: as made, then, array by array, resized to
// 1 frame, to 0, renamed away, renamed back at full size.
struct ArrayState {
    std::string what;
    std::vector<std::pair<std::string, std::string>> sends;  // receiver, message
};

std::vector<ArrayState> array_states(const Row &row)
{
    std::vector<ArrayState> states = {{"", {}}};
    for (const std::string &a : split(row.arrays, ' ')) {
        const std::string away = a + "-away";
        states.push_back({a + " resized to 1 frame", {{a, "resize 1"}}});
        states.push_back({a + " resized to 0 frames", {{a, "resize 0"}}});
        states.push_back({a + " renamed away", {{a, "resize " + std::to_string(array_frames)}, {a, "rename " + away}}});
        states.push_back({a + " renamed back", {{away, "rename " + a}}});
    }
    return states;
}

class Sweep : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    const Row &row() const { return rows[std::get<0>(GetParam())]; }
    int block() const { return std::get<1>(GetParam()); }
    std::string where() const { return std::string(row().name) + " in blocks of " + std::to_string(block()); }
    // No single allocation beyond 2 GB: a size taken from a message beyond
    // every class's limit is a fault (the sanitizer build reports it), and
    // the plain build's host keeps to 4 GB instead of exhausting the machine.
    vt::Options options() const
    {
        vt::Options o;
        o.timeout_seconds = 60;
        if (vt::sanitizer_build())
            o.env = {{"ASAN_OPTIONS", "max_allocation_size_mb=2048"}};
        else
            o.memory_limit_mb = 4096;
        return o;
    }
};

TEST_P(Sweep, HostileMessages)
{
    const Row &r = row();
    const std::vector<std::string> arrays = split(r.arrays, ' ');
    const std::string symbol = arrays.empty() ? "x" : arrays.front();
    const std::string many = three_hundred_atoms(false);
    for (const Target &target : targets(r)) {
        Rig rig(r, block());
        const int x = rig.p.obj(std::string(r.name) + (*r.arguments ? " " : "") + r.arguments);
        // Noise on every signal inlet (or sparse clicks), scaled by 1 until
        // the last two ticks.
        const int noise = rig.p.obj("noise~");
        const int factor = rig.p.obj("sig~ 1");
        const int scaled = rig.p.obj("*~");
        const int clicks = rig.p.obj("expr~ if($v1 > 0.9996, ($v1 - 0.9996) * 2500 * $v2, 0)");
        for (int to : {scaled, clicks}) {
            rig.p.connect(noise, 0, to, 0);
            rig.p.connect(factor, 0, to, 1);
        }
        for (int inlet = 0; inlet < r.signal_inlets; ++inlet)
            rig.p.connect(takes_clicks(r, inlet) ? clicks : scaled, 0, x, inlet);
        const std::vector<std::string> lists = hostile_lists(target.kinds, symbol, many);
        auto text = [&](const std::string &list) {
            return target.selector.empty() ? (list.empty() ? "bang" : list)
                                           : target.selector + (list.empty() ? "" : " " + list);
        };
        // Every list once at load, before the first DSP start, then one a
        // block in each array state.
        for (const std::string &list : lists) {
            rig.mark(-1, target.what() + ": \"" + shown(text(list)) + "\" (before DSP starts)");
            rig.p.message(-1, x, text(list), target.inlet);
        }
        int tick = 1;
        for (const ArrayState &state : array_states(r)) {
            if (!state.what.empty()) {
                rig.mark(tick, state.what);
                for (const auto &[receiver, message] : state.sends)
                    rig.p.send(tick, receiver, message);
                ++tick;
            }
            for (const std::string &list : lists) {
                rig.mark(tick, target.what() + ": \"" + shown(text(list)) + "\"" +
                                   (state.what.empty() ? "" : " (" + state.what + ")"));
                rig.p.message(tick, x, text(list), target.inlet);
                rig.restart_dsp(tick);
                ++tick;
            }
        }
        // At the end, signals beyond every range: huge, then infinite and NaN.
        for (const char *factor_text : {"1e30", "1e39"}) {
            rig.mark(tick, std::string("signals times ") + factor_text + " after every list");
            rig.p.message(tick++, factor, factor_text);
        }
        const vt::Result result = vt::run(rig.p, tick + 1, options());
        EXPECT_TRUE(result.ok()) << where() << ", " << target.what() << ", after "
                                 << last_sent(result, rig.sent) << ": " << failure(result) << "\n"
                                 << tail(result);
        // Messages to a box the host could not make would prove nothing.
        for (const std::string &line : result.refusals())
            ASSERT_EQ(line.find("couldn't create"), std::string::npos) << where() << ": the row's object\n"
                                                                       << tail(result);
    }
}

TEST_P(Sweep, HostileCreationArguments)
{
    const Row &r = row();
    const std::vector<std::string> kinds = split(r.kinds, ' ');
    const std::vector<std::string> arrays = split(r.arrays, ' ');
    // The symbol in filled lists names an array, so that the floats are what is hostile.
    const std::vector<std::string> lists =
        hostile_lists(kinds, arrays.empty() ? "x" : arrays.front(), three_hundred_atoms(true));

    // Each object is made at its own tick, in a subpatch that holds only a
    // [noise~] (object 0), the boxes of the sparse clicks (1 to 3) and the
    // objects made so far, while DSP runs.
    Rig rig(r, block());
    const vt::Sub made = rig.p.subpatch();
    const std::string canvas = "pd-" + made.name;
    rig.p.send(-1, canvas, "obj 10 10 noise~");
    int first = 1;
    for (const char *box : click_boxes) {
        rig.p.send(-1, canvas, std::string("obj 10 10 ") + box);
        rig.p.send(-1, canvas, "connect " + std::to_string(first - 1) + " 0 " + std::to_string(first) + " 0");
        ++first;
    }
    int tick = 1;
    for (size_t k = 0; k < lists.size(); ++k, ++tick) {
        const std::string text = std::string(r.name) + (lists[k].empty() ? "" : " " + lists[k]);
        rig.mark(tick, "[" + shown(text) + "]");
        rig.p.send(tick, canvas, "obj 10 " + std::to_string(40 + 30 * k) + " " + text);
        for (int inlet = 0; inlet < r.signal_inlets; ++inlet)
            rig.p.send(tick, canvas, "connect " + std::to_string(takes_clicks(r, inlet) ? first - 1 : 0) + " 0 " +
                                         std::to_string(first + static_cast<int>(k)) + " " + std::to_string(inlet));
    }
    rig.mark(tick, "the end of the run (objects freed)");
    const vt::Result result = vt::run(rig.p, tick + 2, options());
    EXPECT_TRUE(result.ok()) << where() << ", creation, after " << last_sent(result, rig.sent) << ": "
                             << failure(result) << "\n"
                             << tail(result);
}

std::string case_name(const testing::TestParamInfo<std::tuple<int, int>> &info)
{
    std::string name = rows[std::get<0>(info.param)].name;
    name = name.substr(0, name.find('~'));
    return name + "_block" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Classes, Sweep,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(rows))),
                                          testing::ValuesIn(block_sizes)),
                         case_name);

TEST(SweepTable, EveryBuiltClassHasARow)
{
    for (const std::string &c : vt::built_classes()) {
        bool found = false;
        for (const Row &r : rows)
            found = found || c == r.name;
        EXPECT_TRUE(found) << c << " has no row in the sweep table of " << __FILE__;
    }
}

}  // namespace
