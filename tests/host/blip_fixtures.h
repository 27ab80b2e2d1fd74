// What the blipnum~ and blipcue~ tests share: the object in [pd sub], made by
// messages, on a click at every sample, the subpatch cleared after three
// blocks, when the host's clock for the tick has fired ahead of the object's.
#pragma once

#include "harness.h"

#include <string>
#include <vector>

namespace blip_fixtures {

// Runs six blocks of `object` in [pd sub] printing as `tag`; "marker: cleared"
// is posted right after the clear.
inline vt::Result cleared_in_subpatch(const std::string &object, const std::string &tag)
{
    vt::Patch p;
    p.obj("pd sub");
    for (const std::string &m : {std::string("obj 10 10 sig~ 7"), "obj 10 40 " + object, "obj 10 70 print " + tag,
                                 std::string("connect 0 0 1 0"), std::string("connect 1 0 2 0")})
        p.send(-1, "pd-sub", m);
    const int marker = p.obj("print marker");
    p.send(3, "pd-sub", "clear");
    p.message(3, marker, "cleared");
    return vt::run(p, 6);
}

// Where `line` stands in `got` (got.size() when it is not there).
inline size_t index_of(const std::vector<std::string> &got, const std::string &line)
{
    size_t at = 0;
    while (at < got.size() && got[at] != line)
        ++at;
    return at;
}

}  // namespace blip_fixtures
