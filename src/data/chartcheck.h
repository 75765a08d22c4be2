#pragma once
// The chart's word on stored codes, for the marks of the grids
// (kit::setCellCheck): an account field (edited through the ledger-account
// picture) whose code CONTCTBL does not hold, or holds above the last level of
// the picture; a standard-history field (CDHISTPAD...) whose code HISTPADR
// does not hold. The chart is read from the lookup database when a grid first
// asks, and again after every installation (each new set of shared lookups:
// an editor opened anew sees the chart as it is then).

namespace data {

void installChartCheck();

} // namespace data
