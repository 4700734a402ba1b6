#pragma once
// The topic filters the network server subscribes to. They cover exactly
// the messages it acts on: a device's "down" and "clear" (the word in any
// case, as the downlink handler compares it in lower case), cloud-relay
// replies on "lora/kelp" and on any "lora/<name>/kelp", and its own
// keep-alive. Its own events never come back to it.
#include <string>
#include <vector>

std::vector<std::string> networkServerTopicFilters();
