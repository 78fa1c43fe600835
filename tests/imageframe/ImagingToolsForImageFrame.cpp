// The imaging tests' helpers (decoders, oracle tools), built into the image frame tests as well.
#include "tests/imaging/ImagingTestTools.cpp"
