#pragma once
// The process's lists of application networks and ADR policies. They exist,
// empty, from first use to the end of the process; start-up loads them.
#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"

ApplicationNetworkMemoryList& applicationNetworkList();
AdrPolicyMemoryList& adrPolicyList();
