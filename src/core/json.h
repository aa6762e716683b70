#pragma once
// Tolerant readers over JSON objects: panels send numbers as text, text as numbers, booleans as
// "1" or "yes", lists as objects keyed by index, dates in three shapes and titles in base64.
// No reader throws; a value that cannot be read as the wanted type reads as nothing.

#include "core/local_date_time.h"

#include <QString>
#include <QStringList>
#include <boost/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

// The deepest nesting any reader accepts; far above anything the system writes or a panel sends.
inline constexpr std::size_t kJsonMaxDepth = 1024;

class Json {
public:
    Json();                                       // an empty object
    explicit Json(const boost::json::object& obj); // a view: obj must outlive the reader
    explicit Json(const boost::json::value& value); // `of` applied to the value

    std::optional<QString> str(std::string_view key) const;
    QString text(std::string_view key, const QString& fallback = QString()) const;
    std::optional<qint64> integer(std::string_view key) const;
    std::optional<double> decimal(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    std::optional<LocalDateTime> dateTime(std::string_view key) const;
    QStringList strings(std::string_view key) const;
    bool has(std::string_view key) const;
    Json object(std::string_view key) const;
    std::vector<Json> objects(std::string_view key) const;
    std::optional<QString> base64Text(std::string_view key) const;
    // The raw value, or nullptr when absent.
    const boost::json::value* operator[](std::string_view key) const;

    const boost::json::object& raw() const { return *_obj; }
    bool isEmpty() const { return _obj->empty(); }

    // The same rules over a bare value.
    static std::optional<QString> strOf(const boost::json::value& v);
    static std::optional<qint64> integerOf(const boost::json::value& v);
    static std::optional<double> decimalOf(const boost::json::value& v);
    static bool booleanOf(const boost::json::value& v, bool fallback = false);
    static std::optional<LocalDateTime> dateTimeOf(const boost::json::value& v);
    static QStringList stringsOf(const boost::json::value& v);

private:
    const boost::json::object* _obj;
};

// `of`: the value itself when it is an object, else an empty object.
const boost::json::object& jsonObjectOf(const boost::json::value& v);
// `listOf`: a list's object elements in order; an object's object values ordered by the integer
// value of their keys (keys that are no integer count as 0); else empty.
std::vector<Json> jsonListOf(const boost::json::value& v);

// Base64 text that decodes to clean UTF-8 is decoded; anything else comes back exactly as given.
QString decodeMaybeBase64(const QString& text);

// Decodes a whole JSON text; skips text before the first "[" or "{" when the whole fails. The
// literal null and anything unreadable give nothing.
std::optional<boost::json::value> tryDecodeJson(std::string_view utf8);
std::optional<boost::json::value> tryDecodeJson(const QString& text);

// Strict parse with the depth bound; used where tolerance is not wanted.
std::optional<boost::json::value> parseJson(std::string_view utf8);

// Conversions between Qt text and JSON values.
inline boost::json::string_view jsonKey(std::string_view k) { return boost::json::string_view(k.data(), k.size()); }
boost::json::value jsonString(const QString& s);
QString qstr(const boost::json::string& s);
QString qstr(std::string_view s);
std::string serializeJson(const boost::json::value& v);

// Writers that append to out exactly what serializeJson gives for the value, for records written
// straight to text without building an object first.
class JsonTextWriter {
public:
    explicit JsonTextWriter(std::string& out) : _out(out) {}
    // "{" or "," then the quoted key and ":"; keys are plain ASCII without escapes.
    JsonTextWriter& key(std::string_view name);
    JsonTextWriter& text(const QString& s); // as jsonString(s)
    JsonTextWriter& text(const std::optional<QString>& s) { return s ? text(*s) : null(); }
    JsonTextWriter& number(qint64 n);
    JsonTextWriter& number(double x);
    JsonTextWriter& number(const std::optional<double>& x) { return x ? number(*x) : null(); }
    JsonTextWriter& null();
    void end()
    {
        if (_first)
            _out.push_back('{');
        _out.push_back('}');
    }

private:
    std::string& _out;
    bool _first = true;
};

} // namespace tavrin
