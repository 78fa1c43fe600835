#pragma once
// What the image memory budget needs of an image frame: giving back the pixel memory of
// the images it shows. The image frame implements it and registers with the budget.

class CImageFrameMemory {
public:
    virtual ~CImageFrameMemory() = default;

    // Frees the decoded and sharpened buffers of every image in the frame's view tree
    // through CMemoryManager::FreeBuffer (a buffer pinned by an operation in progress stays
    // with its image) and tells the frame's owner to stop a running cine loop. Called on the
    // GUI thread while the budget's lock is held: lock order budget, then view chain.
    virtual void CleanupMemory() = 0;
};
