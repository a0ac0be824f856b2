#pragma once

// True in a build with AddressSanitizer or UndefinedBehaviorSanitizer (scripts/sanitize.sh
// builds with both): a test that cannot run under them skips itself, saying why.
constexpr bool builtWithSanitizers()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
