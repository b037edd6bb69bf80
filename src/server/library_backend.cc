// DEFINE and MATCH over liblexitab, through the query module's define_word
// and match_word: the entry table says which entries, under which names,
// each key found stands for.
#include "server/library_backend.h"

#include <cstdint>
#include <new>
#include <unordered_set>

#include "dictfile/header_info.h"
#include "inspect/open_dictionary.h"
#include "lexitab.h"
#include "query/define.h"
#include "query/file_keys.h"
#include "query/match.h"
#include "server/database_names.h"
#include "server/server_log.h"

struct LibraryBackend::Dictionary {
  std::string path;
  lexitab* dict = nullptr;
  bool has_table = false;  // whether its entry table can be used
  std::uint32_t key_forms = KEY_EXACT;
  std::string name;         // from the header; may be empty
  std::string description;  // from the header; may be empty
  std::string facts;        // counts and key forms, for SHOW INFO
  // Every key, for the strategies the tree does not answer along a path:
  // the file's key list, or the keys held in memory; null when those pass
  // KEY_LIST_BYTES_MAX (those strategies find nothing in the file then) or
  // could not be read.
  std::unique_ptr<const FileKeys> keys;

  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary() { lexitab_close(dict); }
};

namespace {

using Dictionary = LibraryBackend::Dictionary;

std::string key_form_names(std::uint32_t forms) {
  std::string names;
  for (int i = 0; i < KEY_FORM_COUNT; ++i) {
    if (forms & (1u << i)) names += (names.empty() ? "" : ", ") + std::string(KEY_FORM_NAMES[i]);
  }
  return names;
}

// Whether the entry table's head lies where the description says and its
// counts add up to its length: asked of the first article record, the
// library checks the head before anything else, and names the table's own
// offset when it fails. Damage further in is met, and reported, by the
// request that reads it.
bool table_head_sound(const lexitab* dict, const lexitab_info& info, std::string* why) {
  lexitab_fault fault{};
  lexitab_status s = lexitab_headwords(
      dict, info.article_region_offset, [](void*, const lexitab_headword*) { return 1; }, nullptr, &fault);
  if (s == LEXITAB_E_ENTRY_TABLE && fault.offset == info.entry_table_offset) {
    *why = fault_text(fault);
    return false;
  }
  return true;
}

// Opens `path` as a dictionary. Warnings (a description or entry table
// that cannot be used) go to *warning.
std::shared_ptr<Dictionary> open_dictionary(const std::string& path, unsigned flags, std::string* error,
                                            std::string* warning) {
  auto d = std::make_shared<Dictionary>();
  d->path = path;
  lexitab_fault fault{};
  // The server answers many requests from one handle: the entry table's
  // pieces are indexed once, so that a record's are found with one read.
  if (lexitab_open(path.c_str(), flags | LEXITAB_OPEN_INDEX_ENTRIES, &d->dict, &fault) != LEXITAB_OK) {
    *error = path + ": " + fault_text(fault);
    return nullptr;
  }

  lexitab_info info{};
  lexitab_get_info(d->dict, &info);
  lexitab_fault keys_fault{};
  std::string key_list_fault;
  lexitab_status keys_status = FileKeys::open(d->dict, KEY_LIST_BYTES_MAX, &d->keys, &keys_fault, &key_list_fault);
  std::string keys_warning;
  if (keys_status == LEXITAB_E_SPACE) {
    keys_warning = path + ": its keys pass " + std::to_string(KEY_LIST_BYTES_MAX >> 20) +
                   " MiB: substring, suffix, re, regexp, soundex, word, first and last find nothing in it "
                   "(built with lexitab build --key-list, it is served with them, read from the file)";
  } else if (keys_status != LEXITAB_OK) {
    keys_warning = path + ": its keys cannot be listed (" + fault_text(keys_fault) +
                   "): substring, suffix, re, regexp, soundex, word, first and last find nothing in it";
  }
  if (!key_list_fault.empty()) {
    keys_warning = path + ": " + key_list_fault +
                   (keys_warning.empty() ? ": its keys are listed in memory instead" : "; " + keys_warning);
  }
  if (info.description_status == LEXITAB_OK) {
    d->key_forms = info.key_forms;
    d->name = info.name;
    d->description = info.description;
    d->facts = std::to_string(info.entry_count) + " entries, " + std::to_string(info.key_count) + " keys (" +
               key_form_names(info.key_forms) + "), written by " + info.tool;
    std::string why;
    if (info.entry_table_length == 0) {
      *warning = path + ": no entry table: keys stand for headwords";
    } else if (table_head_sound(d->dict, info, &why)) {
      d->has_table = true;
    } else {
      *warning = path + ": " + why + "; keys stand for headwords";
    }
  } else {
    d->facts = std::to_string(info.file_size) + " bytes, exact keys";
    if (info.description_status == LEXITAB_E_DESCRIPTION) {
      *warning = path + ": the header's description is damaged: served with exact keys, keys standing for headwords";
    }
  }
  if (!keys_warning.empty()) *warning += (warning->empty() ? "" : "; ") + keys_warning;
  return d;
}

// `text` as one line: line breaks and tabs become spaces, and the ends are
// trimmed.
std::string one_line(std::string_view text) {
  std::string line;
  for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// What SHOW DB and SHOW INFO say of a database.
void describe(const Dictionary& d, DatabaseInfo* info) {
  info->description = one_line(d.name);
  if (info->description.empty()) info->description = one_line(d.description.substr(0, d.description.find('\n')));
  if (info->description.empty()) info->description = info->name;
  info->info = d.description.empty() ? info->description : d.description;
  while (!info->info.empty() && info->info.back() == '\n') info->info.pop_back();
  info->info += "\n\n" + info->name + ": " + d.facts + "\n";
}

// Names, each once, in the order first given, up to a limit.
struct NameList {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  std::size_t limit = 0;

  bool full() const { return names.size() >= limit; }
  void add(const std::string& name) {
    if (!full() && seen.insert(name).second) names.push_back(name);
  }
};

// Each thread's deriver: a deriver keeps what each code point gives.
KeyDeriver& thread_deriver() {
  thread_local KeyDeriver deriver;
  return deriver;
}

}  // namespace

LibraryBackend::LibraryBackend(unsigned open_flags) : open_flags_(open_flags) {}

LibraryBackend::~LibraryBackend() = default;

bool LibraryBackend::open(const std::vector<std::string>& paths, std::string* error) {
  std::vector<std::shared_ptr<const Dictionary>> files;
  std::vector<std::string> wanted;
  for (const std::string& path : paths) {
    std::string warning;
    std::shared_ptr<Dictionary> d = open_dictionary(path, open_flags_, error, &warning);
    if (!d) return false;
    if (!warning.empty()) log_line(LogLevel::warning, warning);
    wanted.push_back(wanted_database_name(d->name, path));
    load_stemmer(*d);
    files.push_back(std::move(d));
  }
  std::vector<std::string> names = unique_database_names(wanted);
  infos_.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    DatabaseInfo info;
    info.name = names[i];
    describe(*files[i], &info);
    infos_.push_back(std::move(info));
  }
  files_ = std::move(files);
  return true;
}

void LibraryBackend::load_stemmer(const Dictionary& d) {
  std::string language = file_language(d.dict);
  if (language.empty()) return;
  stemmers_.roots(language, "");  // loads it
  if (!stemmers_.why_not().empty()) {
    log_line(LogLevel::warning, d.path + ": words of its language " + language + " are not stemmed: " +
                                    stemmers_.why_not());
  }
}

DefineResult LibraryBackend::define(std::size_t db, std::string_view word) {
  std::shared_ptr<const Dictionary> d = files_.at(db);
  std::vector<EntryDefinition> found;
  lexitab_fault fault{};
  // The articles are read as the answer is sent, not here.
  lexitab_status s =
      define_word(d->dict, word, thread_deriver(), &found, &fault, {d->has_table, RECORD_ENTRIES_MAX, false, nullptr});
  if (s == LEXITAB_NOT_FOUND && !file_language(d->dict).empty()) {
    // Stemmed one request at a time: Hunspell's dictionaries are shared.
    std::lock_guard<std::mutex> lock(stemmers_mutex_);
    s = define_word(d->dict, word, thread_deriver(), &found, &fault,
                    {d->has_table, RECORD_ENTRIES_MAX, false, &stemmers_});
  }
  DefineResult result;
  if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) {
    result.error = fault_text(fault);
    return result;
  }
  for (EntryDefinition& e : found) {
    const std::int64_t text_offset = e.text_offset;
    TextReader read = [d, text_offset](std::uint64_t at, char* buffer, std::size_t n, std::string* error) {
      lexitab_fault read_fault{};
      const std::int64_t offset = text_offset + static_cast<std::int64_t>(at);
      if (lexitab_read_bytes(d->dict, offset, buffer, n, &read_fault) == LEXITAB_OK) return true;
      *error = fault_text(read_fault);
      return false;
    };
    result.definitions.push_back({std::move(e.headword), e.text_length, std::move(read)});
  }
  return result;
}

MatchResult LibraryBackend::match(std::size_t db, MatchKind strategy, std::string_view word, std::size_t limit) {
  std::shared_ptr<const Dictionary> d = files_.at(db);
  MatchResult result;
  // A file whose keys could not be listed finds nothing by these (logged at start).
  if (match_needs_key_list(strategy) && !d->keys) return result;
  NameList list;
  list.limit = limit;
  MatchOptions options;
  options.kind = strategy;
  options.names = true;
  options.entry_table = d->has_table;
  options.max_record_entries = RECORD_ENTRIES_MAX;
  options.key_list = d->keys.get();
  // Keys of one entry (its forms, its aliases) give one name: the keys read
  // are bounded by the names wanted.
  options.limit = limit > SIZE_MAX / PREFIX_KEYS_PER_NAME ? SIZE_MAX : limit * PREFIX_KEYS_PER_NAME;
  lexitab_fault fault{};
  lexitab_status s = match_word(
      d->dict, word, options, thread_deriver(),
      [&list](const Match& m) {
        for (const std::string& name : m.names) list.add(name);
        return !list.full();
      },
      &fault);
  if (s == LEXITAB_E_ARGUMENT) return result;  // a pattern that does not compile matches nothing
  if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND && s != LEXITAB_STOPPED) {
    result.error = fault_text(fault);
    return result;
  }
  result.keys = std::move(list.names);
  return result;
}

std::size_t LibraryBackend::keys_held(std::size_t db) const {
  const Dictionary& d = *files_.at(db);
  return d.keys ? d.keys->memory() : 0;
}

std::vector<ReopenOutcome> LibraryBackend::reopen() {
  std::vector<ReopenOutcome> outcomes;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    ReopenOutcome o{infos_[i].name, false, ""};
    std::string error, warning;
    std::shared_ptr<Dictionary> fresh = open_dictionary(files_[i]->path, open_flags_, &error, &warning);
    if (fresh) {
      files_[i] = std::move(fresh);
      load_stemmer(*files_[i]);
      describe(*files_[i], &infos_[i]);
      o.reopened = true;
      o.message = "reopened " + files_[i]->path + ": " + files_[i]->facts + (warning.empty() ? "" : "; " + warning);
    } else {
      o.message = error + "; the file opened before stays in service";
    }
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}
