// Real-host test harness: builds a patch in code, runs Pd in batch mode on it
// and hands back the recorded arrays, the [print] messages and the console.
//
// Everything lives in one subpatch, re-blocked with [block~ N] when the block
// size is not 64. Time is counted in ticks of that subpatch with [bang~]: a
// message scheduled for tick k reaches its object after k ticks have run and
// before tick k+1 (tick 0: right after the DSP start at load). One tick is
// max(N, 64) samples. Tick -1 means at load, before DSP starts.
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
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vt {

class Patch {
public:
    int sample_rate = 44100;  // passed to the host with -r
    int block_size = 64;      // the subpatch's [block~]

    // An object box with the given text; returns its index for connect().
    int obj(const std::string &text);
    void connect(int from, int outlet, int to, int inlet);

    // A float array of the given contents (its length is the contents' size).
    int array(const std::string &name, const std::vector<float> &contents);
    // A zeroed float array of n points.
    int array(const std::string &name, int n);

    // A [tabplay~] of the samples, started with the first DSP block; returns it.
    int signal(const std::vector<float> &samples);
    // Records n samples of an outlet into a new array, from the first DSP block.
    void record(int from, int outlet, const std::string &name, int n);
    // Reads array `name` back after the run (record() does this itself).
    void dump(const std::string &name);
    // A [print label] on an outlet; its messages come back in Result::printed(label).
    void print(int from, int outlet, const std::string &label);

    // A message box holding `text` (plain Pd message text) sent to inlet
    // `inlet` of `to` at tick `tick`. Messages of one tick go out in the order given.
    void message(int tick, int to, const std::string &text, int inlet = 0);
    // Sends `text` to the receiver `name` (an array, "pd", ...) at tick `tick`.
    void send(int tick, const std::string &name, const std::string &text);

    std::string text(int ticks, const std::string &dir) const;
    const std::vector<std::string> &dumps() const { return dumps_; }

private:
    struct Timed {
        int tick;
        std::string msg;  // message box contents, already escaped
        int to;           // target object, or -1 for a send message
        int inlet;
    };
    std::vector<std::string> lines_;        // object lines of the subpatch
    std::vector<std::string> connections_;  // connect lines
    std::vector<std::string> dumps_;
    std::vector<Timed> timed_;
    std::vector<int> started_;  // tabplay~/tabwrite~ banged with the first block
    int signals_ = 0;
};

struct Result {
    int exit_status = -1;        // the host's exit code, or 128 + signal
    bool timed_out = false;
    std::string console;         // everything the host wrote
    std::map<std::string, std::vector<float>> arrays;
    std::string missing;         // arrays that could not be read back

    // Exited on its own with status 0, every dump read, no sanitizer report.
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
};

struct Options {
    int timeout_seconds = 120;
    std::vector<std::string> extra_args;  // further host arguments
};

// Runs the patch for `ticks` ticks of its subpatch and quits.
Result run(const Patch &patch, int ticks, const Options &options = {});

// The classes this build makes, and the folder that holds them.
std::vector<std::string> built_classes();
std::string externals_dir();

}  // namespace vt
