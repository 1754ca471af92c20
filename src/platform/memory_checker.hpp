#pragma once
// Whether this build runs under a sanitizer runtime that needs the file system and a child
// tracer while it runs and at exit (LeakSanitizer reads /proc and ptraces the process;
// ThreadSanitizer keeps a background thread). Such builds cannot be confined.
#include <string_view>

namespace quorvalent::platform {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The "not available" reason of a sanitizer build. Release builds never give it.
inline constexpr std::string_view kSanitizerBuildReason =
    "this is a sanitizer build, whose checker needs /proc and a tracer process, which the sandbox forbids";

}  // namespace quorvalent::platform
