#pragma once

// A name's text as the DNS reader gives it. The names of one message are slices of one shared
// buffer of text, and a name that only points at a name read before is the same slice: copying
// a name, a record or a whole message copies no text. The text is fixed once made.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane {

class DnsName {
public:
    DnsName() = default;
    DnsName(std::string_view text);
    DnsName(const std::string& text) : DnsName(std::string_view(text)) {}
    DnsName(const char* text) : DnsName(std::string_view(text)) {}
    // The slice [at, at + size) of `texts`; `texts` must not change there afterwards.
    DnsName(std::shared_ptr<const std::string> texts, std::size_t at, std::size_t size);

    std::string_view view() const { return {texts ? texts->data() + at : "", length}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }

    friend bool operator==(const DnsName& a, const DnsName& b) { return a.view() == b.view(); }
    friend bool operator==(const DnsName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const DnsName& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const DnsName& a, const char* b) { return a.view() == b; }

private:
    std::shared_ptr<const std::string> texts;
    std::uint32_t at = 0;
    std::uint32_t length = 0;
};

std::ostream& operator<<(std::ostream& out, const DnsName& name);

} // namespace Quorvane
