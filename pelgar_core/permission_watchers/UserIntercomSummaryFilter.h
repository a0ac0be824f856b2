#pragma once

#include "UserIntercomSummary.h"

class Engine;

// The summary reduced to the rooms in which its user may really listen, talk, watch and
// stream video; rooms that are gone or that he left drop out. A null summary stays null.
UserIntercomSummary filterUserIntercomSummaryByPermissions(Engine* engine, const UserIntercomSummary& summary);
