#pragma once

#include <string>

// How names become parts of topics. Both forms are ASCII, stable (the same
// name always gives the same text) and one-to-one (two names never give the
// same text), whatever the name holds: spaces, '#', '+', '/', non-ASCII.

// One topic level: a byte other than a letter, digit, '-', '.', '_' or '~'
// becomes "%" and two upper-case hex digits, as in a web address; UTF-8 is
// escaped byte by byte. An empty name is "%", which no name escapes to.
std::string TopicLevel(const std::string& name);
// An identifier for Home Assistant, which allows only letters, digits, '-'
// and '_': any other byte becomes "_" and two lower-case hex digits.
std::string DiscoveryId(const std::string& text);
// The default topic: "ombrel/" and the host name as one level.
std::string DefaultTopic(const std::string& hostName);
// The default client identifier: "ombrel-" and the topic as a discovery id.
std::string DefaultClientId(const std::string& topic);
