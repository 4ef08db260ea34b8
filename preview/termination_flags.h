// The render thread's stop flags: one per long-running stage, always raised and cleared together.
#pragma once

#include <atomic>

struct TerminationFlags {
    std::atomic<bool> requestLoop{false};
    std::atomic<bool> proxyRendering{false};
    std::atomic<bool> textureUpload{false};
    std::atomic<bool> effectDrawing{false};
    std::atomic<bool> imageScaling{false};

    void Raise();
    void Clear();
};
