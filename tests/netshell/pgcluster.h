#pragma once
// The shell tests' PostgreSQL cluster is the shared one of tests/support.
#include "support/pgcluster.h"
