#include "core/window_layout.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/api_client.h"
#include "core/local_files.h"
#include "core/text.h"

namespace fp {
namespace {

constexpr const char* kLayoutFileName = "window_layout.json";

using Json = nlohmann::ordered_json;

// Decodes the layout file the lenient way the file is meant to be read: keys in any order and
// case, unknown keys and null values ignored, but a value that is not a whole 64-bit number is an
// error. Events arrive in document order, so of two spellings of one key the later wins.
class LayoutReader : public nlohmann::json_sax<Json> {
  public:
    explicit LayoutReader(WindowLayout& layout) : layout_(layout) {}

    // The error to report, if any: a syntax error outranks a wrong value type.
    std::string error() const { return syntaxError_.empty() ? typeError_ : syntaxError_; }

    bool null() override { return true; }
    bool boolean(bool) override { return mismatch("bool"); }
    bool number_integer(number_integer_t value) override {
        return integer(value, std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return mismatch("number " + std::to_string(value));
        }
        return integer(static_cast<std::int64_t>(value), std::to_string(value));
    }
    bool number_float(number_float_t, const string_t& text) override {
        return mismatch("number " + text);
    }
    bool string(string_t&) override { return mismatch("string"); }
    bool binary(binary_t&) override { return mismatch("binary"); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) topIsObject_ = true;
        if (depth_ != 0) mismatch("object");
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) field_ = fieldFor(name);
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        mismatch("array");
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        syntaxError_ = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest is the reason.
        const auto tagEnd = syntaxError_.find("] ");
        if (!syntaxError_.empty() && syntaxError_[0] == '[' && tagEnd != std::string::npos) {
            syntaxError_.erase(0, tagEnd + 2);
        }
        return false;
    }

  private:
    struct Field {
        const char* name;
        std::int64_t* value;
    };

    Field* fieldFor(const std::string& name) {
        const std::string lower = asciiLower(name);
        for (Field& f : fields_) {
            if (lower == f.name) return &f;
        }
        return nullptr;
    }

    bool integer(std::int64_t value, const std::string& text) {
        if (depth_ == 1 && topIsObject_) {
            if (field_) *field_->value = value;
            return true;
        }
        return mismatch("number " + text);
    }

    // A value of the wrong kind: only the ones that land in a field (or replace the whole
    // object) matter; anything under an unknown key is ignored.
    bool mismatch(const std::string& kind) {
        if (!typeError_.empty()) return true;
        if (depth_ == 0) {
            typeError_ = "json: cannot unmarshal " + kindName(kind) + " into value of type " +
                         "WindowLayout";
        } else if (depth_ == 1 && topIsObject_ && field_) {
            typeError_ =
                "json: cannot unmarshal " + kind + " into field " + field_->name + " of type int64";
        }
        return true;
    }

    static std::string kindName(const std::string& kind) {
        return kind.rfind("number", 0) == 0 ? "number" : kind;
    }

    WindowLayout& layout_;
    Field fields_[4] = {{"x", &layout_.X},
                        {"y", &layout_.Y},
                        {"width", &layout_.Width},
                        {"height", &layout_.Height}};
    int depth_ = 0;
    bool topIsObject_ = false;
    Field* field_ = nullptr;
    std::string typeError_;
    std::string syntaxError_;
};

}  // namespace

Result<WindowLayout> decodeWindowLayout(std::string_view text) {
    WindowLayout layout;
    LayoutReader reader(layout);
    Json::sax_parse(text.begin(), text.end(), &reader);
    if (!reader.error().empty()) return Error{reader.error()};
    return layout;
}

Result<std::string> APIClient::windowLayoutPath() const {
    auto folder = ensureProgramFolder(cfg.ConfigDir, "创建配置目录失败");
    if (!folder) return Error{folder.error()};
    return joinPath(folder.value(), kLayoutFileName);
}

Result<WindowLayout> APIClient::LoadWindowLayout() const {
    auto path = windowLayoutPath();
    if (!path) return Error{path.error()};
    auto content = readWholeFile(path.value());
    if (!content) return Error{content.error()};
    return decodeWindowLayout(content.value());
}

Status APIClient::SaveWindowLayout(const WindowLayout& layout) const {
    auto path = windowLayoutPath();
    if (!path) return Error{path.error()};
    std::string text;
    try {
        Json json;
        json["x"] = layout.X;
        json["y"] = layout.Y;
        json["width"] = layout.Width;
        json["height"] = layout.Height;
        text = json.dump(2);
    } catch (const std::exception& e) {
        return wrapError("序列化窗口布局失败", e.what());
    }
    return writeFileAtomically(path.value(), text);
}

}  // namespace fp
