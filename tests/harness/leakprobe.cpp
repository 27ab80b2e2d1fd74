// A test-only object that keeps what it allocates: [leakprobe] takes 4000
// bytes when it is made and posts "leakprobe: freed" from its free routine
// without giving them back. The harness's own tests use it to show that the
// patch is closed before the host quits and that the sanitizer build reports
// the lost memory.
#include "host.h"

namespace {

t_class *leakprobe_class;

struct t_leakprobe {
    t_object obj;
    void *kept;
};

void *leakprobe_new(void)
{
    t_leakprobe *x = reinterpret_cast<t_leakprobe *>(pd_new(leakprobe_class));
    x->kept = getbytes(4000);
    return x;
}

void leakprobe_free(t_leakprobe *) { post("leakprobe: freed"); }

}  // namespace

VANTOREL_SETUP leakprobe_setup(void)
{
    leakprobe_class = class_new(gensym("leakprobe"), reinterpret_cast<t_newmethod>(leakprobe_new),
                                reinterpret_cast<t_method>(leakprobe_free), sizeof(t_leakprobe), 0, A_NULL);
}
