#pragma once

// The start-up's milestones, written by the measured programs to their
// standard output as "NAME NANOSECONDS" on the monotonic clock, which the
// launcher reads too: it subtracts each from the next to time the phases.
// The launcher gives each run a pipe; the few lines cost nothing measurable.

#include <chrono>
#include <cstdio>

namespace bench {

inline void jalon(const char *nom)
{
    const auto instant = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%s %lld\n", nom,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(instant).count()));
    std::fflush(stdout);
}

} // namespace bench
