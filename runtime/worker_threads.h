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

bool GetProcessorCounts(uint32_t *cores, uint32_t *logical, uint32_t *packages);
uint32_t GetWorkerThreadCount();
// The rule of the worker count from the processor counts (exposed for tests).
uint32_t WorkerThreadCountFor(uint32_t logical, uint32_t cores);

bool SpawnMultipleThreads(ThreadBlock *blocks, uint64_t count);
bool WaitForMultipleThreads(ThreadBlock *blocks, uint64_t count, bool alertable);
bool DestroyThread(ThreadBlock *block);

// A band of rows: [top, bottom).
struct RowBand {
    int64_t top;
    int64_t bottom;
};
// Splits rows [top, bottom) into at most maxBands bands (one-row bands when there are fewer
// rows than bands; the last band reaches the bottom). Returns the number of bands written.
uint64_t DivideIntoBands(int64_t top, int64_t bottom, uint64_t maxBands, RowBand *bands);

// Set where a cancel is decided; alertable waits stop on it as on *gResult.
void SetWorkerCancelFlag(bool cancelled);
bool WorkerCancelFlag();
