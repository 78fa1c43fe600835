#pragma once
// The decoders of encapsulated pixel data in the DICOM toolkit's codec list: the toolkit's
// own JPEG, JPEG-LS and RLE decoders, then our two JPEG 2000 decoders, which share one codec
// parameter (the toolkit's defaults: colour conversion by photometric interpretation).
// Registered once at start-up, before images are read, and removed at exit.

namespace ImageDecoders {

// Routes the toolkit's log into ours and registers every decoder; a second call changes
// nothing.
void Register();
// Removes and deletes them; no other thread may be decoding.
void Cleanup();

}  // namespace ImageDecoders
