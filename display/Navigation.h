#pragma once
// What the navigation commands of the view tree exchange with the monitor frame.

// The annotation changes the monitor frame hands back when it saves them (the closing command
// deletes the object after passing it on).
class CAnnotationChanges {
public:
    CAnnotationChanges() = default;
    virtual ~CAnnotationChanges() = default;
    CAnnotationChanges(const CAnnotationChanges&) = delete;
    CAnnotationChanges& operator=(const CAnnotationChanges&) = delete;
};

// The monitor frame's answer codes (message-box answers).
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
// The monitor frame's close-all command.
inline constexpr int kCloseAllCommand = 32831;
