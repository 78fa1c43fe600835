#pragma once
// The thin search: one study-list request (REQUEST_GLOBA) per visible web server, each through
// the network layer, each answered with `message` (wParam 1 success, 0 failure) to `window`.
// The stand-in frames and the test frames search with it.

#include "config/ServerInfo.h"
#include "platform/Window.h"

#include <string>
#include <vector>

// The number of requests handed to the network layer.
int RunThinSearch(const std::vector<ServerInfo>& servers, const std::string& queryText, int monitorIndex,
                  platform::WindowHandle window, platform::UINT message);
