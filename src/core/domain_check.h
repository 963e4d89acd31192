#pragma once

// The one check of a domain where it enters the program (typed, a site group entry, the command
// line): a host name, an optional port and an optional path, as the site query keeps it after
// its normalisation. What cannot be one is refused before it is queried or stored, since it would
// end up as a section or key name of the data files and in the addresses of every service.

#include <string>
#include <string_view>

namespace veltor {

// The typed text as the program keeps a domain: every "http://" taken out (any letter case), ASCII
// letters lower-cased, trailing "/" removed (narrow text).
std::string normaliseDomain(std::string_view typed);

// Empty when DOMAIN (narrow GBK text, already normalised) can be queried; otherwise the message
// that tells the user why not (narrow text).
std::string DomainFault(std::string_view domain);

}  // namespace veltor
