#pragma once

#include "vberror.h"

namespace tw::test {

// The error number a call raises, 0 when it succeeds.
template <typename F> int errorOf(F&& f)
{
    try {
        f();
    } catch (const VbError& e) {
        return e.number();
    }
    return 0;
}

} // namespace tw::test
