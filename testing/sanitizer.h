#pragma once
// Whether this test binary was built for a sanitizer (scripts/sanitize.sh),
// for the few tests whose case a sanitizer takes away (the address
// sanitizer never hands a freed address out again soon) or whose
// wall-clock bounds its slowdown breaks. Header only.
//
//   if (testing_sanitizer::kAddress) GTEST_SKIP() << "...why...";
//   const auto slack = 3s * testing_sanitizer::kSlowdown;

namespace testing_sanitizer {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddress = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddress = true;
#else
inline constexpr bool kAddress = false;
#endif
#else
inline constexpr bool kAddress = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThread = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThread = true;
#else
inline constexpr bool kThread = false;
#endif
#else
inline constexpr bool kThread = false;
#endif

inline constexpr bool kAny = kAddress || kThread;

// How many times longer the same work takes in this build, roughly, on a
// loaded machine: for widening a bound of wall-clock time, never a wait.
inline constexpr int kSlowdown = kThread ? 10 : kAddress ? 5 : 1;

}  // namespace testing_sanitizer
