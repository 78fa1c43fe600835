#pragma once
// The record that names a series to the network queues' window commands: the network queue
// window and the disc export's cancel send it by wParam to the main window, which reads it back
// as this one type. It lives until the send returns.

#include <string>

// An empty text matches every value.
struct SeriesQueueKey {
    std::string seriesUID;
    std::string facilityKey;
    std::string serverNickname;
};
