/*
 * Builds a Pd patch from a test's objects, connections and timed messages, runs it in a host
 * process of its own, and collects what the host printed and recorded. A Patch only gathers text
 * and lists; text() adds the machinery that loads inputs, starts DSP, counts ticks, fires messages
 * and writes arrays. run() puts that patch and a small driver patch in a temporary folder, forks
 * the host under a time limit, then fills a Result from the console file and the WAV files.
 * Recordings travel through shared array names: record() creates the arrays, text() has them
 * written, and run() reads them back and checks the flag array beside each recording.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vt {

namespace {

// Pd message text inside a box: '$' is escaped, and ';' and ',' become
// escaped atoms of their own (glued to a word they would be part of it).
std::string escape(const std::string &text)
{
    // "set $1, bang" becomes "set \$1 \,  bang": the comma is an atom by itself, so the host sees
    // two messages in the box. A backslash already in the text passes through unchanged.
    std::string out;
    for (char c : text) {
        if (c == ';' || c == ',') {
            out += " \\";
            out += c;
            out += ' ';
        } else {
            if (c == '$')
                out += '\\';
            out += c;
        }
    }
    return out;
}

// Boxes of the test canvas sit in a grid; those of a subpatch left to right
// in the order they were made, which is the order of its inlets and outlets.
std::string place(int canvas, int index)
{
    // On the test canvas index 7 lands at 210 60, the second box of the second row. In a subpatch
    // x grows with every index, since Pd orders inlets and outlets by x; only y wraps, so index 13
    // lands at 410 50.
    std::ostringstream s;
    if (canvas == 0)
        s << 20 + (index % 6) * 190 << ' ' << 20 + (index / 6) * 40;
    else
        s << 20 + index * 30 << ' ' << 20 + (index % 12) * 30;
    return s.str();
}

std::string float_text(float v)
{
    // Nine significant digits bring a 32-bit float back unchanged when the host parses the text.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// A subpatch's placeholder among its parent's lines.
const std::string sub_mark = "\x01sub ";

std::string sub_name(int canvas) { return "sub" + std::to_string(canvas); }

// The receiver that hands messages to inlet `inlet` of object `to` in a subpatch.
std::string inlet_receiver(int canvas, int to, int inlet)
{
    return "__vt" + std::to_string(canvas) + "_" + std::to_string(to) + "_" + std::to_string(inlet);
}

// The array that flags the samples of recording `name` that are not finite.
std::string nonfinite_array(const std::string &name) { return "__nonfinite_" + name; }

// The receiver of the bang that ends the run, closes the patch and quits,
// and the console line that marks the end of the run.
const std::string end_receiver = "__vt_end";
// Must equal what driver.pd prints in run(): the label of its [print], a colon and a space, then
// the text of its message box. Change both together, or the end of the run is not found.
const std::string end_line = "vantorel-harness: end of the run";

bool read_wav_floats(const std::string &path, std::vector<float> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Copies the bytes rather than casting the pointer, because a chunk's size field may be
    // unaligned. The caller checks that four bytes are there.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return false;
    size_t at = 12;
    // Walks the chunks: four bytes of name, four of size, then the contents, padded to an even
    // length. Chunks before "data" are skipped, the format chunk too, so the samples are taken as
    // 32-bit floats, which the "-bytes 4" in text() asks for.
    while (at + 8 <= bytes.size()) {
        uint32_t size = u32(at + 4);
        if (!std::memcmp(bytes.data() + at, "data", 4)) {
            // A size field larger than the file is cut to the bytes present, and a trailing part
            // of a sample is dropped: 10 bytes give 2 floats.
            size = std::min<size_t>(size, bytes.size() - at - 8);
            out.resize(size / 4);
            std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 4);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// One channel of 32-bit float samples, as the host's [soundfiler] reads them.
bool write_wav_floats(const std::string &path, const std::vector<float> &v, int rate)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t x) { out.write(reinterpret_cast<const char *>(&x), 4); };
    auto u16 = [&](uint16_t x) { out.write(reinterpret_cast<const char *>(&x), 2); };
    const uint32_t data = static_cast<uint32_t>(v.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36. Three samples give data = 12 and a size of 48, in a file of 56
    // bytes.
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(1);
    u32(static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame and bits per sample, all for one channel of 4 bytes.
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(data);
    out.write(reinterpret_cast<const char *>(v.data()), data);
    return static_cast<bool>(out);
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    // compare() stops at the end of s, so a line shorter than the prefix is simply unequal.
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool is_harness_noise(const std::string &line)
{
    // Dropped from Result::lines() only; printed() and count() still look at such lines.
    return line.find(": biggest amplitude = ") != std::string::npos || line.empty();
}

bool is_banner(const std::string &line) { return starts_with(line, "-<Vantorel 3.0>- (  "); }

// What the host prints when it refuses an object or a message.
bool is_refusal(const std::string &line)
{
    // Matched anywhere in the line, since the host puts object names and other text around them.
    static const char *texts[] = {"couldn't create", ": no method for '", "bad arguments for message '",
                                  "inlet: expected '"};
    for (const char *t : texts)
        if (line.find(t) != std::string::npos)
            return true;
    return false;
}

// Fixed at build time. A non-empty value is what sanitizer_build() tests, and run() passes it on
// as LD_PRELOAD.
std::string preload() { return VANTOREL_HOST_PRELOAD; }

}  // namespace

int Patch::obj(const std::string &text) { return obj(Sub{}, text); }

void Patch::connect(int from, int outlet, int to, int inlet) { connect(Sub{}, from, outlet, to, inlet); }

// Returns the object's number within its canvas, the one Pd's connect lines use. It is the index
// in `lines`, so each entry there must make exactly one Pd object, even where its text spans
// several file lines. Unlike in escape(), a '$' is written as given.
int Patch::obj(const Sub &where, const std::string &text)
{
    // A comma or semicolon in a box's text is an atom of it ([expr~ if(a, b, c)]),
    // escaped in the file, where it would otherwise end the box.
    std::string escaped;
    for (char c : text) {
        if (c == ',' || c == ';')
            escaped += " \\";
        escaped += c;
        if (c == ',' || c == ';')
            escaped += ' ';
    }
    std::vector<std::string> &lines = canvases_.at(where.canvas).lines;
    lines.push_back("#X obj " + place(where.canvas, static_cast<int>(lines.size())) + " " + escaped + ";");
    return static_cast<int>(lines.size()) - 1;
}

// Connections are kept apart from the boxes because a connect line may only name objects that the
// file has already created; text() writes them after the canvas's boxes. The object numbers are
// not checked here.
void Patch::connect(const Sub &where, int from, int outlet, int to, int inlet)
{
    std::ostringstream s;
    s << "#X connect " << from << ' ' << outlet << ' ' << to << ' ' << inlet << ';';
    canvases_.at(where.canvas).connections.push_back(s.str());
}

Sub Patch::subpatch(const std::string &reblock, const Sub &parent)
{
    const int canvas = static_cast<int>(canvases_.size());
    canvases_.push_back({});
    canvases_.back().reblock = reblock;
    // Taken only after the push_back above, which may move the canvases and would leave an earlier
    // reference dangling.
    std::vector<std::string> &lines = canvases_.at(parent.canvas).lines;
    // The placeholder holds the child's canvas number and its position, and keeps one slot in the
    // parent's numbering. text() replaces it with the whole child canvas.
    lines.push_back(sub_mark + std::to_string(canvas) + " " + place(parent.canvas, static_cast<int>(lines.size())));
    return Sub{canvas, static_cast<int>(lines.size()) - 1, sub_name(canvas)};
}

// The graph goes in as one entry of several file lines, so it counts as one object. Contents with
// even one infinity or NaN are left out of the patch text and kept in loaded_: run() writes them
// to a WAV file, and the patch reads that before DSP starts. Empty contents make an array of one
// zero.
int Patch::array(const std::string &name, const std::vector<float> &contents)
{
    std::ostringstream s;
    const size_t n = std::max<size_t>(contents.size(), 1);
    const bool finite = std::all_of(contents.begin(), contents.end(), [](float v) { return std::isfinite(v); });
    s << "#N canvas 0 0 450 300 (subpatch) 0;\n#X array " << name << ' ' << n << " float 0;\n";
    if (!finite)
        loaded_[name] = contents;
    else if (!contents.empty()) {
        s << "#A 0";
        for (float v : contents)
            s << ' ' << float_text(v);
        s << ";\n";
    }
    std::vector<std::string> &lines = canvases_[0].lines;
    s << "#X coords 0 1 " << n << " -1 100 70 1 0 0;\n#X restore " << place(0, static_cast<int>(lines.size()))
      << " graph;";
    lines.push_back(s.str());
    return static_cast<int>(lines.size()) - 1;
}

int Patch::array(const std::string &name, int n) { return array(name, std::vector<float>(std::max(n, 1), 0.0f)); }

int Patch::signal(const std::vector<float> &samples)
{
    // The counter keeps the names of several inputs in one patch distinct. The array takes an
    // object number too, so the number to connect from is that of the [tabplay~], which is
    // returned.
    const std::string name = "__in" + std::to_string(signals_++);
    array(name, samples);
    const int play = obj("tabplay~ " + name);
    started_.push_back(play);
    return play;
}

int Patch::constant(float value)
{
    if (std::isnan(value)) {
        // Infinity less infinity.
        const int inf = obj("sig~ 1e39");
        // The box that subtracts is the one returned; its outlet 0 carries the NaN.
        const int nan = obj("-~ 1e39");
        connect(inf, 0, nan, 0);
        return nan;
    }
    if (std::isinf(value))
        return obj(value > 0 ? "sig~ 1e39" : "sig~ -1e39");  // beyond the float range: read as infinite
    return obj("sig~ " + float_text(value));
}

int Patch::constant(const std::string &value)
{
    if (value == "inf" || value == "-inf" || value == "nan")
        return constant(value == "nan" ? std::nanf("") : value == "inf" ? HUGE_VALF : -HUGE_VALF);
    // The text reaches the box as the test wrote it, without a trip through a float.
    return obj("sig~ " + value);
}

void Patch::record(int from, int outlet, const std::string &name, int n, int from_tick)
{
    record(Sub{}, from, outlet, name, n, from_tick);
}

void Patch::record(const Sub &where, int from, int outlet, const std::string &name, int n, int from_tick)
{
    // The host's recorder stores infinities and NaN as 0: a second recording
    // of 1 where the outlet is not finite (x - x is 0 for finite x only)
    // keeps them from passing for silence.
    const std::string flags = nonfinite_array(name);
    array(name, n);
    array(flags, n);
    const int write = obj(where, "tabwrite~ " + name);
    const int check = obj(where, "expr~ $v1 - $v1 != 0");
    const int write_flags = obj(where, "tabwrite~ " + flags);
    connect(where, from, outlet, write, 0);
    connect(where, from, outlet, check, 0);
    connect(where, check, 0, write_flags, 0);
    // Both writers start at the same moment, so that flag i speaks of sample i. started_ holds
    // plain object numbers of the test canvas, banged once DSP is on; a box in a subpatch or a
    // later start has to go through message() instead.
    for (int w : {write, write_flags}) {
        if (where.canvas == 0 && from_tick == 0)
            started_.push_back(w);
        else
            message(from_tick, where, w, "bang");
    }
    // dump() has the samples read back into Result::arrays. The flags are listed apart: run() uses
    // them to fill Result::nonfinite and does not put them among the arrays.
    dump(name);
    flagged_.push_back(name);
}

void Patch::dump(const std::string &name) { dumps_.push_back(name); }

void Patch::print(int from, int outlet, const std::string &label) { print(Sub{}, from, outlet, label); }

void Patch::print(const Sub &where, int from, int outlet, const std::string &label)
{
    connect(where, from, outlet, obj(where, "print " + label), 0);
}

void Patch::message(int tick, int to, const std::string &text, int inlet) { message(tick, Sub{}, to, text, inlet); }

// For object 3, inlet 0 of canvas 1, "bang" becomes a box that sends "bang" to __vt1_3_0. text()
// makes the matching [r] in the subpatch from the same three numbers, which is why they are stored
// as well.
void Patch::message(int tick, const Sub &where, int to, const std::string &text, int inlet)
{
    if (where.canvas == 0)
        timed_.push_back({tick, escape(text), to, inlet, 0});
    else  // boxes sit in the test canvas; a receiver in the subpatch passes the message on
        timed_.push_back({tick, escape("; " + inlet_receiver(where.canvas, to, inlet) + " " + text), to, inlet,
                          where.canvas});
}

void Patch::send(int tick, const std::string &name, const std::string &text)
{
    // A target of -1 tells text() to leave the box's outlet unconnected, since the leading
    // semicolon already addresses a receiver.
    timed_.push_back({tick, escape("; " + name + " " + text), -1, 0, 0});
}

// Works on copies of the canvases, so rendering leaves the patch as it was. Generated boxes go
// behind the test's own in each canvas; put in front, they would shift the object numbers that the
// test's connections and messages hold.
std::string Patch::text(int ticks, const std::string &dir) const
{
    const size_t count = canvases_.size();
    // Generated boxes and connections of each canvas, after the test's own.
    std::vector<std::vector<std::string>> objects(count), wires(count);
    for (size_t c = 0; c < count; ++c) {
        objects[c] = canvases_[c].lines;
        wires[c] = canvases_[c].connections;
    }
    auto add = [&](size_t c, const std::string &kind, const std::string &body) {
        objects[c].push_back("#X " + kind + " " + place(static_cast<int>(c), static_cast<int>(objects[c].size())) +
                             " " + body + ";");
        return static_cast<int>(objects[c].size()) - 1;
    };
    auto wire = [&](size_t c, int a, int o, int b, int i) {
        wires[c].push_back("#X connect " + std::to_string(a) + " " + std::to_string(o) + " " + std::to_string(b) +
                           " " + std::to_string(i) + ";");
    };
    // Subpatch objects that receive messages, through one [r] per inlet.
    std::set<std::string> receivers;
    for (const Timed &t : timed_) {
        const std::string name = inlet_receiver(t.canvas, t.to, t.inlet);
        // Several messages to the same inlet share one receiver. A second [r] of that name would
        // deliver each message twice.
        if (t.canvas == 0 || !receivers.insert(name).second)
            continue;
        wire(t.canvas, add(t.canvas, "obj", "r " + name), 0, t.to, t.inlet);
    }
    for (size_t c = 1; c < count; ++c)
        if (!canvases_[c].reblock.empty())
            add(c, "obj", canvases_[c].reblock);

    // A trigger that fires the messages of one tick in the order given.
    auto chain = [&](int source, int outlet, int tick) {
        std::vector<const Timed *> due;
        for (const Timed &t : timed_)
            if (t.tick == tick)
                due.push_back(&t);
        if (due.empty())
            return;
        std::string bangs = "t";
        for (size_t i = 0; i < due.size(); ++i)
            bangs += " b";
        const int trigger = add(0, "obj", bangs);
        wire(0, source, outlet, trigger, 0);
        for (size_t j = 0; j < due.size(); ++j) {
            const int box = add(0, "msg", due[j]->msg);
            // A trigger fires its outlets from right to left. With three messages the first is
            // wired to outlet 2 and the last to outlet 0, which keeps the order of the calls.
            wire(0, trigger, static_cast<int>(due.size() - 1 - j), box, 0);
            if (due[j]->to >= 0 && due[j]->canvas == 0)
                wire(0, box, 0, due[j]->to, due[j]->inlet);
        }
    };

    // 64 is Pd's default block size, so no box is needed for it.
    if (block_size != 64)
        add(0, "obj", "block~ " + std::to_string(block_size));
    const int load = add(0, "obj", "loadbang");
    // Outlets fire from 4 down to 0, and the start depends on that order: 4 reads the input files,
    // 3 sends the messages of tick -1, 2 turns DSP on, 1 starts the players and recorders, 0 sends
    // the messages of tick 0. An input must be in its array before its player runs.
    const int start = add(0, "obj", "t b b b b b");
    wire(0, load, 0, start, 0);
    if (!loaded_.empty()) {
        std::string reads;
        // Joined by commas into one message box, which then sends [soundfiler] one read per array.
        for (const auto &[name, contents] : loaded_)
            reads += (reads.empty() ? "" : ", ") + ("read " + dir + "/" + name + ".in.wav " + name);
        const int box = add(0, "msg", escape(reads));
        wire(0, start, 4, box, 0);
        wire(0, box, 0, add(0, "obj", "soundfiler"), 0);
    }
    chain(start, 3, -1);
    wire(0, start, 2, add(0, "msg", escape("; pd dsp 1")), 0);
    for (int s : started_)
        wire(0, start, 1, s, 0);
    chain(start, 0, 0);

    // [bang~] fires after a block has been computed. [f] gives the old count, [+ 1] raises it and
    // stores it back through the cold inlet, so the first bang yields 1. A message for tick 3 thus
    // comes after three blocks, at sample 192 with blocks of 64.
    const int tick = add(0, "obj", "bang~");
    const int counter = add(0, "obj", "f");
    const int next = add(0, "obj", "+ 1");
    wire(0, tick, 0, counter, 0);
    wire(0, counter, 0, next, 0);
    wire(0, next, 0, counter, 1);
    std::set<int> ticks_due;
    // The set gives one [sel] per tick, however many messages share it. Ticks -1 and 0 were
    // handled above; a message at tick `ticks` or later is left out, because the run ends there.
    for (const Timed &t : timed_)
        if (t.tick > 0 && t.tick < ticks)
            ticks_due.insert(t.tick);
    for (int k : ticks_due) {
        const int select = add(0, "obj", "sel " + std::to_string(k));
        wire(0, next, 0, select, 0);
        chain(select, 0, k);
    }
    const int end = add(0, "obj", "sel " + std::to_string(ticks));
    wire(0, next, 0, end, 0);
    // Outlet 1 fires first and writes the arrays; only then does outlet 0 announce the end, upon
    // which the driver closes the patch.
    const int finish = add(0, "obj", "t b b");
    wire(0, end, 0, finish, 0);
    std::vector<std::string> written = dumps_;
    for (const std::string &name : flagged_)
        written.push_back(nonfinite_array(name));
    if (!written.empty()) {
        std::string writes;
        // Written as name.wav, while inputs are read from name.in.wav, so dumping a loaded array
        // does not overwrite its input.
        for (const std::string &name : written)
            writes += (writes.empty() ? "" : ", ") + ("write -bytes 4 " + dir + "/" + name + ".wav " + name);
        const int box = add(0, "msg", escape(writes));
        const int filer = add(0, "obj", "soundfiler");
        wire(0, finish, 1, box, 0);
        wire(0, box, 0, filer, 0);
    }
    wire(0, finish, 0, add(0, "msg", escape("; " + end_receiver + " bang")), 0);

    // Canvas c's lines, its subpatches expanded in place.
    std::ostringstream s;
    // A lambda cannot name itself, so it is handed itself as `self` to recurse. The child's "#N
    // canvas" and "#X restore" lines enclose its contents, and the restore line is what makes it
    // one object of the parent.
    auto emit = [&](auto &self, size_t c) -> void {
        for (const std::string &line : objects[c]) {
            if (!starts_with(line, sub_mark)) {
                s << line << '\n';
                continue;
            }
            std::istringstream fields(line.substr(sub_mark.size()));
            size_t child = 0;
            std::string x, y;
            fields >> child >> x >> y;
            s << "#N canvas 0 0 600 400 " << sub_name(static_cast<int>(child)) << " 0;\n";
            self(self, child);
            s << "#X restore " << x << ' ' << y << " pd " << sub_name(static_cast<int>(child)) << ";\n";
        }
        // After all boxes of this canvas, subpatches included, so that both ends of each
        // connection exist.
        for (const std::string &line : wires[c])
            s << line << '\n';
    };
    s << "#N canvas 0 0 1200 900 12;\n#N canvas 0 0 1200 900 test 0;\n";
    emit(emit, 0);
    s << "#X restore 20 20 pd test;\n";
    return s.str();
}

// Refusals and non-finite recordings fail the run unless the patch expects them; a sanitizer
// report, a timeout, a non-zero exit or an array not read back fails it regardless.
bool Result::ok() const
{
    if (!sanitizer_report().empty())
        return false;
    if (!refusals_expected && !refusals().empty())
        return false;
    if (!nonfinite_expected && !nonfinite.empty())
        return false;
    return !timed_out && exit_status == 0 && missing.empty();
}

std::string Result::sanitizer_report() const
{
    static const char *reports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                    "UndefinedBehaviorSanitizer"};
    // Searches the whole console, not just the part before the end line: leaks are reported when
    // the host exits, after that line.
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        for (const char *r : reports)
            if (line.find(r) != std::string::npos)
                return line;
    return {};
}

std::string Result::report() const
{
    std::ostringstream s;
    s << "host exit status " << exit_status << (timed_out ? " (timed out)" : "");
    if (!missing.empty())
        s << ", arrays not read back: " << missing;
    if (!refusals_expected && !refusals().empty())
        s << ", refused by the host: " << refusals().front();
    if (!nonfinite_expected && !nonfinite.empty())
        s << ", recordings not finite: " << nonfinite;
    s << "\n--- console ---\n" << console << "--- end ---";
    return s.str();
}

std::vector<std::string> Result::lines() const
{
    std::vector<std::string> out;
    // Cut at the end line, so what the host prints while closing the patch and quitting is not
    // taken for test output.
    std::istringstream in(console.substr(0, end_of_run));
    for (std::string line; std::getline(in, line);)
        if (!is_harness_noise(line) && !is_banner(line))
            out.push_back(line);
    return out;
}

std::vector<std::string> Result::printed(const std::string &label) const
{
    std::vector<std::string> out;
    // The colon and space belong to the match: label "a" takes "a: 1" and returns "1", but does
    // not take "ab: 1".
    const std::string prefix = label + ": ";
    std::istringstream in(console.substr(0, end_of_run));
    for (std::string line; std::getline(in, line);)
        if (starts_with(line, prefix))
            out.push_back(line.substr(prefix.size()));
    return out;
}

int Result::count(const std::string &line) const
{
    int n = 0;
    std::istringstream in(console.substr(0, end_of_run));
    // Counts whole lines that are equal, label included, not lines that merely contain the text.
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

const std::vector<float> &Result::array(const std::string &name) const
{
    auto it = arrays.find(name);
    // Throws for a name that was not dumped or whose file could not be read. The reference
    // returned lives as long as the Result.
    if (it == arrays.end())
        throw std::runtime_error("array not read back: " + name);
    return it->second;
}

std::vector<std::string> Result::refusals() const
{
    std::vector<std::string> out;
    std::istringstream in(console.substr(0, end_of_run));
    for (std::string line; std::getline(in, line);)
        if (is_refusal(line))
            out.push_back(line);
    return out;
}

std::string externals_dir() { return VANTOREL_EXTERNALS_DIR; }

bool sanitizer_build() { return !preload().empty(); }

std::vector<std::string> built_classes()
{
    std::vector<std::string> out;
    std::istringstream in(VANTOREL_CLASS_LIST);
    for (std::string c; in >> c;)
        out.push_back(c);
    return out;
}

Result run(const Patch &patch, int ticks, const Options &options)
{
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp() replaces the X's in this string itself, so the folder's name is read from it
    // afterwards. An empty TMPDIR counts as unset.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantorel-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a temporary folder");
    const std::string dir = templ;
    {
        // The inner scope closes the file, and so flushes it, before the host is started.
        std::ofstream out(dir + "/patch.pd");
        out << patch.text(ticks, dir);
    }
    for (const auto &[name, contents] : patch.loaded())
        if (!write_wav_floats(dir + "/" + name + ".in.wav", contents, patch.sample_rate))
            throw std::runtime_error("cannot write " + name + ".in.wav");
    {
        // A patch of its own closes the test patch, so that every object is
        // freed while the sanitizer watches, and quits. The delay lets the
        // test patch's last message return before the patch goes.
        std::ofstream out(dir + "/driver.pd");
        // The trigger's right outlet prints the end line first; the left one then closes the test
        // patch through the delay. That order puts whatever the closing prints behind the end
        // line.
        out << "#N canvas 0 0 450 300 12;\n#X obj 10 10 r " << end_receiver
            << ";\n#X obj 10 40 delay 0;\n"
               "#X msg 10 70 \\; pd-patch.pd dirty 0 \\; pd-patch.pd menuclose 1 \\; pd quit;\n"
               "#X obj 10 100 t b b;\n#X msg 100 130 end of the run;\n#X obj 100 160 print vantorel-harness;\n"
               "#X connect 0 0 3 0;\n#X connect 3 0 1 0;\n#X connect 3 1 4 0;\n#X connect 4 0 5 0;\n"
               "#X connect 1 0 2 0;\n";
    }

    // -batch runs without waiting for real time, and -noprefs and -nostdpath keep the user's own
    // settings and search folders out of the test. -stderr sends the console to the stream that
    // the child redirects into console.txt.
    std::vector<std::string> args = {"pd", "-batch", "-nogui", "-noprefs", "-nosound", "-stderr", "-nostdpath",
                                     "-path", externals_dir(), "-r", std::to_string(patch.sample_rate)};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    for (const char *file : {"/driver.pd", "/patch.pd"}) {
        args.push_back("-open");
        args.push_back(dir + file);
    }
    const std::string console_path = dir + "/console.txt";
    const char *host = std::getenv("VANTOREL_PD");

    // The environment, built before the fork.
    std::map<std::string, std::string> env;
    if (sanitizer_build()) {
        env["LD_PRELOAD"] = preload();
        env["ASAN_OPTIONS"] = "detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0";
        env["LSAN_OPTIONS"] = std::string("suppressions=") + VANTOREL_LEAK_SUPPRESSIONS + ":print_suppressions=0";
        env["UBSAN_OPTIONS"] = "print_stacktrace=1";
        if (options.memory_limit_mb > 0)
            env["ASAN_OPTIONS"] += ":allocator_may_return_null=1:max_allocation_size_mb=" +
                                   std::to_string(options.memory_limit_mb);
    }
    for (const auto &[name, value] : options.env) {
        const bool appended = name == "ASAN_OPTIONS" || name == "LSAN_OPTIONS" || name == "UBSAN_OPTIONS";
        std::string &slot = env[name];
        // A test's sanitizer options are added behind the harness's own after a colon, so those
        // stay in force; any other variable replaces the value set here.
        slot = appended && !slot.empty() ? slot + ":" + value : value;
    }
    // The limit in bytes, 512 giving 536870912, or 0 for none. AddressSanitizer reserves a huge
    // address range for its shadow memory, so a sanitizer build gets the limit through its
    // allocator options above instead.
    const rlim_t address_space =
        !sanitizer_build() && options.memory_limit_mb > 0 ? static_cast<rlim_t>(options.memory_limit_mb) << 20 : 0;

    Result result;
    result.refusals_expected = patch.expect_refusals;
    result.nonfinite_expected = patch.expect_nonfinite;
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own lets the timeout below also reach processes that the host
        // starts.
        setpgid(0, 0);
        const int fd = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (address_space) {
            // Set in the child, so it binds the host and not the test program; it survives the
            // exec.
            const rlimit limit = {address_space, address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // VANTOREL_PD names the host to run; unset or empty, "pd" is looked up on PATH.
        execvp(host && *host ? host : "pd", argv.data());
        // Reached only when the exec fails. The text lands in console.txt, since stderr already
        // points there, and _exit() keeps the child from running the test program's exit handlers
        // or flushing its copied buffers.
        std::fprintf(stderr, "cannot start the host: %s\n", std::strerror(errno));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            // The group may not exist yet if the child has not reached setpgid(), so the child is
            // also killed by number. The blocking waitpid() then reaps it and sets the status.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A death by signal is given as 128 plus its number, as shells do: a segmentation fault is
    // 139, and the SIGKILL of a timeout 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    {
        std::ifstream in(console_path);
        std::ostringstream s;
        s << in.rdbuf();
        result.console = s.str();
        // The newlines on both sides demand a whole line; the test below covers an end line that
        // comes first, with no newline before it. For "a: 1" and then the end line, find() gives 4
        // and end_of_run is 5, so the text kept is "a: 1" with its newline.
        const size_t end = result.console.find("\n" + end_line + "\n");
        if (starts_with(result.console, end_line + "\n"))
            result.end_of_run = 0;
        else if (end != std::string::npos)
            result.end_of_run = end + 1;
    }
    // A host that stopped before the last tick has written no files, so its arrays end up in
    // `missing` and the run is not ok.
    for (const std::string &name : patch.dumps()) {
        std::vector<float> data;
        if (read_wav_floats(dir + "/" + name + ".wav", data))
            result.arrays[name] = std::move(data);
        else
            result.missing += (result.missing.empty() ? "" : " ") + name;
    }
    for (const std::string &name : patch.recordings()) {
        std::vector<float> flags;
        if (!read_wav_floats(dir + "/" + nonfinite_array(name) + ".wav", flags)) {
            result.missing += (result.missing.empty() ? "" : " ") + nonfinite_array(name);
            continue;
        }
        // The first flag that is not 0 gives the position, as in "out from sample 12". A flag file
        // that cannot be read was counted as missing above, so it does not pass for a finite
        // recording.
        const auto bad = std::find_if(flags.begin(), flags.end(), [](float f) { return f != 0.0f; });
        if (bad != flags.end())
            result.nonfinite += (result.nonfinite.empty() ? "" : ", ") + name + " from sample " +
                                std::to_string(bad - flags.begin());
    }
    // Decided last, since ok() needs the exit status, the console and the arrays. A failed run
    // keeps its folder, with the patch, console and WAV files, and names it at the end of the
    // console text.
    if (result.ok()) {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
    } else {
        result.console += "[patch kept in " + dir + "]\n";
    }
    return result;
}

}  // namespace vt
