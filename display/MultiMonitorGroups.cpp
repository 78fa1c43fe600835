#include "display/MultiMonitorGroups.h"

namespace {

MultiMonitorSeries* gInstalled = nullptr;

}  // namespace

MultiMonitorSeries& MultiMonitorSeries::Instance()
{
    static MultiMonitorSeries standIn;
    return gInstalled != nullptr ? *gInstalled : standIn;
}

void MultiMonitorSeries::SetInstance(MultiMonitorSeries* registry)
{
    gInstalled = registry;
}
