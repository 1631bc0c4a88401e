#pragma once
// When a failed load may be tried again: never after a failure that would
// only repeat itself (a missing photo, a damaged patch), otherwise after a
// delay that doubles with every failure in a row, up to a bound. A caller
// that retried whenever something changed would hammer a failing server many
// times a second.
#include <QtGlobal>

#include <algorithm>

struct RetryPolicy {
    qint64 first_delay_ms = 1000;
    qint64 max_delay_ms = 60000;
};

class RetryBackoff {
public:
    void failed(qint64 nowMs, bool forGood, const RetryPolicy &policy)
    {
        ++m_failures;
        m_givenUp = m_givenUp || forGood;
        qint64 delay = policy.first_delay_ms;
        for (int i = 1; i < m_failures && delay < policy.max_delay_ms; ++i)
            delay *= 2;
        m_retryAtMs = nowMs + std::min(delay, policy.max_delay_ms);
    }
    void succeeded()
    {
        m_failures = 0;
        m_givenUp = false;
        m_retryAtMs = 0;
    }
    // Whether a load may be tried now.
    bool due(qint64 nowMs) const { return !m_givenUp && nowMs >= m_retryAtMs; }
    bool givenUp() const { return m_givenUp; }
    int failures() const { return m_failures; }
    qint64 retryAtMs() const { return m_retryAtMs; }

private:
    int m_failures = 0;
    bool m_givenUp = false;
    qint64 m_retryAtMs = 0;
};
