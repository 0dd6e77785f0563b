// The code of the version resource fixture: a DLL needs something to link.
extern "C" __declspec(dllexport) int FixtureMarker() {
    return 1;
}
