// Finding the entries of a key among those of its record.
#include "query/key_entries.h"

#include <string>
#include <vector>

#include "keys/utf8.h"
#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"

bool name_has_key(std::string_view name, std::string_view key, std::uint32_t key_forms, KeyDeriver& deriver) {
  if ((key_forms & KEY_FORMS_DERIVED) == 0) return name == key;
  std::string folded, unaccented, letters;
  if (!deriver.derive(name, &folded, &unaccented)) {
    // A name that is not UTF-8 is stored as it stands alone; one this build
    // cannot fold (beyond ASCII, without ICU) may be stored in any form.
    return name == key || (!case_folding_available() && valid_utf8(name));
  }
  if (((key_forms & KEY_EXACT) && name == key) || ((key_forms & KEY_FOLDED) && folded == key) ||
      ((key_forms & KEY_UNACCENTED) && unaccented == key)) {
    return true;
  }
  if ((key_forms & KEY_LETTERS) == 0) return false;
  letters_only(unaccented, &letters);
  return letters == key;
}

bool entry_has_key(const unsigned char* names, std::size_t names_length, std::string_view key,
                   std::uint32_t key_forms, KeyDeriver& deriver) {
  std::string_view headword;
  std::vector<std::string_view> aliases;
  split_entry_names(names, names_length, &headword, &aliases);
  if (name_has_key(headword, key, key_forms, deriver)) return true;
  for (std::string_view alias : aliases) {
    if (name_has_key(alias, key, key_forms, deriver)) return true;
  }
  return false;
}

lexitab_status key_entries(const lexitab* dict, std::string_view key, std::int32_t article_offset,
                           std::uint32_t key_forms, KeyDeriver& deriver,
                           const std::function<bool(const lexitab_headword&)>& take, lexitab_fault* fault,
                           std::size_t max_record_entries) {
  // The entries under the key are kept (their names copied) until the
  // record is known to hold no more than the limit, then given in order.
  struct Kept {
    lexitab_headword headword;
    std::string names;
  };
  struct Filter {
    std::string_view key;
    std::uint32_t key_forms;
    KeyDeriver* deriver;
    std::size_t limit;
    std::size_t seen;
    std::vector<Kept> kept;
  } filter{key, key_forms, &deriver, max_record_entries, 0, {}};
  lexitab_status status = lexitab_headwords(
      dict, article_offset,
      [](void* context, const lexitab_headword* h) {
        auto* f = static_cast<Filter*>(context);
        if (f->limit > 0 && ++f->seen > f->limit) return 1;
        if (entry_has_key(h->names, h->names_length, f->key, f->key_forms, *f->deriver)) {
          f->kept.push_back({*h, std::string(reinterpret_cast<const char*>(h->names), h->names_length)});
        }
        return 0;
      },
      &filter, fault);
  if (status == LEXITAB_STOPPED) return LEXITAB_NOT_FOUND;  // more entries than the limit
  for (Kept& k : filter.kept) {
    k.headword.names = reinterpret_cast<const unsigned char*>(k.names.data());
    k.headword.headword = k.headword.names;
    if (!take(k.headword)) return LEXITAB_OK;
  }
  if (status == LEXITAB_OK && filter.kept.empty()) return LEXITAB_NOT_FOUND;
  return status;
}
