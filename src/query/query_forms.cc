// Deriving a query's forms.
#include "query/query_forms.h"

std::vector<QueryForm> query_forms(std::string_view word, std::uint32_t key_forms, KeyDeriver& deriver) {
  std::vector<QueryForm> forms{{std::string(word), KEY_EXACT}};
  std::string folded, unaccented, letters;
  if ((key_forms & KEY_FORMS_DERIVED) == 0 || !deriver.derive(word, &folded, &unaccented)) return forms;
  auto add = [&forms](std::string key, KeyForm form) {
    for (const QueryForm& f : forms) {
      if (f.key == key) return;
    }
    forms.push_back({std::move(key), form});
  };
  if (key_forms & KEY_FOLDED) add(folded, KEY_FOLDED);
  if (key_forms & KEY_UNACCENTED) add(unaccented, KEY_UNACCENTED);
  if (key_forms & KEY_LETTERS) {
    letters_only(unaccented, &letters);
    if (!letters.empty()) add(letters, KEY_LETTERS);
  }
  return forms;
}

const char* form_name(KeyForm form) {
  for (int f = 0; f < KEY_FORM_COUNT; ++f) {
    if (form == (1u << f)) return KEY_FORM_NAMES[f];
  }
  return "exact";
}
