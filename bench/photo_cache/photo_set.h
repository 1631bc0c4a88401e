#pragma once
// The benchmark's photos: full images and thumbnails written once into a
// folder that later runs reuse.
#include <QString>
#include <QStringList>

struct PhotoSet
{
    QString folder;
    QStringList photos;     // 1024 x 768 JPEGs
    QStringList thumbnails; // 128 x 96 JPEGs
};

// Writes what is missing of `count` photos under `folder` (two threads).
PhotoSet preparePhotoSet(const QString &folder, int count);
