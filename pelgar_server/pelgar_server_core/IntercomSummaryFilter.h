#pragma once

class Engine;
class UserIntercomSummary;

// The summary with each of its four room sets cut to the rooms where the user holds the
// intercom permission of that direction.
UserIntercomSummary filterIntercomSummaryByPermissions(Engine* engine, const UserIntercomSummary& summary);
