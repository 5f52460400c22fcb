/* A DLL with nothing in it but a name: the platform test plants it where it must not load. */
__declspec(dllexport) int tk_planted(void) { return 1; }
