#pragma once

// The waits between tries to get a lost camera back: 1 s, then twice the
// last wait, at most 30 s, until a try succeeds.
class CRetryBackoff {
  public:
    static constexpr unsigned kFirst_ms = 1000;
    static constexpr unsigned kLongest_ms = 30000;

    // The wait before the next try; each call doubles the one after it.
    unsigned next_ms();
    // A try succeeded: the next loss starts again at the first wait.
    void reset() { m_next_ms = kFirst_ms; }

  private:
    unsigned m_next_ms = kFirst_ms; // owner's thread only
};
