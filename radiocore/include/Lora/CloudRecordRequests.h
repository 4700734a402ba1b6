#pragma once
// Requests to the cloud network-server service, through the local cloud
// relay, for records that this server lacks or holds in an older version.
// The relay's answers update the lists; nothing waits for them here.
#include <string>

// The id becomes part of the request path, so only plain ids (letters,
// digits, "-", "_", ".", ":", not "." or "..") are asked for; others are
// refused with a warning. False when nothing was sent.
bool kelpRequestDeviceProfile(const std::string& id);
bool kelpRequestNetworkProfile(const std::string& id);
bool kelpRequestApplicationNetwork(const std::string& id);
