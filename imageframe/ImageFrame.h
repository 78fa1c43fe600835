#pragma once
// CImageFrame: the image frame of one monitor. The view tree reaches it through the interface
// it declares for its host frame (display/ImageFrameHost.h), whose neutral bodies a frame
// replaces with what it offers.

#include "display/ImageFrameHost.h"

class CImageFrame : public CImageFrameHost {
public:
    CImageFrame() = default;
    ~CImageFrame() override = default;
    CImageFrame(const CImageFrame&) = delete;
    CImageFrame& operator=(const CImageFrame&) = delete;
};
