// The imaging tests' helpers (decoders, oracle tools), built into the browser tests as well:
// the drag tracker's tests show real images on real image frames.
#include "tests/imaging/ImagingTestTools.cpp"
