#pragma once
// The done fraction of a whole build from the passes it makes. Each pass
// reports its own fraction and counts by its expected share of the time, so
// that a bar keeps moving through every pass and an estimate of the time
// left from the pace so far holds. The whole never goes back and ends at 1.
#include <functional>
#include <mutex>

namespace cn {

class BuildProgress
{
public:
    // In the order a build makes them.
    enum class Pass { Vertices, Weld, VerticesAgain, Faces, FaceNormals, Locate, Levels };
    using Report = std::function<void(double)>;

    explicit BuildProgress(Report report = nullptr) : m_report(std::move(report)) {}

    // A pass the build makes, with its expected share of the time (any unit);
    // a pass not planned counts for nothing.
    void plan(Pass pass, double share);
    // The pass's own done fraction; the passes before it are then done.
    // Safe to call from several threads.
    void update(Pass pass, double fraction);
    // update() of one pass as a callback; null without a report.
    Report of(Pass pass);
    // Everything is done.
    void finish();
    double fraction() const;

private:
    static constexpr int PASSES = int(Pass::Levels) + 1;

    double computed() const;

    Report m_report;
    double m_share[PASSES] = {};
    double m_done[PASSES] = {};
    double m_shown = 0;
    mutable std::mutex m_mutex;
};

} // namespace cn
