#pragma once

// What a lock guards and which functions need it held, in terms clang's -Wthread-safety checks
// at compile time. Other compilers read them as nothing.
#if defined(__clang__)
#define GLIMSORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define GLIMSORA_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define GLIMSORA_CAPABILITY(name) GLIMSORA_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for as long as they live.
#define GLIMSORA_SCOPED_CAPABILITY GLIMSORA_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only with the lock held.
#define GLIMSORA_GUARDED_BY(lock) GLIMSORA_THREAD_ANNOTATION(guarded_by(lock))
// A function called only with the lock held.
#define GLIMSORA_REQUIRES(...) GLIMSORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the lock itself, so its caller must not hold it.
#define GLIMSORA_EXCLUDES(...) GLIMSORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the lock and returns holding it.
#define GLIMSORA_ACQUIRE(...) GLIMSORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that lets go of the lock.
#define GLIMSORA_RELEASE(...) GLIMSORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
