#pragma once
// Small datasets written to a folder for the scene's tests: a flat coloured
// ground mesh, photos of one solid colour each looking down at it, and the
// index that ties them together.
#include <QColor>
#include <QString>
#include <QStringList>

namespace testdata {

struct PhotoSet
{
    int count = 0;
    QString bar = QStringLiteral("bottom");
    // The first photo's camera stands at (x0, 0, height); each next one
    // `spacing` further along x. Zero spacing puts them all at one point.
    float x0 = 0.0f;
    float spacing = 2.0f;
    float height = 10.0f;
    // Photos that have no camera ("projectable" false), by position.
    QList<int> unprojectable;
    // Acquisition day of each photo (1-based, in January 2020); by default
    // photo i is taken on day i + 1.
    QList<int> days;
};

// An axis-aligned box standing in the model (a wall, a pillar).
struct Box
{
    float min[3];
    float max[3];
};

struct DatasetPlan
{
    QList<PhotoSet> collections;
    // Written into "plane.ply" with the ground.
    QList<Box> boxes;
    // "plane.ply" (written), "multi_model", or another name used as written.
    QString model = QStringLiteral("plane.ply");
    QString projectionReliability = QStringLiteral("0.9");
};

// The solid colour of photo i of collection c.
QColor photoColour(int collection, int i);
// Decimal longitude and latitude written for photo i of collection c.
double photoLongitude(int collection, int i);
double photoLatitude(int collection, int i);

// Writes the dataset into folder and returns the index path.
QString writeDataset(const QString &folder, const DatasetPlan &plan);

} // namespace testdata
