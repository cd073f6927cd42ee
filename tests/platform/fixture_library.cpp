// A tiny shared library for the loading tests: one exported function whose answer names the build.
extern "C" __attribute__((visibility("default"))) int KrFixtureAnswer() { return FIXTURE_ANSWER; }
