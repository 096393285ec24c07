#pragma once
// Owner data as the product-filter handlers read it. Only a JSON array of exactly three
// elements counts (the variant array with high bound 2); anything else is left alone.
//
// Element conversion to text: a text is itself, an integer its decimal digits, another number
// its shortest exact form, a boolean "True" or "False". JSON has no unassigned variant, so an
// element is never "unassigned"; JSON null is the Null variant, which has no text: reading it
// as text fails, as do arrays and objects.

#include <boost/json/value.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zelta::session::handlers {

// The three elements, or null when the owner data has another shape.
const boost::json::array* threeElements(const boost::json::value& ownerData);

// An element that cannot be read as text: which (from 0) and what it was.
class OwnerDataError : public std::invalid_argument {
public:
    OwnerDataError(const std::string& message, std::size_t element, std::string got)
        : std::invalid_argument(message), element_(element), got_(std::move(got)) {}
    std::size_t element() const noexcept { return element_; }
    const std::string& got() const noexcept { return got_; }

private:
    std::size_t element_;
    std::string got_;
};

// Throws OwnerDataError naming the element and what to send instead.
std::string elementText(const boost::json::array& elements, std::size_t index);

} // namespace zelta::session::handlers
