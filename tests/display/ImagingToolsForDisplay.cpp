// The imaging tests' helpers (oracle tools, synthetic files made here with the toolkit), built
// into the display tests as well.
#include "tests/imaging/ImagingTestTools.cpp"
