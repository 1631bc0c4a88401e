#include "cairn/cairn_controller.h"

#include <algorithm>
#include <cmath>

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
        current_error = error;
        renderer.target_error = error;
        prioritizer.target_error = error;
    }
    ++frame;
    prioritizer.frame = frame;
}

void CairnController::frameStart()
{
    const auto now = std::chrono::steady_clock::now();
    const double ms = m_timed ? std::chrono::duration<double, std::milli>(now - last_frame_time).count() : 1.0;
    last_frame_time = now;
    m_timed = true;
    adaptError(ms);
    renderer.resetStatistics();
    previous_reached_error = reached_error;
    previous_faces_drawn = faces_drawn;
    gpu->deleteQueued();
}

void CairnController::frameEnd(bool handOver)
{
    reached_error = renderer.reached_error;
    faces_drawn = float(renderer.faces_drawn);
    if (handOver)
        updatePriorities();
}
