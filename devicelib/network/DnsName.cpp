/*
 * Builds names that own a copy of their text or slice a shared message buffer.
 */
#include "network/DnsName.h"

#include <ostream>

namespace Quorvane {

// Empty text allocates nothing; view() then points at a literal.
DnsName::DnsName(std::string_view text)
    : DnsName(text.empty() ? nullptr : std::make_shared<const std::string>(text), 0, text.size()) {}

DnsName::DnsName(std::shared_ptr<const std::string> texts, std::size_t at, std::size_t size)
    : texts(std::move(texts)), at(static_cast<std::uint32_t>(at)), length(static_cast<std::uint32_t>(size)) {}

std::ostream& operator<<(std::ostream& out, const DnsName& name) { return out << name.view(); }

} // namespace Quorvane
