// Linked into the tests that the sanitizer build compiles PLAIN (zintu_add_test in
// cmake/Zintu.cmake): what such a test runs is its plain libraries' code, which the sanitizers do
// not check, and the allocator's record of each allocation's stack and its quarantine of freed
// memory took more of its time than the code itself (a charset table: 63 s of CPU with them, 28 s
// without, 20 s in the release build). Leaks are still found, with short stacks for the
// suppressions to match. ASAN_OPTIONS, where set, overrides these.
extern "C" const char* __asan_default_options() { return "malloc_context_size=8:quarantine_size_mb=0"; }
