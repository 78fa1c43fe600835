#pragma once
// The durations of the stages of registering received files, in milliseconds, and their
// "Cache manager timing:" entry in the log: one line per stage, indented by its depth.

#include <array>
#include <cstdint>
#include <string>

struct CacheTimingStats {
    static constexpr int kStageCount = 26;
    // The first stage is the total, the last the study-status stage.
    std::array<std::uint32_t, kStageCount> durations{};

    // "Cache manager timing:" and then, per stage, CR LF, its indent, its name, one blank and
    // the seconds with three decimals.
    std::string Format() const;
    // The entry at the information level.
    void Log() const;
};
