// Which sanitizer the test program is built with, for gcc and clang alike:
// gcc defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang answers
// __has_feature. VK_ASAN and VK_TSAN are 1 under the sanitizer, else 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_ASAN 1
#endif
#endif
#ifndef VK_ASAN
#define VK_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VK_TSAN 1
#endif
#endif
#ifndef VK_TSAN
#define VK_TSAN 0
#endif
