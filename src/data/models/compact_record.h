#pragma once
// Reading the system's own stored records straight from their text, without decoding them first.

#include "core/json.h"
#include "data/models/catalog_models.h"

#include <QString>
#include <boost/json.hpp>
#include <optional>
#include <string_view>

namespace tavrin {

// ratingOf over the two values (nullptr when absent).
std::optional<double> ratingOf(const boost::json::value* rating, const boost::json::value* rating5);

// Reads a record in the one form the serialiser gives the system's own objects: the members
// in a fixed order, no blanks, texts without escapes. Anything else (another member, a text with an
// escape, a long number) makes ok() false, and the caller decodes the record instead. Every value
// read here is the one the readers over the decoded object give.
class CompactRecordReader {
public:
    explicit CompactRecordReader(std::string_view text) : _p(text.data()), _end(text.data() + text.size()) {}

    bool ok() const { return _ok; }
    // The next member is `key` (the first after the "{", the others after a ","); false otherwise.
    bool member(std::string_view key);
    // Json::str over the value: null, or a text trimmed, nothing when blank.
    std::optional<QString> str();
    // The same for a value that recurs across a list (a category, a container kind): short texts
    // give one shared QString, so that the items cost fewer allocations to build and to free.
    std::optional<QString> sharedStr();
    // The text itself when it is a plain decimal ("0", or no leading zero and at most 18 digits),
    // the form an identity read as an integer keeps; ok() false for any other value.
    QString decimalText();
    // The value as boost::json decodes it: null, an integer or a real number (only those whose
    // decoding is exact arithmetic: up to 15 digits and a power of ten up to 22).
    boost::json::value number();
    // The closing brace ends the text.
    bool end();

private:
    bool _fail()
    {
        _ok = false;
        return false;
    }
    bool _null();
    // The bytes of a text without escapes or control characters, in valid UTF-8.
    std::optional<std::string_view> _plainText();

    const char* _p;
    const char* _end;
    bool _first = true;
    bool _ok = true;
};

// A film's record in the form Movie::toJson gives once serialised (the stored copies): what
// Movie::fromJson gives for it. Nothing (outer) when the text has any other form: then it must
// be decoded and read by fromJson.
std::optional<std::optional<Movie>> movieFromCompactText(std::string_view text);

} // namespace tavrin
