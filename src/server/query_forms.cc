// Forms of words and keys of names, through the builder's key deriver.
#include "server/query_forms.h"

#include <algorithm>

#include "dictfile/header_info.h"

namespace {

constexpr std::uint32_t DERIVED_FORMS = KEY_FOLDED | KEY_UNACCENTED;

}  // namespace

std::vector<std::string> query_forms(std::string_view word, std::uint32_t key_forms, KeyDeriver& deriver) {
  std::vector<std::string> forms{std::string(word)};
  std::string folded, unaccented;
  if ((key_forms & DERIVED_FORMS) == 0 || !deriver.derive(word, &folded, &unaccented)) return forms;
  for (std::string* form : {&folded, &unaccented}) {
    const std::uint32_t kind = form == &folded ? KEY_FOLDED : KEY_UNACCENTED;
    if ((key_forms & kind) && std::find(forms.begin(), forms.end(), *form) == forms.end()) {
      forms.push_back(std::move(*form));
    }
  }
  return forms;
}

bool name_has_key(std::string_view name, std::string_view key, std::uint32_t key_forms, KeyDeriver& deriver) {
  if ((key_forms & DERIVED_FORMS) == 0) return name == key;
  std::string folded, unaccented;
  // A name the deriver cannot read is stored as it stands, whatever the forms.
  if (!deriver.derive(name, &folded, &unaccented)) return name == key;
  return ((key_forms & KEY_EXACT) && name == key) || ((key_forms & KEY_FOLDED) && folded == key) ||
         ((key_forms & KEY_UNACCENTED) && unaccented == key);
}
