// The imaging tests' helpers (decoders, oracle tools), built into the frames' tests as well: the
// status texts are checked on real images in the frame's image frame.
#include "tests/imaging/ImagingTestTools.cpp"
