#pragma once
// The JSON text of a results file: objects with their keys in ascending byte order, one
// member or element per line, two spaces of indentation per level, " : " between key and
// value, "/" unescaped, and numbers written from a given text so that a score keeps exactly
// the digits of its printf text. No line feed follows the closing brace.
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class ResultsJson {
public:
    using Object = std::map<std::string, ResultsJson>;
    using Array = std::vector<ResultsJson>;

    static ResultsJson string(std::string text);
    // A number written exactly as the given text (which must be a valid JSON number).
    static ResultsJson number(std::string text);
    static ResultsJson null();
    static ResultsJson object(Object members = {});
    static ResultsJson array(Array elements = {});

    std::string dump() const;

private:
    enum class Kind { String, Number, Null, Object, Array };
    Kind kind_ = Kind::Null;
    std::string text_;
    std::shared_ptr<Object> object_;
    std::shared_ptr<Array> array_;

    void write(std::string& out, int depth) const;
};

// A JSON string literal: quotes, backslashes and control characters escaped, "/" kept, bytes
// that are not UTF-8 replaced by U+FFFD so that the document stays valid.
std::string jsonStringLiteral(const std::string& text);
