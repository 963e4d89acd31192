#pragma once

// Internationalised domain names: one form for comparing a name typed in its own script and its
// ASCII ("xn--") form.

#include <string>
#include <string_view>

namespace veltor {

// The ASCII form of the UTF-8 domain name NAME, lower-cased: labels in another script become
// "xn--" labels. A name that is not a valid internationalised name comes back lower-cased as it
// is.
std::string asciiDomainForm(std::string_view name);

}  // namespace veltor
