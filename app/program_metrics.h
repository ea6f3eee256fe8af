// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own figures for monitoring (docs/metrics.md): every metric's
// kind and help line, the program's facts, and the collectors that read the
// gauges from their sources (the device records, the connection server) at
// each render. The counters themselves are counted where their events happen.
#pragma once

namespace jyt {

// Describes every metric of the core; the counters' known label sets start at
// 0, so that a scrape shows them before they first move.
void DescribeProgramMetrics();

// At the start of both modes, once the store is open: describes, sets the
// build and start-time facts and adds the collectors.
void StartProgramMetrics();
// Before the store closes: removes the collectors (a render under way ends first).
void StopProgramMetrics();

}  // namespace jyt
