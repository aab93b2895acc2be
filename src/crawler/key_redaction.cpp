#include "crawler/key_redaction.h"

#include <algorithm>
#include <vector>

#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"

namespace zv {

std::string removeKey(std::string text, std::string_view key) {
  const std::string trimmed = utf8::trim(key);
  if (trimmed.empty()) return text;
  std::string quoted = quote(trimmed);
  quoted = quoted.substr(1, quoted.size() - 2);
  std::vector<std::string> forms = {std::string(key), trimmed, url::queryEscape(trimmed), url::pathEscape(trimmed),
                                    quoted};
  // Longer forms first, so that a form holding another goes whole.
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // Removing one occurrence can join the halves around it into a new one: repeat until none is
  // left (each round makes the text shorter).
  for (bool found = true; found;) {
    found = false;
    for (const std::string& f : forms) {
      for (size_t at; (at = text.find(f)) != std::string::npos;) {
        text.erase(at, f.size());
        found = true;
      }
    }
  }
  return text;
}

Error removeKey(const Error& err, std::string_view key) {
  if (!err) return err;
  std::string text = removeKey(err.text(), key);
  if (text == err.text()) return err;
  return Error::New(std::move(text));
}

}  // namespace zv
