#pragma once
// An update that cannot go on; its text follows "Update failed. Exception: " in the box.

#include <stdexcept>

namespace updater {

class UpdateFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace updater
