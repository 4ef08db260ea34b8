/*
 * Shares indexed tasks among threads that each take the next index from one atomic counter, so a
 * thread that finishes early takes more tasks. The caller works as worker 0 and then joins its
 * helpers.
 */
#include "files/parallel_tasks.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vexolite_files {

int AvailableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void RunTasks(size_t count, int workers, const std::function<void(size_t index, int worker)> &task)
{
    std::atomic<size_t> next{0};
    const auto work = [&](int worker) {
        for (size_t index = next++; index < count; index = next++) task(index, worker);
    };
    if (count == 0) return;
    // These are the helpers besides the caller. With count 3 and workers 8 this is min(3, 8) - 1 =
    // 2, and workers of 0 or less count as 1.
    const size_t helpers = std::min(count, size_t(std::max(workers, 1))) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work, int(i) + 1);
        } catch (const std::system_error &) {
            break;  // no more threads to be had: the ones running share the tasks
        }
    }
    work(0);
    for (std::thread &thread : threads) thread.join();
}

}  // namespace vexolite_files
