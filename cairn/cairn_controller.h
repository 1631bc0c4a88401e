#pragma once
// The program's patch caches (RAM level, then GPU level), the renderer and
// the prioritizer, with the per-frame bookkeeping done on the GUI thread.
#include "cache/controller.h"
#include "cairn/cn_token.h"
#include "cairn/gpu_cache.h"
#include "cairn/prioritizer.h"
#include "cairn/ram_cache.h"
#include "cairn/renderer.h"

#include <chrono>

class CairnController : public Controller<CnToken>
{
public:
    static CairnController &instance();

    CairnController();
    // The program's instance is never destroyed; others stop and free their levels.
    ~CairnController() override;
    // GUI thread, GL context current, before drawing.
    void frameStart();
    // GUI thread, after drawing; `handOver`: new tokens and priorities go to the caches.
    void frameEnd(bool handOver);
    // Takes every patch of `model` out of the caches and frees its data and
    // GL buffers, so that the model can be deleted. GUI thread, GL context
    // current, outside a frame.
    void forget(const cn::Cairn *model);
    // The error adaptation step alone, for the measured cost of one frame's model.
    void adaptError(double milliseconds);

    uint32_t frame = 0;
    float fps = 0.0f;
    float target_fps = 30.0f;
    float current_error = 0.0f;
    // Coarsening stops here: a frame slowed by something other than the model
    // must not strip the model down to its root.
    float max_error = 8.0f;
    float reached_error = 0.0f;
    float previous_reached_error = 0.0f;
    float faces_drawn = 0.0f;
    float previous_faces_drawn = 0.0f;
    quint64 ram_capacity = 256000000;
    quint64 gpu_capacity = 128000000;
    cn::RamCache *ram;
    cn::GpuCache *gpu;
    cn::Renderer renderer;
    cn::Prioritizer prioritizer;

private:
    // The model's drawing time of an earlier frame, when known; -1 otherwise.
    double measuredModelMilliseconds();
    void beginModelTiming();
    void endModelTiming();
    void advanceFrame();
    bool gpuTimerWorks();

    int m_gpuTimer = -1; // unknown until a frame has a context
    unsigned m_timerQuery = 0;
    bool m_queryPending = false;
    bool m_timing = false; // this frame's model drawing is being measured
    std::chrono::steady_clock::time_point m_drawStart;
    double m_cpuMilliseconds = -1.0;
};
