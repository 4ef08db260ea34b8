// Work spread over the processors this process may use, for the file codecs: compressing and
// decompressing independent strips of an image.
#pragma once

#include <cstddef>
#include <functional>

namespace vexolite_files {

// The processors this process may run on (at least 1).
int AvailableProcessors();

// Runs task(index, worker) for every index below `count` on up to `workers` threads, the calling
// thread among them; worker numbers run from 0 to the number of threads used less one, and one
// worker runs its tasks one after the other. Returns when every task has run. Tasks must not
// throw.
void RunTasks(size_t count, int workers, const std::function<void(size_t index, int worker)> &task);

}  // namespace vexolite_files
