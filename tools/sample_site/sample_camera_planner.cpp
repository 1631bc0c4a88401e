/*
 * Plans every camera of the sample site from the terrain and the options. groundPhotos first walks
 * a loop around the site at eye height, aiming at each trench in turn. It then adds one close-up
 * per remaining slot at a trench rim and stamps the photos with times over four working days.
 * aerialPhotos lays out one or two back-and-forth drone flights over the site. All cameras come
 * from lookAt, so they share one set of intrinsics. Each list draws from its own random stream,
 * seeded from options.seed plus a fixed offset, so the output repeats for a given seed and does
 * not depend on which list is asked for first.
 */
#include "tools/sample_site/sample_camera_planner.h"

#include "tools/sample_site/sample_random.h"

#include <algorithm>
#include <cmath>

namespace sample {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Height of the photographer's eye above the ground surface, added to the terrain height at the
// standing point.
constexpr double kEyeHeight = 1.6;
constexpr int kDays = 4;
// Day 0 of the ground collection. The aerial flights take place on days 1 and 3 after it.
const QDate kFirstDay(2023, 6, 12);

QString stem(const char *prefix, int index)
{
    // The index is zero-padded to three digits: stem("g", 7) gives "g007", and 1000 gives "g1000".
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(index, 3, 10, QChar('0'));
}

} // namespace

SampleCameraPlanner::SampleCameraPlanner(const SampleTerrain &terrain, const SampleSiteOptions &options)
    : m_terrain(terrain)
    , m_options(options)
{
}

qvx::Shotf SampleCameraPlanner::lookAt(const QVector3D &eye, const QVector3D &target)
{
    // right, up and forward form an orthonormal frame with z as the world up. The aerial eyes sit
    // a horizontal look-ahead behind their target, so forward is never vertical there.
    const QVector3D forward = (target - eye).normalized();
    const QVector3D right = QVector3D::crossProduct(forward, QVector3D(0, 0, 1)).normalized();
    const QVector3D up = QVector3D::crossProduct(right, forward);
    qvx::Shotf shot;
    const float halfHeightMm = kPhotoHeight * kPixelSizeMm * 0.5f;
    // The focal length makes the photo's vertical field of view equal kVerticalFieldOfViewDegrees.
    // With 48 degrees, tan(24°) ≈ 0.445, so the focal length is about 2.25 times half the sensor
    // height in millimetres.
    shot.FocalMm = float(halfHeightMm / std::tan(kVerticalFieldOfViewDegrees * 0.5 * kPi / 180.0));
    shot.ViewportPx = qvx::Point2<std::int32_t>(kPhotoWidth, kPhotoHeight);
    shot.PixelSizeMm = qvx::Point2f(kPixelSizeMm, kPixelSizeMm);
    shot.CenterPx = qvx::Point2f(kPhotoWidth / 2, kPhotoHeight / 2);
    // The rotation's rows are the camera's axes in world terms, so it turns world directions into
    // camera ones. The camera looks along its own −z, which is why the third row is −forward.
    const QVector3D rows[3] = {right, up, -forward};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            shot.rotation(r, c) = rows[r][c];
    // The translation holds the eye position itself. The index writer negates it when it writes.
    shot.translation = qvx::Point3f(eye.x(), eye.y(), eye.z());
    return shot;
}

bool SampleCameraPlanner::standable(double x, double y, double clearance) const
{
    // A point counts as standable only if it lies inside 92% of the half size on both axes and
    // trenchAt reports a negative value for that point and clearance.
    const double limit = 0.92 * m_terrain.halfSize();
    return std::abs(x) < limit && std::abs(y) < limit && m_terrain.trenchAt(x, y, clearance) < 0;
}

QVector3D SampleCameraPlanner::loopEye(int i, int count, SampleRandom &random) const
{
    const double h = m_terrain.halfSize();
    // The −π/2 shift puts photo 0 at the south of the site (negative y). The loop then runs
    // counter-clockwise, with up to ±0.08 rad of jitter on each angle.
    const double angle = 2.0 * kPi * i / count + random.uniform(-0.08, 0.08) - kPi / 2;
    double radius = h * random.uniform(0.58, 0.66);
    double x = radius * std::cos(angle);
    double y = radius * std::sin(angle);
    // The eye is pulled toward the centre 0.5 at a time until it is standable. For example, a
    // radius of 30 tries 29.5, then 29, and so on. The loop stops once the radius reaches 1 or
    // less, even if that point is still not standable.
    while (!standable(x, y) && radius > 1.0) {
        radius -= 0.5;
        x = radius * std::cos(angle);
        y = radius * std::sin(angle);
    }
    return QVector3D(float(x), float(y), float(m_terrain.height(x, y) + kEyeHeight));
}

void SampleCameraPlanner::addCloseUp(int j, int count, SampleRandom &random, std::vector<SamplePhoto> &photos) const
{
    const std::vector<Trench> &trenches = m_terrain.trenches();
    // Spreads the close-ups evenly over the trenches. For example, 3 close-ups over 5 trenches
    // pick trenches 0, 1 and 3.
    const Trench &t = trenches[size_t(j * int(trenches.size()) / count)];
    // The side to try first is random, but all four sides are tried in turn before giving up.
    const int firstSide = random.below(4);
    for (int k = 0; k < 4; ++k) {
        // Sides 0..3: south, east, north, west of the trench.
        const int side = (firstSide + k) % 4;
        const double along = random.uniform(-0.6, 0.6);
        const double ox = side == 1 ? 1.0 : side == 3 ? -1.0 : 0.0;
        const double oy = side == 2 ? 1.0 : side == 0 ? -1.0 : 0.0;
        // The rim point sits on the chosen side's edge. Along that edge it slides by `along`, up
        // to 60% of the half-length. For example, side 1 gives x = centreX + halfX.
        const double rimX = t.centreX + (ox != 0 ? ox * t.halfX : along * t.halfX);
        const double rimY = t.centreY + (oy != 0 ? oy * t.halfY : along * t.halfY);
        // The eye stands 1.2 outward from the rim and must keep 0.8 of clearance from any trench.
        const double eyeX = rimX + ox * 1.2;
        const double eyeY = rimY + oy * 1.2;
        if (!standable(eyeX, eyeY, 0.8))
            continue;
        // Across the trench, so the walls and the far face are in view.
        const double targetX = rimX + (t.centreX - rimX) * 1.3;
        const double targetY = rimY + (t.centreY - rimY) * 1.3;
        SamplePhoto photo;
        // The eye height here comes from naturalHeight, whereas loopEye uses height.
        photo.camera = lookAt(QVector3D(float(eyeX), float(eyeY), float(m_terrain.naturalHeight(eyeX, eyeY) + kEyeHeight)),
                              QVector3D(float(targetX), float(targetY), float(t.floor + 0.3)));
        photos.push_back(photo);
        return;
    }
    // Nowhere to stand beside this trench: a view from the walk instead.
    SamplePhoto photo;
    // The fallback uses close-up index j on a loop of `count` positions. Either branch adds
    // exactly one photo, so each close-up slot yields one photo.
    const QVector3D eye = loopEye(j, count, random);
    photo.camera = lookAt(eye, QVector3D(float(t.centreX), float(t.centreY), float(t.floor)));
    photos.push_back(photo);
}

std::vector<SamplePhoto> SampleCameraPlanner::groundPhotos() const
{
    SampleRandom random(m_options.seed + 101);
    const int count = m_options.groundPhotos;
    // Half the photos, rounded up, go to the loop and the rest to close-ups. For example, 9 photos
    // give 5 loop shots and 4 close-ups.
    const int loop = (count + 1) / 2;
    const std::vector<Trench> &trenches = m_terrain.trenches();
    std::vector<SamplePhoto> photos;
    for (int i = 0; i < loop; ++i) {
        const QVector3D eye = loopEye(i, loop, random);
        QVector3D target(0, 0, 0);
        if (!trenches.empty()) {
            // Loop shots aim at the trenches in turn, jittered up to 2 in each horizontal
            // direction and 0.8 above the floor. With no trenches they aim at the origin.
            const Trench &t = trenches[size_t(i) % trenches.size()];
            target = QVector3D(float(t.centreX + random.uniform(-2.0, 2.0)), float(t.centreY + random.uniform(-2.0, 2.0)),
                               float(t.floor + 0.8));
        }
        SamplePhoto photo;
        photo.camera = lookAt(eye, target);
        photos.push_back(photo);
    }
    // With no trenches no close-ups are added, so only the loop's photos are returned.
    for (int j = 0; j < count - loop && !trenches.empty(); ++j)
        addCloseUp(j, count - loop, random, photos);

    // Four working days, photographed in the order of the walk.
    const int perDay = std::max(1, (count + kDays - 1) / kDays);
    // perDay is count / 4 rounded up, and each group of perDay photos starts a new day at 08:40
    // UTC. For example, 9 photos give perDay 3, so days 0, 1 and 2 hold 3 photos each and day 3
    // holds none.
    QDateTime clock;
    for (size_t i = 0; i < photos.size(); ++i) {
        if (i % size_t(perDay) == 0)
            clock = QDateTime(kFirstDay.addDays(qint64(i) / perDay), QTime(8, 40, 0), Qt::UTC);
        // Each photo is 90 seconds plus random.below(120) seconds after the one before it, so
        // times rise strictly within a day.
        clock = clock.addSecs(90 + random.below(120));
        photos[i].time = clock;
        // sem and stem both follow the photo's place in the walk order.
        photos[i].sem = int(i);
        photos[i].stem = stem("g", int(i));
    }
    return photos;
}

std::vector<SamplePhoto> SampleCameraPlanner::aerialPhotos() const
{
    SampleRandom random(m_options.seed + 202);
    const double h = m_terrain.halfSize();
    const int count = m_options.aerialPhotos;
    // Two flights are planned whenever there are at least two photos. A single photo gives one
    // flight.
    const int flights = count >= 2 ? 2 : 1;
    const double altitude = 0.6 * h + 5.0;
    const double lookAhead = 0.45 * h;
    std::vector<SamplePhoto> photos;
    for (int f = 0; f < flights; ++f) {
        // The first flight takes the odd photo. For example, 7 photos give 4 and 3.
        const int inFlight = count / flights + (f < count % flights ? 1 : 0);
        // Each flight has up to 5 photos per line. Example: 12 photos give lines = 3 and perLine =
        // 4. The last line may be shorter.
        const int lines = std::max(1, (inFlight + 4) / 5);
        const int perLine = (inFlight + lines - 1) / lines;
        // Flight 0 starts on day 1 at 10:05 and flight 1 on day 3 at 17:20, both in UTC.
        QDateTime clock(kFirstDay.addDays(1 + 2 * f), f == 0 ? QTime(10, 5, 0) : QTime(17, 20, 0), Qt::UTC);
        for (int k = 0; k < inFlight; ++k) {
            const int line = k / perLine;
            const int step = k % perLine;
            // Lines are spread across ±0.35 h sideways, and steps along ±0.45 h. A single line or
            // a single step sits at 0.
            const double offset = lines > 1 ? h * (-0.35 + 0.7 * line / (lines - 1)) : 0.0;
            const double position = perLine > 1 ? h * (-0.45 + 0.9 * step / (perLine - 1)) : 0.0;
            // Odd lines fly the opposite way. Because position is also multiplied by direction,
            // each line's steps run in its own heading, back and forth across the site.
            const double direction = line % 2 == 0 ? 1.0 : -1.0;
            // The first flight runs east-west, the second north-south.
            const QVector3D axis = f == 0 ? QVector3D(1, 0, 0) : QVector3D(0, 1, 0);
            const QVector3D across = f == 0 ? QVector3D(0, 1, 0) : QVector3D(1, 0, 0);
            const QVector3D heading = axis * float(direction);
            const QVector3D ground = axis * float(direction * position) + across * float(offset);
            // The eye trails the ground point by 0.45 h along the heading at altitude 0.6 h + 5,
            // ±1. It looks forward and down at the terrain height under that point.
            const QVector3D eye = ground - heading * float(lookAhead)
                                  + QVector3D(0, 0, float(altitude + random.uniform(-1.0, 1.0)));
            const QVector3D target(ground.x(), ground.y(), float(m_terrain.height(ground.x(), ground.y())));
            SamplePhoto photo;
            photo.camera = lookAt(eye, target);
            // Shots within a flight come 8 seconds plus random.below(6) seconds apart.
            clock = clock.addSecs(8 + random.below(6));
            photo.time = clock;
            // sem and stem count across both flights, so the "a" stems run on without restarting
            // at the second flight.
            photo.sem = int(photos.size());
            photo.stem = stem("a", int(photos.size()));
            photos.push_back(photo);
        }
    }
    return photos;
}

qvx::Shotf SampleCameraPlanner::overviewCamera() const
{
    const double h = m_terrain.halfSize();
    // The eye stands 1.25 h south of the origin and 0.55 h up, looking at the origin.
    return lookAt(QVector3D(0.0f, float(-1.25 * h), float(0.55 * h)), QVector3D(0, 0, 0));
}

} // namespace sample
