// Finding the entries of a key among those of its record.
#include "query/key_entries.h"

#include <algorithm>
#include <utility>

#include "keys/utf8.h"
#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"

bool name_keys(std::string_view name, std::uint32_t key_forms, KeyDeriver& deriver, std::vector<std::string>* keys) {
  keys->clear();
  std::string folded, unaccented, letters;
  if ((key_forms & KEY_FORMS_DERIVED) == 0 || !deriver.derive(name, &folded, &unaccented)) {
    // A name that is not UTF-8 is stored as it stands alone; one this build
    // cannot fold (beyond ASCII, without ICU) may be stored in any form.
    if ((key_forms & KEY_FORMS_DERIVED) != 0 && !case_folding_available() && valid_utf8(name)) return false;
    keys->emplace_back(name);
    return true;
  }
  auto add = [keys](std::string key) {
    if (std::find(keys->begin(), keys->end(), key) == keys->end()) keys->push_back(std::move(key));
  };
  if (key_forms & KEY_EXACT) add(std::string(name));
  if (key_forms & KEY_FOLDED) add(std::move(folded));
  if (key_forms & KEY_LETTERS) {
    letters_only(unaccented, &letters);
    if (!letters.empty()) add(std::move(letters));
  }
  if (key_forms & KEY_UNACCENTED) add(std::move(unaccented));
  return true;
}

bool name_has_key(std::string_view name, std::string_view key, std::uint32_t key_forms, KeyDeriver& deriver) {
  std::vector<std::string> keys;
  return !name_keys(name, key_forms, deriver, &keys) || std::find(keys.begin(), keys.end(), key) != keys.end();
}

KeyEntries::KeyEntries(const lexitab* dict, std::uint32_t key_forms, KeyDeriver& deriver,
                       std::size_t max_record_entries)
    : dict_(dict), key_forms_(key_forms), deriver_(deriver), max_record_entries_(max_record_entries) {
  lexitab_info info;
  if (lexitab_get_info(dict, &info) == LEXITAB_OK && info.description_status == LEXITAB_OK) {
    table_offset_ = info.entry_table_offset;
    names_left_ = info.entry_table_length;
  }
}

lexitab_status KeyEntries::load_entry(const lexitab_headword& h, std::uint32_t* slot, lexitab_fault* fault) {
  auto known = slots_.find(h.entry);
  if (known != slots_.end()) {
    *slot = known->second;
    return LEXITAB_OK;
  }
  if (static_cast<std::int64_t>(h.names_length) > names_left_) {  // rows whose names share bytes: at this row
    if (fault != nullptr) {
      *fault = {LEXITAB_E_ENTRY_TABLE, table_offset_ + entry_rows_at() + std::int64_t{ENTRY_ROW_SIZE} * h.entry, 0, 0};
    }
    return LEXITAB_E_ENTRY_TABLE;
  }
  names_left_ -= static_cast<std::int64_t>(h.names_length);
  Entry e;
  e.row = h.entry;
  e.names.resize(h.names_length);
  lexitab_status status = lexitab_read_bytes(dict_, h.names_offset, e.names.data(), e.names.size(), fault);
  if (status != LEXITAB_OK) return status;
  *slot = static_cast<std::uint32_t>(entries_.size());
  Entry& kept = entries_.emplace_back(std::move(e));
  split_entry_names(kept.names, &kept.headword, &kept.aliases);
  std::vector<std::string> keys;
  for (std::uint32_t i = 0; i <= kept.aliases.size(); ++i) {
    if (!name_keys(name(kept, i), key_forms_, deriver_, &keys)) kept.any_key.push_back(i);
    for (const std::string& key : keys) by_key_.emplace(std::hash<std::string_view>{}(key), NameRef{*slot, i});
  }
  slots_.emplace(h.entry, *slot);
  return LEXITAB_OK;
}

const KeyEntries::Record& KeyEntries::record(std::int32_t article_offset) {
  auto known = records_.find(article_offset);
  if (known != records_.end()) return known->second;
  Record& r = records_[article_offset];
  // The entries are listed, without their names, before any is read, so
  // that a record past the bound costs no names.
  struct Listing {
    std::vector<lexitab_headword> entries;
    std::size_t limit;
  } listing{{}, max_record_entries_};
  r.status = lexitab_record_entries(
      dict_, article_offset,
      [](void* context, const lexitab_headword* h) {
        auto* l = static_cast<Listing*>(context);
        if (l->limit > 0 && l->entries.size() >= l->limit) return 1;
        l->entries.push_back(*h);
        return 0;
      },
      &listing, &r.fault);
  if (r.status == LEXITAB_STOPPED) {  // more entries than the bound
    r.status = LEXITAB_NOT_FOUND;
    return r;
  }
  for (const lexitab_headword& h : listing.entries) {
    std::uint32_t slot = 0;
    lexitab_fault fault{};
    lexitab_status status = load_entry(h, &slot, &fault);
    if (status != LEXITAB_OK) {
      r.status = status;
      r.fault = fault;
      break;
    }
    const auto p = static_cast<std::uint32_t>(r.pieces.size());
    r.at.emplace(slot, p);
    if (!entries_[slot].any_key.empty()) r.any_key_pieces.push_back(p);
    r.pieces.push_back({slot, h.text_offset, h.text_length});
  }
  return r;
}

lexitab_status KeyEntries::find(std::string_view key, std::int32_t article_offset,
                                const std::function<bool(const KeyEntry&)>& take, lexitab_fault* fault) {
  const Record& r = record(article_offset);
  // The names under the key, by where their entry stands in the record.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;  // piece, name
  auto [first, last] = by_key_.equal_range(std::hash<std::string_view>{}(key));
  for (auto it = first; it != last; ++it) {
    const NameRef& ref = it->second;
    auto [at, end] = r.at.equal_range(ref.slot);
    if (at == end || !name_has_key(name(entries_[ref.slot], ref.name), key, key_forms_, deriver_)) continue;
    for (; at != end; ++at) found.emplace_back(at->second, ref.name);
  }
  for (std::uint32_t p : r.any_key_pieces) {
    for (std::uint32_t i : entries_[r.pieces[p].slot].any_key) found.emplace_back(p, i);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (std::size_t i = 0; i < found.size();) {
    const std::uint32_t p = found[i].first;
    const Piece& piece = r.pieces[p];
    const Entry& e = entries_[piece.slot];
    KeyEntry k{e.row, e.headword, &e.aliases, {}, piece.text_offset, piece.text_length};
    for (; i < found.size() && found[i].first == p; ++i) k.names.push_back(name(e, found[i].second));
    if (!take(k)) return LEXITAB_OK;
  }
  if (r.status != LEXITAB_OK && r.status != LEXITAB_NOT_FOUND) {
    if (fault != nullptr) *fault = r.fault;
    return r.status;
  }
  return found.empty() ? LEXITAB_NOT_FOUND : LEXITAB_OK;
}
