// Real-host test harness: builds a patch in code, runs Pd in batch mode on it
// and hands back the recorded arrays, the [print] messages and the console.
//
// Everything lives in one subpatch, the test canvas, re-blocked with
// [block~ N] when the block size is not 64. Time is counted in ticks of that
// canvas with [bang~]: a message scheduled for tick k reaches its object after
// k ticks have run and before tick k+1 (tick 0: right after the DSP start at
// load). One tick is max(N, 64) samples. Tick -1 means at load, before DSP
// starts. After the last tick the recorded arrays are written out and the run
// ends: what objects print after it (from clocks the last block armed, or
// while they are freed) is left out of Result's lines, printed() and count(),
// though not out of `console`. Then the patch is closed (every object's free
// routine runs) and the host quits.
//
//   vt::Patch p;
//   p.array("snd", {1, 2, 3, 4});
//   int clicks = p.signal({1, 0, 0, 0});
//   int pl = p.obj("player~ snd");
//   p.connect(clicks, 0, pl, 0);
//   p.record(pl, 0, "out", 16);
//   p.message(2, pl, "stop");
//   vt::Result r = vt::run(p, 4);
//   ASSERT_TRUE(r.ok()) << r.report();
//   r.array("out") ...
//
// A run fails (Result::ok() is false) when the host crashes, hangs, exits with
// an error, a sanitizer reports anything (leaks included, in the sanitizer
// build), an array cannot be read back, or the host refuses something: an
// object it "couldn't create", a message with "no method for" it, "bad
// arguments for message", or a message an inlet did not expect. A test that
// means to provoke such a refusal says so with `Patch::expect_refusals`.
//
// Subpatches re-blocked for overlap or resampling:
//
//   vt::Sub fft = p.subpatch("block~ 512 4");
//   int in = p.obj(fft, "inlet~");          // the box's inlets and outlets are
//   int x = p.obj(fft, "prismoid~ 2");      // its [inlet~]s and [outlet~]s in
//   int out = p.obj(fft, "outlet~");        // the order they were made
//   p.connect(fft, in, 0, x, 0);
//   p.connect(fft, x, 0, out, 0);
//   p.connect(source, 0, fft.box, 0);       // fft.box: the box in its parent
//   p.message(3, fft, x, "mute 1");
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// A canvas of the patch: the test canvas (the default), or a subpatch made by
// Patch::subpatch(), whose box is object `box` of its parent canvas and whose
// receiver is "pd-" + name.
struct Sub {
    int canvas = 0;
    int box = -1;
    std::string name = "test";
};

class Patch {
public:
    int sample_rate = 44100;  // passed to the host with -r
    int block_size = 64;      // the test canvas's [block~]
    // The test provokes refusals ("couldn't create", "no method for", "bad
    // arguments", an unexpected message to an inlet): they do not fail the
    // run, and the test checks the console itself.
    bool expect_refusals = false;
    // Recordings may hold infinities or NaN. The host's recorder stores them
    // (and denormals) as 0; without this flag a recording that held any fails
    // the run, and Result::nonfinite names it.
    bool expect_nonfinite = false;

    // An object box with the given text; returns its index for connect().
    int obj(const std::string &text);
    void connect(int from, int outlet, int to, int inlet);

    // A float array of the given contents (its length is the contents' size).
    // Contents with infinities or NaN are loaded bit for bit from a sound file at load.
    int array(const std::string &name, const std::vector<float> &contents);
    // A zeroed float array of n points.
    int array(const std::string &name, int n);

    // A [tabplay~] of the samples, started with the first DSP block; returns it.
    int signal(const std::vector<float> &samples);
    // A constant signal; infinities and NaN too (a float message can carry neither).
    int constant(float value);
    // The same from text: "inf", "-inf", "nan", or a number as the host reads it.
    int constant(const std::string &value);
    // Records n samples of an outlet into a new array, from tick `from_tick`
    // on (0: from the first DSP block). Infinities and NaN read back as 0 and
    // fail the run unless the patch expects them.
    void record(int from, int outlet, const std::string &name, int n, int from_tick = 0);
    // Reads array `name` back after the run (record() does this itself).
    void dump(const std::string &name);
    // A [print label] on an outlet; its messages come back in Result::printed(label).
    void print(int from, int outlet, const std::string &label);

    // A message box holding `text` (plain Pd message text) sent to inlet
    // `inlet` of `to` at tick `tick`. Messages of one tick go out in the order given.
    void message(int tick, int to, const std::string &text, int inlet = 0);
    // Sends `text` to the receiver `name` (an array, "pd", ...) at tick `tick`.
    void send(int tick, const std::string &name, const std::string &text);

    // A subpatch box in canvas `parent` (the test canvas by default), holding
    // `reblock` when it is not empty: "block~ N overlap upsample" or a
    // [switch~]. Its objects are numbered from 0 like the test canvas's; the
    // harness adds its [block~] and the receivers of messages to its objects
    // after them, so objects that messages to "pd-" + name make while it runs
    // are numbered from there on.
    Sub subpatch(const std::string &reblock = "", const Sub &parent = {});
    // The same as above, in the canvas `where`.
    int obj(const Sub &where, const std::string &text);
    void connect(const Sub &where, int from, int outlet, int to, int inlet);
    void print(const Sub &where, int from, int outlet, const std::string &label);
    void message(int tick, const Sub &where, int to, const std::string &text, int inlet = 0);
    void record(const Sub &where, int from, int outlet, const std::string &name, int n, int from_tick = 0);

    std::string text(int ticks, const std::string &dir) const;
    const std::vector<std::string> &dumps() const { return dumps_; }
    // Recordings checked for values that are not finite.
    const std::vector<std::string> &recordings() const { return flagged_; }
    // Arrays whose contents (with infinities or NaN) are loaded from sound files at load.
    const std::map<std::string, std::vector<float>> &loaded() const { return loaded_; }

private:
    struct Timed {
        int tick;
        std::string msg;  // message box contents, already escaped
        int to;           // target object, or -1 for a send message
        int inlet;
        int canvas;
    };
    struct Canvas {
        std::vector<std::string> lines;        // object lines; a subpatch's line names its canvas
        std::vector<std::string> connections;  // connect lines
        std::string reblock;
    };
    std::vector<Canvas> canvases_ = std::vector<Canvas>(1);
    std::vector<std::string> dumps_;
    std::vector<std::string> flagged_;
    std::vector<Timed> timed_;
    std::vector<int> started_;  // tabplay~/tabwrite~ banged with the first block
    std::map<std::string, std::vector<float>> loaded_;
    int signals_ = 0;
};

struct Result {
    int exit_status = -1;        // the host's exit code, or 128 + signal
    bool timed_out = false;
    bool refusals_expected = false;  // from the patch
    bool nonfinite_expected = false;  // from the patch
    std::string console;         // everything the host wrote
    size_t end_of_run = std::string::npos;  // where the run's end shows in `console`
    std::map<std::string, std::vector<float>> arrays;
    std::string missing;         // arrays that could not be read back
    std::string nonfinite;       // recordings that held infinities or NaN, with the first such sample

    // Exited on its own with status 0, every dump read, no sanitizer report,
    // no refusal and no value that is not finite in a recording, unless the
    // patch expects them.
    bool ok() const;
    // The console with the exit status, for failure messages.
    std::string report() const;
    // The console's lines without the harness's own and the host's start-up noise.
    std::vector<std::string> lines() const;
    // Messages that reached [print label], in order, without the "label: " prefix.
    std::vector<std::string> printed(const std::string &label) const;
    // Number of console lines equal to `line`.
    int count(const std::string &line) const;
    const std::vector<float> &array(const std::string &name) const;
    // The console lines where the host refused an object or a message.
    std::vector<std::string> refusals() const;
    // A sanitizer's report in the console (its first line), or "".
    std::string sanitizer_report() const;
};

struct Options {
    int timeout_seconds = 120;
    std::vector<std::string> extra_args;  // further host arguments
    // Environment of the host. Values for ASAN_OPTIONS, LSAN_OPTIONS and
    // UBSAN_OPTIONS are appended to the harness's own.
    std::vector<std::pair<std::string, std::string>> env;
    // Memory the host may take, in MB (0: no limit). The plain build limits
    // its address space; the sanitizer build, whose shadow memory needs a
    // huge address space, refuses every single allocation beyond it instead.
    int memory_limit_mb = 0;
};

// Runs the patch for `ticks` ticks of its test canvas and quits.
Result run(const Patch &patch, int ticks, const Options &options = {});

// The classes this build makes, and the folder that holds them.
std::vector<std::string> built_classes();
std::string externals_dir();
// Whether the host runs under the sanitizers (the sanitizer build).
bool sanitizer_build();

}  // namespace vt
