#pragma once
// Dataset source for a local file. startLoad emits loaded(char*,int) before it
// returns, on the caller's thread.
#include "base/mdata_source.h"

class MFileSource : public MDataSource
{
    Q_OBJECT

public:
    explicit MFileSource(const QString &path);

    bool exists() override;
    void startLoad() override;
    // Never null: a file that cannot be read completely gives an empty array
    // and size 0.
    char *loadSync(int &size) override;
};
