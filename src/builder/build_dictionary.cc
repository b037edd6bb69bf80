// The build pipeline: read names and where articles lie, plan entries,
// keys and records, build the tree and plan the file, then write nodes,
// article records (reading each article from its input as its turn comes)
// and the entry table, and last the header's description of it all.
#include "builder/build_dictionary.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "inputs/article_source.h"
#include "builder/atomic_file.h"
#include "builder/inflected_forms.h"
#include "keys/case_fold.h"
#include "keys/language_tag.h"
#include "builder/key_plan.h"
#include "builder/parallel.h"
#include "platform/progress.h"
#include "builder/radix_tree.h"
#include "builder/spill_file.h"
#include "keys/utf8.h"
#include "dictfile/entry_table.h"
#include "dictfile/format.h"
#include "dictfile/header_info.h"
#include "dictfile/key_list.h"

const InputFormat& input_format(const BuildOptions& options, const std::string& input) {
  return options.format != nullptr ? *options.format : input_format_for_name(input);
}

std::uint32_t default_key_forms() {
  return case_folding_available() ? static_cast<std::uint32_t>(KEY_EXACT | KEY_FORMS_DERIVED)
                                  : static_cast<std::uint32_t>(KEY_EXACT);
}

bool parse_key_forms(const std::string& text, std::uint32_t* forms, std::string* error) {
  *forms = 0;
  std::size_t at = 0;
  for (;;) {
    std::size_t comma = text.find(',', at);
    std::string name = text.substr(at, comma == std::string::npos ? comma : comma - at);
    std::uint32_t form = 0;
    for (int f = 0; f < KEY_FORM_COUNT; ++f) {
      if (name == KEY_FORM_NAMES[f]) form = 1u << f;
    }
    if (form == 0) {
      *error = "unknown key form '" + name + "' (exact, folded, unaccented, letters, comma-separated)";
      return false;
    }
    *forms |= form;
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

std::string key_forms_text(std::uint32_t forms) {
  std::string text;
  for (int f = 0; f < KEY_FORM_COUNT; ++f) {
    if ((forms & (1u << f)) == 0) continue;
    if (!text.empty()) text += ',';
    text += KEY_FORM_NAMES[f];
  }
  if (forms & KEY_INFLECTED) text += std::string(text.empty() ? "" : ",") + KEY_INFLECTED_NAME;
  return text;
}

namespace {

// The output size from which the disk is handed the file as it is written
// (below it the final sync is short, and no thread is worth starting).
constexpr std::int64_t WRITEBACK_FROM = std::int64_t{16} << 20;

// Writes a region at its place in the file (see AtomicFile::place), and
// its checksum.
class RegionWriter {
 public:
  RegionWriter(AtomicFile& out, const FileRegion& region) : out_(out), at_(region.offset) { checksum_start(&sum_); }
  void write(const void* bytes, std::size_t n) {
    out_.place(at_, bytes, n);
    at_ += static_cast<std::int64_t>(n);
    checksum_add(&sum_, bytes, n);
  }
  std::uint64_t end() { return checksum_end(&sum_); }

 private:
  AtomicFile& out_;
  std::int64_t at_ = 0;
  RegionChecksum sum_;
};

// Buffers small writes into large ones.
class Buffered {
 public:
  explicit Buffered(RegionWriter& to) : to_(to) {}
  ~Buffered() = default;
  unsigned char* room(std::size_t n) {
    std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    return reinterpret_cast<unsigned char*>(bytes_.data()) + at;
  }
  void append(const void* p, std::size_t n) { std::memcpy(room(n), p, n); }
  std::string& bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  void maybe_flush() {
    if (bytes_.size() >= (1u << 16)) flush();
  }
  void flush() {
    to_.write(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  RegionWriter& to_;
  std::string bytes_;
};

// Pieces in file order (by record, then start, then the entry's row),
// with entries numbered by their rows: the order they were first read.
// Gives the index of the first piece of each entry.
std::vector<std::uint32_t> order_pieces(KeyPlan& plan) {
  for (PlannedPiece& p : plan.pieces) p.entry = plan.entry_rank[p.entry];
  // The plan put them in file order but for entries sharing a record's
  // start, which are in the order of their numbers, not their rows.
  auto by_row = [](const PlannedPiece& a, const PlannedPiece& b) { return a.entry < b.entry; };
  for (auto a = plan.pieces.begin(); a != plan.pieces.end();) {
    auto b = a + 1;
    while (b != plan.pieces.end() && b->record == a->record && b->start == a->start) ++b;
    if (b - a > 1) std::sort(a, b, by_row);
    a = b;
  }
  std::vector<std::uint32_t> first(plan.entries(), UINT32_MAX);
  for (std::uint32_t p = 0; p < plan.pieces.size(); ++p) {
    std::uint32_t& f = first[plan.pieces[p].entry];
    if (f == UINT32_MAX) f = p;
  }
  return first;
}

// The entry table's counts and the length of each entry's names.
EntryTableHead entry_table_head(const KeyPlan& plan) {
  std::uint64_t text = 0;
  for (std::size_t e = 0; e < plan.entries(); ++e) text += plan.names.get(plan.entry_headword[e]).size();
  for (StringStore::Ref a : plan.alias_names) text += 1 + plan.names.get(a).size();
  check_fits(static_cast<std::int64_t>(text));
  return {static_cast<std::uint32_t>(plan.entries()), static_cast<std::uint32_t>(plan.pieces.size()),
          static_cast<std::uint32_t>(text)};
}

// Rows are in the order entries were first read; the text area is in
// headword order, the order the names are kept in, so that it is written
// in one pass over them.
void write_entry_table(KeyPlan& plan, const DictLayout& layout, const EntryTableHead& head, RegionWriter& region) {
  std::vector<std::uint32_t> first_piece = order_pieces(plan);  // by row
  std::vector<std::uint32_t> text_at(plan.entries() + 1, 0);            // by entry; the last: the end
  for (std::uint32_t e = 0; e < plan.entries(); ++e) {
    std::uint32_t names = static_cast<std::uint32_t>(plan.names.get(plan.entry_headword[e]).size());
    for (std::uint32_t a = plan.entry_alias_start[e]; a < plan.entry_alias_start[e + 1]; ++a) {
      names += 1 + static_cast<std::uint32_t>(plan.names.get(plan.alias_names[a]).size());
    }
    text_at[e + 1] = text_at[e] + names;
  }
  std::vector<std::uint32_t> by_row(plan.entries());
  for (std::uint32_t e = 0; e < plan.entries(); ++e) by_row[plan.entry_rank[e]] = e;
  Buffered out(region);
  encode_entry_table_head(out.room(ENTRY_TABLE_HEAD_SIZE), head);
  for (std::uint32_t row = 0; row < plan.entries(); ++row) {
    std::uint32_t e = by_row[row];
    encode_entry_row(out.room(ENTRY_ROW_SIZE),
                     {text_at[e], text_at[e + 1] - text_at[e], plan.entry_article_length[e], first_piece[row]});
    out.maybe_flush();
  }
  for (const PlannedPiece& p : plan.pieces) {
    encode_piece_row(out.room(PIECE_ROW_SIZE), {layout.record_offset[p.record], p.start, p.entry});
    out.maybe_flush();
  }
  for (std::uint32_t e = 0; e < plan.entries(); ++e) {
    std::string_view headword = plan.names.get(plan.entry_headword[e]);
    out.append(headword.data(), headword.size());
    for (std::uint32_t a = plan.entry_alias_start[e]; a < plan.entry_alias_start[e + 1]; ++a) {
      std::string_view alias = plan.names.get(plan.alias_names[a]);
      *out.room(1) = static_cast<unsigned char>(ALIAS_SEPARATOR);
      out.append(alias.data(), alias.size());
    }
    out.maybe_flush();
  }
  out.flush();
}

// The entries' names and pieces, which only the entry table needs, set
// aside while the tree is built and written.
struct EntriesSetAside {
  SpillMark marks[7];
  void put(SpillFile& spill, KeyPlan& plan) {
    SpillMark set[] = {spill.put(plan.names),          spill.put(plan.entry_headword),
                       spill.put(plan.entry_rank),     spill.put(plan.entry_article_length),
                       spill.put(plan.entry_alias_start), spill.put(plan.alias_names),
                       spill.put(plan.pieces)};
    std::copy(std::begin(set), std::end(set), marks);
  }
  void get(SpillFile& spill, KeyPlan& plan) {
    spill.get(marks[0], plan.names);
    spill.get(marks[1], plan.entry_headword);
    spill.get(marks[2], plan.entry_rank);
    spill.get(marks[3], plan.entry_article_length);
    spill.get(marks[4], plan.entry_alias_start);
    spill.get(marks[5], plan.alias_names);
    spill.get(marks[6], plan.pieces);
  }
};

// The nodes in file order, a page's unused end as zeros; a node with a key
// points at the key's record.
void write_nodes(const RadixTree& tree, const KeyPlan& plan, const DictLayout& layout, RegionWriter& region,
                 Progress& progress) {
  Buffered nodes(region);
  std::uint64_t written = 0;
  std::int64_t at = DICT_HEADER_SIZE;
  // The nodes are written in page order, which is not the tree's: what a
  // node's encoding reads (its tree node and first child's, its key's start
  // and bytes, its record) is fetched ahead, the tree nodes first, since
  // the rest is found through them.
  const KeyList& keys = *tree.keys;
  const std::vector<std::uint32_t>& order = layout.node_order;
  constexpr std::size_t NODES_AHEAD = 32, KEYS_AHEAD = 16, BYTES_AHEAD = 8;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + NODES_AHEAD < order.size()) __builtin_prefetch(&tree.nodes[order[i + NODES_AHEAD]], 0, 0);
    if (i + KEYS_AHEAD < order.size()) {
      std::uint32_t m = order[i + KEYS_AHEAD];
      __builtin_prefetch(&keys.start[tree.nodes[m].first_key], 0, 0);
      __builtin_prefetch(layout.node_offset.data() + m + 1, 0, 0);  // its first child's offset
    }
    if (i + BYTES_AHEAD < order.size()) {
      std::uint32_t first_key = tree.nodes[order[i + BYTES_AHEAD]].first_key;
      if (first_key < plan.key_record.size()) __builtin_prefetch(&plan.key_record[first_key], 0, 0);
      if (first_key < keys.size()) __builtin_prefetch(keys.bytes.data() + keys.start[first_key], 0, 0);
    }
    std::uint32_t n = order[i];
    auto gap = static_cast<std::size_t>(layout.node_offset[n] - at);
    std::memset(nodes.room(gap), 0, gap);
    std::int64_t key = tree.key(n);
    std::int32_t record = key < 0 ? 0 : layout.record_offset[plan.key_record[static_cast<std::size_t>(key)]];
    std::size_t before = nodes.size();
    encode_node(tree, n, record, layout, nodes.bytes());
    at = layout.node_offset[n] + static_cast<std::int64_t>(nodes.size() - before);
    nodes.maybe_flush();
    progress.update("writing nodes", ++written);
  }
  nodes.flush();
}

// The article records in the order planned, each article read again from
// its input where `contents` says it lies; `written` counts them (and
// `progress`, when given, shows them). Stops early when `stop` is set.
void write_records(const InputTable& table, const KeyPlan& plan, SpillWindow<Content>& contents, RegionWriter& region,
                   std::atomic<std::uint32_t>& written, const std::atomic<bool>& stop, Progress* progress) {
  ArticleFetcher fetcher(table);
  Buffered records(region);
  for (std::uint32_t r : plan.record_order) {
    if (stop.load(std::memory_order_relaxed)) return;
    std::size_t at = records.size();
    records.room(ARTICLE_LENGTH_SIZE);  // the length, once the text is in
    std::uint32_t one;
    std::size_t count;
    const std::uint32_t* pieces = plan.record_contents(r, &one, &count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) records.append(ARTICLE_SEPARATOR, ARTICLE_SEPARATOR_LENGTH);
      fetcher.append(pieces[i], contents.get(pieces[i], i == 0), i == 0, records.bytes());
    }
    auto length = static_cast<std::int32_t>(records.size() - at - ARTICLE_LENGTH_SIZE);
    encode_i32le(reinterpret_cast<unsigned char*>(records.bytes().data()) + at, length);
    records.maybe_flush();
    std::uint32_t done = written.fetch_add(1, std::memory_order_relaxed) + 1;
    if (progress != nullptr) progress->update("writing articles", done);
  }
  records.flush();
}

// The article records, written at their place by a thread of their own
// where there is a core for it, while the caller writes the nodes and the
// entry table; else when asked for. The articles' positions are read back
// from where they were set aside a window at a time, so that the records
// add little to the memory the nodes are written with.
class ArticleRecords {
 public:
  ArticleRecords(const InputTable& table, const KeyPlan& plan, SpillFile& spill, const SpillMark& contents,
                 AtomicFile& out, const FileRegion& region)
      : table_(table), plan_(plan), contents_(spill, contents), writer_(out, region) {
    if (worth_a_second_thread(plan.records())) thread_ = std::thread([this] { run(nullptr); });
  }
  ~ArticleRecords() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ArticleRecords(const ArticleRecords&) = delete;
  ArticleRecords& operator=(const ArticleRecords&) = delete;

  // The records' checksum, once they are written (now, where no thread
  // writes them), their count shown meanwhile; throws what writing them
  // threw.
  std::uint64_t finish(Progress& progress) {
    if (thread_.joinable()) {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        progress.update("writing articles", written_.load(std::memory_order_relaxed));
        finished_.wait_for(lock, std::chrono::milliseconds(100));
      }
      lock.unlock();
      thread_.join();
    } else {
      run(&progress);
    }
    if (failed_) std::rethrow_exception(failed_);
    return checksum_;
  }

 private:
  void run(Progress* progress) {
    try {
      write_records(table_, plan_, contents_, writer_, written_, stop_, progress);
      checksum_ = writer_.end();
    } catch (...) {
      failed_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    finished_.notify_one();
  }

  const InputTable& table_;
  const KeyPlan& plan_;
  SpillWindow<Content> contents_;
  RegionWriter writer_;
  std::atomic<std::uint32_t> written_{0};
  std::atomic<bool> stop_{false};
  std::uint64_t checksum_ = 0;
  std::exception_ptr failed_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

// The language the options or the first input name, and its inflected
// forms as aliases. A language the user named must have its forms; one an
// input names is recorded, and its forms added when they can be had.
void add_language_forms(const BuildOptions& options, InputTable& table, BuildSummary& summary, Progress& progress) {
  if (options.language == "none") return;
  bool asked = !options.language.empty();
  std::string tag = asked ? options.language : table.language;
  if (tag.empty()) return;
  if (!valid_language_tag(tag) || tag.size() > static_cast<std::size_t>(HEADER_LANGUAGE_SIZE)) {
    if (asked) throw BuildError("--language " + tag + ": not a language tag of at most 12 bytes (en, de, fr, pt-BR, ...)");
    tag = primary_language(tag);
    if (tag.empty()) return;
  }
  summary.language = tag;
  LanguageData data;
  std::string error;
  if (!find_language_data(tag, &data, &error)) {
    if (asked) throw BuildError("--language " + tag + ": " + error);
    summary.no_forms = error;
    return;
  }
  summary.inflected = add_inflected_forms(table, data, progress);
}

// Refuses an output that is a file some input reads (the same file by
// device and inode, whatever names or links lead to it): the finished
// dictionary would replace it. Only regular files are compared; a target
// of another kind is refused anyway, and standard output ("-") is compared
// as the file it is redirected to.
// Refuses an input that is a part of a dictionary read through another of
// its files, when its name alone chose the format (TSV, by default): read
// as TSV, a dictd text or a StarDict index gives a misleading fault or
// garbage.
void refuse_parts_of_dictionaries(const BuildOptions& options) {
  if (options.format != nullptr) return;
  for (const std::string& input : options.inputs) {
    if (*input_format_for_name(input).suffix != '\0') continue;
    std::string instead = part_of_a_dictionary(input);
    if (!instead.empty()) throw BuildError(input + ": " + instead);
  }
}

// Places the key list of the planned keys at the end of the file the
// layout plans, while the keys are in memory; gives where it lies and its
// checksum.
FileRegion place_key_list(const KeyPlan& plan, const DictLayout& layout, AtomicFile& out, std::uint64_t* checksum) {
  const KeyList& keys = plan.keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].size() > KEY_LIST_KEY_MAX) {
      throw BuildError("--key-list: a key of " + std::to_string(keys[i].size()) + " bytes is longer than the " +
                       std::to_string(KEY_LIST_KEY_MAX) + " a key list holds");
    }
  }
  const auto count = static_cast<std::uint32_t>(keys.size());
  const std::int64_t size = key_list_size(count, static_cast<std::uint32_t>(keys.bytes.size()));
  check_fits(layout.file_size + size);
  const FileRegion region{static_cast<std::int32_t>(layout.file_size), static_cast<std::int32_t>(size)};
  RegionWriter list(out, region);
  encode_key_list(
      count, [&keys](std::uint32_t i) { return keys[i]; },
      [&](std::uint32_t i) { return layout.record_offset[plan.key_record[i]]; },
      [&list](const unsigned char* bytes, std::size_t n) { list.write(bytes, n); });
  *checksum = list.end();
  return region;
}

void refuse_output_among_inputs(const BuildOptions& options, const ReadSettings& settings) {
  const bool to_standard_output = is_standard_output(options.output);
  struct stat out;
  int got = to_standard_output ? fstat(STDOUT_FILENO, &out) : stat(options.output.c_str(), &out);
  if (got != 0 || !S_ISREG(out.st_mode)) return;
  for (const std::string& input : options.inputs) {
    for (const std::string& file : input_format(options, input).files(input, settings)) {
      struct stat in;
      if (stat(file.c_str(), &in) != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
      std::string which = file == input ? "the input " + input : file + ", which the input " + input + " reads";
      throw BuildError(to_standard_output ? "-: standard output is the same file as " + which + ", and is not written"
                                          : options.output + ": is the same file as " + which + ", and is not replaced");
    }
  }
}

}  // namespace

BuildSummary build_dictionary(const BuildOptions& options) {
  // The build makes and drops arrays of many megabytes in turn. Served
  // from their own mappings, each goes back to the system when dropped;
  // served from the heap (where the allocator sends blocks below the
  // largest one freed so far), they would leave holes that stay resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::uint32_t forms = options.key_forms != 0 ? options.key_forms : default_key_forms();
  if ((forms & KEY_FORMS_DERIVED) != 0 && !case_folding_available()) {
    throw BuildError("the key forms " + key_forms_text(forms & KEY_FORMS_DERIVED) +
                     " need ICU, and this lexitab was built without it (--keys exact stores headwords as they stand)");
  }
  for (const std::string* text : {&options.name, &options.description}) {
    if (!valid_utf8(*text)) throw BuildError("the dictionary's name and description must be UTF-8");
  }
  // Without the exact form, a name that is not UTF-8 would have no key at all.
  bool names_must_be_utf8 = (forms & KEY_EXACT) == 0;
  ReadSettings settings;
  settings.names_must_be_utf8 = names_must_be_utf8;
  settings.dict_text = options.dict_text;
  settings.markup = options.markup;
  settings.encoding = options.encoding;
  settings.pyglossary_format = options.pyglossary_format;
  refuse_parts_of_dictionaries(options);
  refuse_output_among_inputs(options, settings);
  // Made first: a target that cannot be written is refused before any input
  // is read, and an interruption while reading removes the temporary file.
  AtomicFile out(options.output);
  Progress progress(options.progress);
  InputTable table;
  for (const auto& input : options.inputs) input_format(options, input).read(input, settings, table, progress);
  table.index.clear();
  BuildSummary summary;
  add_language_forms(options, table, summary, progress);

  // Each stage keeps in memory what it works on; what a later stage
  // alone needs waits on disk: the articles' positions until the articles
  // are written, the entries' names and pieces while the tree is built,
  // the keys' records while it is laid out.
  SpillFile spill(options.output);
  SpillMark contents = spill.put(table.contents);
  KeyPlan plan = plan_keys(table, forms, spill, progress);
  summary.entries = plan.entries();
  summary.repeated = plan.repeated_lines;
  summary.keys = plan.key_count();
  summary.records = plan.records();
  summary.exact_only = plan.exact_only;
  summary.read = table.counts;
  summary.key_forms = forms | (summary.inflected > 0 ? static_cast<std::uint32_t>(KEY_INFLECTED) : 0u);

  EntryTableHead head = entry_table_head(plan);
  EntriesSetAside entries;
  entries.put(spill, plan);
  // The tree and its layout need the keys but not their records.
  SpillMark key_records = spill.put(plan.key_record);
  spill.get(plan.key_bytes, plan.keys.bytes);

  auto tree = std::make_unique<RadixTree>(build_radix_tree(plan.keys));
  summary.nodes = tree->nodes.size();
  DictLayout layout = plan_layout(
      *tree, plan.record_order, plan.record_limit(), [&](std::uint32_t r) { return record_length(table, plan, r); },
      entry_table_size(head), options.layout);
  spill.get(key_records, plan.key_record);
  HeaderInfo info{};
  if (options.key_list) {
    info.regions[REGION_KEY_LIST] = place_key_list(plan, layout, out, &info.checksums[REGION_KEY_LIST]);
    layout.file_size += info.regions[REGION_KEY_LIST].length;
  }
  summary.file_size = layout.file_size;

  // Only the key list is written before this point: from here on the disk
  // can take the output as it comes.
  if (summary.file_size >= WRITEBACK_FROM) out.start_writeback();
  ArticleRecords records(table, plan, spill, contents, out, layout.regions[REGION_ARTICLES]);

  RegionWriter nodes(out, layout.regions[REGION_NODES]);
  write_nodes(*tree, plan, layout, nodes, progress);
  info.checksums[REGION_NODES] = nodes.end();
  const std::int32_t root_offset = layout.node_offset[0];
  tree.reset();
  std::vector<std::uint32_t>().swap(layout.node_order);
  std::vector<std::int32_t>().swap(layout.node_offset);
  std::string().swap(plan.keys.bytes);
  std::vector<std::uint32_t>().swap(plan.keys.start);
  std::vector<std::uint32_t>().swap(plan.key_record);

  entries.get(spill, plan);
  RegionWriter entry_table(out, layout.regions[REGION_ENTRIES]);
  write_entry_table(plan, layout, head, entry_table);
  info.checksums[REGION_ENTRIES] = entry_table.end();
  info.checksums[REGION_ARTICLES] = records.finish(progress);

  info.ext_version = options.key_list ? HEADER_EXT_VERSION_KEY_LIST : HEADER_EXT_VERSION;
  info.key_forms = summary.key_forms;
  set_header_text(info.language, HEADER_LANGUAGE_SIZE, summary.language.c_str());
  info.inflected_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(summary.inflected, UINT32_MAX));
  info.entry_count = static_cast<std::uint32_t>(plan.entries());
  info.key_count = static_cast<std::uint32_t>(summary.keys);
  info.article_count = static_cast<std::uint32_t>(plan.records());
  for (int r = 0; r < REGION_COUNT; ++r) info.regions[r] = layout.regions[r];
  std::string tool = options.tool;
  if (options.markup == MarkupMode::raw && table.counts.stardict_inputs > 0) tool += RAW_STARDICT_MARK;
  set_header_text(info.tool, HEADER_TOOL_SIZE, tool.c_str());
  // An input's own name and description are taken when they are UTF-8.
  auto text = [](const std::string& given, const std::string& from_input) {
    return !given.empty() ? given.c_str() : valid_utf8(from_input) ? from_input.c_str() : "";
  };
  set_header_text(info.name, HEADER_NAME_SIZE, text(options.name, table.name));
  set_header_text(info.description, header_description_size(info.ext_version),
                  text(options.description, table.description));
  unsigned char header[DICT_HEADER_SIZE];
  encode_dict_header(header, root_offset);
  encode_header_info(header, info);
  out.place(0, header, sizeof header);
  out.commit();
  progress.finish();
  return summary;
}

bool holds_raw_stardict(const char* tool) {
  std::string_view t(tool), mark(RAW_STARDICT_MARK);
  return t.size() >= mark.size() && t.substr(t.size() - mark.size()) == mark;
}
