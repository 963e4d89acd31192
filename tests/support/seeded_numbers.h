#pragma once

// Reproducible numbers for tests over random inputs: the same seed gives the same inputs on every
// machine and every run (a linear congruential sequence).

#include <cstdint>

namespace veltor::testing {

class SeededNumbers {
 public:
  explicit SeededNumbers(std::uint32_t seed) : m_seed(seed) {}

  // The next number, 0 to 2^24 - 1.
  std::uint32_t operator()() { return step() >> 8; }
  // The next byte.
  unsigned char byte() { return static_cast<unsigned char>(step() >> 24); }

 private:
  std::uint32_t step() { return m_seed = m_seed * 1664525u + 1013904223u; }

  std::uint32_t m_seed;
};

}  // namespace veltor::testing
