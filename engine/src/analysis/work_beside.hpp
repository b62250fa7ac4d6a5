// Parts of a long track's analysis that don't depend on each other run side by
// side: one on a thread of its own, the other on the caller's.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

namespace gps_track_speed::detail {

// Starts `work` on a thread of its own when `own_thread`, or else (and where no
// thread can be started) leaves it to run on the caller's thread when its result
// is asked for. get() returns what it returned and throws what it threw; the
// future, when dropped, waits for a started thread to end, so it is declared after
// everything the work reads.
template <class F>
std::future<std::invoke_result_t<F>> start_beside(bool own_thread, F work)
{
    if (own_thread) {
        try {
            return std::async(std::launch::async, work);
        } catch (const std::system_error&) {
            // No thread to be had (a limit on the process's threads or memory): the work waits its turn.
        }
    }
    return std::async(std::launch::deferred, std::move(work));
}

}  // namespace gps_track_speed::detail
