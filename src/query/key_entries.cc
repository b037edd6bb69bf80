// Finding the entries of a key among those of its record.
#include "query/key_entries.h"

#include <string>
#include <vector>

#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"

bool entry_has_key(const unsigned char* names, std::size_t names_length, std::string_view key,
                   std::uint32_t key_forms, KeyDeriver& deriver) {
  std::string_view headword;
  std::vector<std::string_view> aliases;
  split_entry_names(names, names_length, &headword, &aliases);
  aliases.push_back(headword);
  std::string folded, unaccented;
  const bool derived_forms = (key_forms & (KEY_FOLDED | KEY_UNACCENTED)) != 0;
  for (std::string_view name : aliases) {
    if (!derived_forms) {
      if (name == key) return true;
      continue;
    }
    if (!deriver.derive(name, &folded, &unaccented)) {
      // Not UTF-8 (stored as it stands alone), or beyond what this build
      // can fold.
      if (name == key || !case_folding_available()) return true;
      continue;
    }
    if (((key_forms & KEY_EXACT) && name == key) || ((key_forms & KEY_FOLDED) && folded == key) ||
        ((key_forms & KEY_UNACCENTED) && unaccented == key)) {
      return true;
    }
  }
  return false;
}

lexitab_status key_entries(const lexitab* dict, std::string_view key, std::int32_t article_offset,
                           std::uint32_t key_forms, KeyDeriver& deriver,
                           const std::function<bool(const lexitab_headword&)>& take, lexitab_fault* fault) {
  struct Filter {
    std::string_view key;
    std::uint32_t key_forms;
    KeyDeriver* deriver;
    const std::function<bool(const lexitab_headword&)>* take;
    bool any = false;
  } filter{key, key_forms, &deriver, &take};
  lexitab_status status = lexitab_headwords(
      dict, article_offset,
      [](void* context, const lexitab_headword* h) {
        auto* f = static_cast<Filter*>(context);
        if (!entry_has_key(h->names, h->names_length, f->key, f->key_forms, *f->deriver)) return 0;
        f->any = true;
        return (*f->take)(*h) ? 0 : 1;
      },
      &filter, fault);
  if (status == LEXITAB_OK && !filter.any) return LEXITAB_NOT_FOUND;
  if (status == LEXITAB_STOPPED) return LEXITAB_OK;
  return status;
}
