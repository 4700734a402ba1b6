#pragma once
// Small text helpers of the network server.
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr_in;

// True when the text is empty or white space only.
bool isBlank(const std::string& text);
// Appends every run of non-white-space characters of `text` to `words`.
void splitWords(const std::string& text, std::vector<std::string>& words);
// `value` / `scale` (a power of ten) in decimal, with "." and the remainder's
// digits (trailing zeros dropped) when it does not divide: 868100000 with
// scale 1000000 gives "868.1".
std::string formatFixedPoint(uint64_t value, uint64_t scale);
// True for exactly "AS923", "AS923-1", "AS923-2", "AS923-3" and "AS923-4".
bool isAs923Plan(const std::string& planName);

// The address of an IPv4 socket address in host byte order.
uint32_t sockaddrIpHostOrder(const sockaddr_in& address);
// Dotted decimal text of an address in host byte order ("192.168.2.1").
std::string ipv4ToString(uint32_t address);
