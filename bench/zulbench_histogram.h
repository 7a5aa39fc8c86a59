// A latency histogram for the load client: nanosecond values in log-linear
// buckets (64 sub-buckets per power of two, so a percentile is within ~1.6%),
// constant memory however many samples it takes.
#pragma once

#include <array>
#include <cstdint>

namespace zulbench {

class Histogram {
 public:
  void Add(std::uint64_t ns) {
    ++m_buckets[Index(ns)];
    ++m_count;
  }
  void Merge(const Histogram& o) {
    for (std::size_t i = 0; i < m_buckets.size(); ++i) m_buckets[i] += o.m_buckets[i];
    m_count += o.m_count;
  }
  std::uint64_t count() const { return m_count; }

  // The value below which the fraction q (0..1) of the samples lie, in ns.
  std::uint64_t Percentile(double q) const {
    if (m_count == 0) return 0;
    const std::uint64_t rank = static_cast<std::uint64_t>(q * static_cast<double>(m_count - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < m_buckets.size(); ++i) {
      seen += m_buckets[i];
      if (seen >= rank) return UpperBound(i);
    }
    return UpperBound(m_buckets.size() - 1);
  }

 private:
  static constexpr unsigned kSubBits = 6;
  static constexpr unsigned kSub = 1u << kSubBits;

  static std::size_t Index(std::uint64_t v) {
    if (v < kSub) return static_cast<std::size_t>(v);
    const unsigned top = 63u - static_cast<unsigned>(__builtin_clzll(v));
    const unsigned shift = top - kSubBits;
    const std::uint64_t mantissa = (v >> shift) - kSub;
    return static_cast<std::size_t>((shift + 1) * kSub + mantissa);
  }
  static std::uint64_t UpperBound(std::size_t i) {
    if (i < kSub) return i;
    const std::size_t shift = i / kSub - 1;
    const std::uint64_t mantissa = i % kSub + kSub;
    return ((mantissa + 1) << shift) - 1;
  }

  std::array<std::uint64_t, (64 - kSubBits + 1) * kSub> m_buckets{};
  std::uint64_t m_count = 0;
};

}  // namespace zulbench
