#include "argreaders.h"

namespace vantorel {

void atom_arg_getfloat(t_float *dst, int index, int argc, const t_atom *argv)
{
    if (index < 0 || index >= argc || argv[index].a_type != A_FLOAT)
        return;
    *dst = argv[index].a_w.w_float;
}

void atom_arg_getsym(t_symbol **dst, int index, int argc, const t_atom *argv)
{
    if (index < 0 || index >= argc || argv[index].a_type != A_SYMBOL)
        return;
    *dst = argv[index].a_w.w_symbol;
}

int power_of_two(int n)
{
    // n - 1 is formed only for n > 0, so INT_MIN never overflows.
    return n > 0 && (n & (n - 1)) == 0 ? 1 : 0;
}

}  // namespace vantorel
