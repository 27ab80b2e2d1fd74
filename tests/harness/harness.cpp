/*
 * Collects object, array and wire text in a Patch, renders it as a Pd patch file, runs that file
 * in a child host process and reads back what the host left behind. An object is known everywhere
 * by its position in the line list, which is also the number Pd gives it in connect lines, so that
 * list is only ever appended to. Patch::text adds the start-up, tick-counting and shutdown objects
 * after the caller's own. run() writes the text to a fresh temporary folder, waits for the host
 * with a deadline, then fills a Result from the console file and the dumped WAV files.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <signal.h>
#include <sstream>
#include <stdexcept>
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
    // For example, "a;b" becomes "a \; b" and "$1" becomes "\$1".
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

// Lays boxes out in rows of six, 190 apart across and 40 down: index 7 gives "210 60". The
// position affects only how the patch looks when opened.
std::string place(int index)
{
    std::ostringstream s;
    s << 20 + (index % 6) * 190 << ' ' << 20 + (index / 6) * 40;
    return s.str();
}

// Nine significant digits are enough for any 32-bit float to survive the trip through text
// unchanged.
std::string float_text(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// Walks the RIFF chunks up to the first "data" chunk and copies its bytes out as floats. The
// format chunk is not looked at: the samples are 32-bit floats because text() asks soundfiler for
// "-bytes 4". Returns false if the file cannot be opened, has no RIFF/WAVE header or holds no data
// chunk.
bool read_wav_floats(const std::string &path, std::vector<float> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = u32(at + 4);
        if (!std::memcmp(bytes.data() + at, "data", 4)) {
            // A data size larger than the file is cut to the bytes present, and a partial last
            // sample is dropped: 10 bytes give 2 floats.
            size = std::min<size_t>(size, bytes.size() - at - 8);
            out.resize(size / 4);
            std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 4);
            return true;
        }
        // Chunks are padded to an even length, so a 5-byte chunk advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool is_harness_noise(const std::string &line)
{
    return line.find(": biggest amplitude = ") != std::string::npos || line.empty();
}

bool is_banner(const std::string &line) { return starts_with(line, "-<Vantorel 3.0>- (  "); }

}  // namespace

// The returned index is the entry's place in lines_, so each entry must create exactly one object
// in the subpatch.
int Patch::obj(const std::string &text)
{
    lines_.push_back("#X obj " + place(static_cast<int>(lines_.size())) + " " + text + ";");
    return static_cast<int>(lines_.size()) - 1;
}

void Patch::connect(int from, int outlet, int to, int inlet)
{
    std::ostringstream s;
    s << "#X connect " << from << ' ' << outlet << ' ' << to << ' ' << inlet << ';';
    connections_.push_back(s.str());
}

// The nested canvas, its array and the restore line go in as a single entry, because Pd counts the
// whole graph as one object of the enclosing patch. Empty contents still declare one point,
// without a "#A" data line.
int Patch::array(const std::string &name, const std::vector<float> &contents)
{
    std::ostringstream s;
    const size_t n = std::max<size_t>(contents.size(), 1);
    s << "#N canvas 0 0 450 300 (subpatch) 0;\n#X array " << name << ' ' << n << " float 0;\n";
    if (!contents.empty()) {
        s << "#A 0";
        for (float v : contents)
            s << ' ' << float_text(v);
        s << ";\n";
    }
    s << "#X coords 0 1 " << n << " -1 100 70 1 0 0;\n#X restore " << place(static_cast<int>(lines_.size()))
      << " graph;";
    lines_.push_back(s.str());
    return static_cast<int>(lines_.size()) - 1;
}

int Patch::array(const std::string &name, int n) { return array(name, std::vector<float>(std::max(n, 1), 0.0f)); }

// The counter gives each signal its own array name (__in0, __in1, ...), so several can play in one
// patch.
int Patch::signal(const std::vector<float> &samples)
{
    const std::string name = "__in" + std::to_string(signals_++);
    array(name, samples);
    const int play = obj("tabplay~ " + name);
    started_.push_back(play);
    return play;
}

void Patch::record(int from, int outlet, const std::string &name, int n)
{
    array(name, n);
    const int write = obj("tabwrite~ " + name);
    connect(from, outlet, write, 0);
    started_.push_back(write);
    dump(name);
}

void Patch::dump(const std::string &name) { dumps_.push_back(name); }

void Patch::print(int from, int outlet, const std::string &label) { connect(from, outlet, obj("print " + label), 0); }

void Patch::message(int tick, int to, const std::string &text, int inlet)
{
    timed_.push_back({tick, escape(text), to, inlet});
}

// The leading semicolon makes the message box address the named receiver itself, so the box needs
// no outgoing wire; the -1 target tells text() to add none.
void Patch::send(int tick, const std::string &name, const std::string &text)
{
    timed_.push_back({tick, escape("; " + name + " " + text), -1, 0});
}

// Works on copies of the object and wire lists, so the patch stays unchanged and can be rendered
// again. Helper objects are appended after the caller's, which keeps the indices handed out by
// obj() and array() valid.
std::string Patch::text(int ticks, const std::string &dir) const
{
    std::vector<std::string> objects = lines_;
    std::vector<std::string> wires = connections_;
    auto add = [&](const std::string &kind, const std::string &body) {
        objects.push_back("#X " + kind + " " + place(static_cast<int>(objects.size())) + " " + body + ";");
        return static_cast<int>(objects.size()) - 1;
    };
    auto wire = [&](int a, int o, int b, int i) {
        wires.push_back("#X connect " + std::to_string(a) + " " + std::to_string(o) + " " + std::to_string(b) +
                        " " + std::to_string(i) + ";");
    };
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
        const int trigger = add("obj", bangs);
        wire(source, outlet, trigger, 0);
        for (size_t j = 0; j < due.size(); ++j) {
            const int box = add("msg", due[j]->msg);
            // A trigger fires its outlets from right to left, so the first message gets the
            // rightmost one: of three messages, message 0 hangs on outlet 2 and message 2 on
            // outlet 0.
            wire(trigger, static_cast<int>(due.size() - 1 - j), box, 0);
            if (due[j]->to >= 0)
                wire(box, 0, due[j]->to, due[j]->inlet);
        }
    };

    if (block_size != 64)
        add("obj", "block~ " + std::to_string(block_size));
    const int load = add("obj", "loadbang");
    // Outlets fire 3, 2, 1, 0, which fixes the start-up order: the tick -1 messages, DSP on, the
    // players and recorders, then the tick 0 messages.
    const int start = add("obj", "t b b b b");
    wire(load, 0, start, 0);
    chain(start, 3, -1);
    wire(start, 2, add("msg", escape("; pd dsp 1")), 0);
    for (int s : started_)
        wire(start, 1, s, 0);
    chain(start, 0, 0);

    // Each bang~ makes "f" output its stored count, "+ 1" raises it, and the sum goes back to the
    // cold right inlet, which stores without output and so causes no loop. The selectors watch the
    // sum, which is 1 after the first tick.
    const int tick = add("obj", "bang~");
    const int count = add("obj", "f");
    const int next = add("obj", "+ 1");
    wire(tick, 0, count, 0);
    wire(count, 0, next, 0);
    wire(next, 0, count, 1);
    // A set gives one selector per tick however many messages share it. Ticks -1 and 0 were
    // chained at start-up; messages at or beyond the final tick are left out.
    std::set<int> ticks_due;
    for (const Timed &t : timed_)
        if (t.tick > 0 && t.tick < ticks)
            ticks_due.insert(t.tick);
    for (int k : ticks_due) {
        const int select = add("obj", "sel " + std::to_string(k));
        wire(next, 0, select, 0);
        chain(select, 0, k);
    }
    const int end = add("obj", "sel " + std::to_string(ticks));
    wire(next, 0, end, 0);
    // Outlet 1 fires first, so the arrays are written before outlet 0 makes the host quit.
    const int finish = add("obj", "t b b");
    wire(end, 0, finish, 0);
    if (!dumps_.empty()) {
        std::string writes;
        for (const std::string &name : dumps_)
            writes += (writes.empty() ? "" : ", ") + ("write -bytes 4 " + dir + "/" + name + ".wav " + name);
        // The escaped commas split the box into separate messages, one write command per array.
        const int box = add("msg", escape(writes));
        const int filer = add("obj", "soundfiler");
        wire(finish, 1, box, 0);
        wire(box, 0, filer, 0);
    }
    wire(finish, 0, add("msg", escape("; pd quit")), 0);

    std::ostringstream s;
    s << "#N canvas 0 0 1200 900 12;\n#N canvas 0 0 1200 900 test 0;\n";
    for (const std::string &line : objects)
        s << line << '\n';
    for (const std::string &line : wires)
        s << line << '\n';
    s << "#X restore 20 20 pd test;\n";
    return s.str();
}

// The console is searched as well as the exit status because a sanitizer can report an error and
// let the host carry on to a normal exit.
bool Result::ok() const
{
    static const char *reports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                    "UndefinedBehaviorSanitizer"};
    for (const char *r : reports)
        if (console.find(r) != std::string::npos)
            return false;
    return !timed_out && exit_status == 0 && missing.empty();
}

std::string Result::report() const
{
    std::ostringstream s;
    s << "host exit status " << exit_status << (timed_out ? " (timed out)" : "");
    if (!missing.empty())
        s << ", arrays not read back: " << missing;
    s << "\n--- console ---\n" << console << "--- end ---";
    return s.str();
}

std::vector<std::string> Result::lines() const
{
    std::vector<std::string> out;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (!is_harness_noise(line) && !is_banner(line))
            out.push_back(line);
    return out;
}

// Matches by line prefix: with label "out", the line "out: 1 2" yields "1 2".
std::vector<std::string> Result::printed(const std::string &label) const
{
    std::vector<std::string> out;
    const std::string prefix = label + ": ";
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (starts_with(line, prefix))
            out.push_back(line.substr(prefix.size()));
    return out;
}

int Result::count(const std::string &line) const
{
    int n = 0;
    std::istringstream in(console);
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

// Throws for an array that was not dumped or could not be read. The reference points into this
// Result and lasts no longer than it does.
const std::vector<float> &Result::array(const std::string &name) const
{
    auto it = arrays.find(name);
    if (it == arrays.end())
        throw std::runtime_error("array not read back: " + name);
    return it->second;
}

std::string externals_dir() { return VANTOREL_EXTERNALS_DIR; }

std::vector<std::string> built_classes()
{
    std::vector<std::string> out;
    std::istringstream in(VANTOREL_CLASS_LIST);
    for (std::string c; in >> c;)
        out.push_back(c);
    return out;
}

// Runs the host synchronously and reports a crash, a timeout or unread arrays through the Result;
// it throws only when the temporary folder cannot be made.
Result run(const Patch &patch, int ticks, const Options &options)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantorel-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so templ holds the real folder name only after this
    // call. The block below then closes the patch file, flushing it before the host starts.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a temporary folder");
    const std::string dir = templ;
    {
        std::ofstream out(dir + "/patch.pd");
        out << patch.text(ticks, dir);
    }

    std::vector<std::string> args = {"pd", "-batch", "-nogui", "-noprefs", "-nosound", "-stderr",
                                     "-path", externals_dir(), "-r", std::to_string(patch.sample_rate)};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    args.push_back("-open");
    args.push_back(dir + "/patch.pd");
    const std::string console_path = dir + "/console.txt";
    const std::string preload = VANTOREL_HOST_PRELOAD;
    const char *host = std::getenv("VANTOREL_PD");

    Result result;
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own lets the timeout kill the host together with any children it
        // starts.
        setpgid(0, 0);
        const int fd = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and its offset, so their output lands in one file
        // without overwriting each other.
        dup2(fd, 1);
        dup2(fd, 2);
        if (!preload.empty()) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
            // The host itself frees little at exit; leaks are not what this pass looks for.
            setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1);
            setenv("UBSAN_OPTIONS", "print_stacktrace=1", 1);
        }
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(host && *host ? host : "pd", argv.data());
        // Reached only if execvp fails. The message goes to the console file, and _exit leaves
        // without running the exit handlers copied from the parent.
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
            // Also kills the child directly, in case it has not yet entered its own group. The
            // blocking waitpid that follows reaps it and fills in the status.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Follows the shell convention for signals: a host killed by SIGKILL (9) gives 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    {
        std::ifstream in(console_path);
        std::ostringstream s;
        s << in.rdbuf();
        result.console = s.str();
    }
    for (const std::string &name : patch.dumps()) {
        std::vector<float> data;
        if (read_wav_floats(dir + "/" + name + ".wav", data))
            result.arrays[name] = std::move(data);
        else
            result.missing += (result.missing.empty() ? "" : " ") + name;
    }
    // The folder is removed only after a good run; otherwise the patch, console and WAV files stay
    // for inspection, and the console text names the place.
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
