/*
 * Gives process-wide application network and ADR policy lists, each built on first use and shared
 * by every caller.
 */
#include "Process/RecordLists.h"

ApplicationNetworkMemoryList& applicationNetworkList() {
    static ApplicationNetworkMemoryList list;
    return list;
}

AdrPolicyMemoryList& adrPolicyList() {
    static AdrPolicyMemoryList list;
    return list;
}
