#include "memory/base_token.h"

#include <QMetaType>

BaseToken::BaseToken(QObject *parent)
    : QObject(parent)
{
    // The signals cross threads: their argument types must be known to the queued connections.
    static const int registered = qRegisterMetaType<uchar *>();
    Q_UNUSED(registered);
}
