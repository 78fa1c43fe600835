#pragma once
// The DICOM toolkit's own logger (oflog) writes into the program's log instead of the
// console: its lines keep their text and map to our levels (fatal and error to Error, warn
// to Warning, info to Information, debug and trace to Trace).

namespace ToolkitLog {

// Replaces the appenders of the toolkit's root logger by one that writes into our log and
// sets the toolkit's level from our log's current level, so the toolkit does not build
// lines that would be dropped. Call again after our level changes. Any thread; idempotent.
void RouteIntoLog();

}  // namespace ToolkitLog
