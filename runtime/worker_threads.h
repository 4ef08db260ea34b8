// Short-lived worker threads, one per band of work: the caller fills an array of thread
// blocks, starts them all, waits for all of them and destroys them.
#pragma once

#include <cstdint>

#include "platform/sync.h"

using ThreadTask = uint32_t (*)(void *taskArguments);

struct ThreadBlock {
    void *securityAttributes = nullptr;
    uint32_t stackSize = 0;
    ThreadTask task = nullptr;
    void *TaskArguments = nullptr;  // owned by the block: allocate with operator new / malloc as
                                    // the owner of the task says; freed by DestroyThread
    void (*freeTaskArguments)(void *) = nullptr;  // how DestroyThread frees them (null: free())
    uint32_t creationFlags = 0;
    uint32_t threadId = 0;
    platform::Thread *threadHandle = nullptr;
    uint64_t index = 0;
};

// Cores, logical processors and packages of this machine, read once and kept. False when the
// counts could not be determined.
bool GetProcessorCounts(uint32_t *cores, uint32_t *logical, uint32_t *packages);
// Reads the counts from a directory laid out like /sys/devices/system/cpu (exposed for tests).
bool ReadProcessorCounts(const char *cpuDirectory, uint32_t *cores, uint32_t *logical,
                         uint32_t *packages);
uint32_t GetWorkerThreadCount();
// The rule of the worker count from the processor counts (exposed for tests).
uint32_t WorkerThreadCountFor(uint32_t logical, uint32_t cores);

// Starts one thread per block, in order; false (and the rest not started) at the first failure.
bool SpawnMultipleThreads(ThreadBlock *blocks, uint64_t count);
// Waits until every started thread of the array has ended, then closes and clears their
// handles. An alertable wait runs the calls queued for this thread meanwhile and gives up
// (false, threads still running) when one of them leaves *gResult non-zero or sets the cancel
// flag; the caller then waits again without alerts. A successful alertable wait has run every
// call the threads queued.
bool WaitForMultipleThreads(ThreadBlock *blocks, uint64_t count, bool alertable);
// Ends the block's thread and frees its TaskArguments. A thread that still runs cannot be
// stopped from outside safely: *gResult is set to -1715 (when no error is set yet), which the
// tasks watch, and the thread is waited for. False when the thread's state could not be read.
bool DestroyThread(ThreadBlock *block);

// A band of rows: [top, bottom).
struct RowBand {
    int64_t top;
    int64_t bottom;
};
// Splits rows [top, bottom) into at most maxBands bands (one-row bands when there are fewer
// rows than bands; the last band reaches the bottom). Returns the number of bands written.
uint64_t DivideIntoBands(int64_t top, int64_t bottom, uint64_t maxBands, RowBand *bands);
// Colour conversions split their rows into at most this many bands.
inline constexpr uint64_t kMaxColorConversionBands = 8;

// Set where a cancel is decided; alertable waits stop on it as on *gResult.
void SetWorkerCancelFlag(bool cancelled);
bool WorkerCancelFlag();
