#include <GL/glew.h>

#include "cairn/cairn_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

CairnController &CairnController::instance()
{
    // Never destroyed: its threads may still read through models at exit.
    static CairnController *controller = new CairnController;
    return *controller;
}

CairnController::CairnController()
    : ram(new cn::RamCache(ram_capacity)), gpu(new cn::GpuCache(gpu_capacity))
{
    addCache(ram);
    addCache(gpu);
    provider.max_tokens = 300;
    prioritizer.new_tokens = &tokens;
    prioritizer.prefetch_budget = 200;
}

CairnController::~CairnController()
{
    if (paused)
        resume();
    stop();
    delete gpu;
    delete ram;
}

void CairnController::forget(const cn::Cairn *model)
{
    const bool running = !stopped;
    if (paused)
        resume();
    stop();
    const auto belongs = [model](CnToken *token) { return token->owner == model; };
    tokens.erase(std::remove_if(tokens.begin(), tokens.end(), belongs), tokens.end());
    for (auto it = caches.rbegin(); it != caches.rend(); ++it)
        (*it)->removeIf(belongs);
    provider.removeIf(belongs);
    gpu->deleteQueued();
    if (running)
        start();
}

void CairnController::adaptError(double milliseconds)
{
    if (milliseconds < 1.0)
        milliseconds = 1.0;
    fps = float(0.2 * (1000.0 / milliseconds) + 0.8 * fps);
    if (target_fps > 0.0f && std::fabs(fps - target_fps) > 5.0f) {
        float error = fps < target_fps ? current_error * 1.2f : current_error * 0.8f;
        if (error < 1.0f)
            error = 1.0f;
        if (error > max_error)
            error = max_error;
        current_error = error;
        renderer.target_error = error;
        prioritizer.target_error = error;
    }
    advanceFrame();
}

void CairnController::advanceFrame()
{
    ++frame;
    prioritizer.frame = frame;
}

double CairnController::measuredModelMilliseconds()
{
    if (!m_queryPending)
        return std::exchange(m_cpuMilliseconds, -1.0);
    GLint available = 0;
    glGetQueryObjectiv(m_timerQuery, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available)
        return -1.0; // never wait for the GPU; a later frame reads it
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(m_timerQuery, GL_QUERY_RESULT, &nanoseconds);
    m_queryPending = false;
    return double(nanoseconds) / 1.0e6;
}

bool CairnController::gpuTimerWorks()
{
    // A software renderer rasterizes at the next flush, long after the
    // query's end was stamped: its elapsed times say little. There the
    // processor's clock around a finished draw is the measure.
    if (m_gpuTimer < 0) {
        const char *name = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        const bool software = name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe")
                                       || std::strstr(name, "Software"));
        m_gpuTimer = !software && (GLEW_ARB_timer_query || GLEW_VERSION_3_3) ? 1 : 0;
    }
    return m_gpuTimer == 1;
}

void CairnController::beginModelTiming()
{
    // The model's own cost, not the interval between frames: idle time and
    // other drawing (photos, strips) say nothing about the model's detail.
    m_timing = true;
    if (gpuTimerWorks()) {
        // One query in flight: while the last one's result is not in, this frame goes unmeasured.
        m_timing = !m_queryPending;
        if (m_timing) {
            if (!m_timerQuery)
                glGenQueries(1, &m_timerQuery);
            glBeginQuery(GL_TIME_ELAPSED, m_timerQuery);
            m_queryPending = true;
            m_cpuMilliseconds = -1.0;
        }
        return;
    }
    glFinish();
    m_drawStart = std::chrono::steady_clock::now();
}

void CairnController::endModelTiming()
{
    if (!m_timing)
        return;
    m_timing = false;
    if (m_queryPending) {
        glEndQuery(GL_TIME_ELAPSED);
        return;
    }
    glFinish();
    m_cpuMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_drawStart).count();
}

void CairnController::frameStart()
{
    const double ms = measuredModelMilliseconds();
    if (ms >= 0.0)
        adaptError(ms);
    else
        advanceFrame();
    beginModelTiming();
    renderer.resetStatistics();
    previous_reached_error = reached_error;
    previous_faces_drawn = faces_drawn;
    gpu->deleteQueued();
    gpu->rearmArrivals();
}

void CairnController::frameEnd(bool handOver)
{
    endModelTiming();
    reached_error = renderer.reached_error;
    faces_drawn = float(renderer.faces_drawn);
    if (handOver)
        updatePriorities();
}
