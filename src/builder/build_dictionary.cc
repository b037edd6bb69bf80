// The build pipeline: read headwords and where their articles lie, sort
// and group, build the tree, plan the file, then write it, reading each
// article from its input as its turn comes.
#include "builder/build_dictionary.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "builder/atomic_file.h"
#include "builder/case_fold.h"
#include "builder/dict_layout.h"
#include "builder/dictd_reader.h"
#include "builder/entry_set.h"
#include "builder/progress.h"
#include "builder/radix_tree.h"
#include "builder/tsv_reader.h"
#include "dictfile/format.h"

InputFormat input_format(const BuildOptions& options, const std::string& input) {
  if (options.format != InputFormat::by_name) return options.format;
  const std::string suffix = ".index";
  bool is_index = input.size() > suffix.size() &&
                  input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0;
  return is_index ? InputFormat::dictd : InputFormat::tsv;
}

namespace {

// Reads the articles of a TSV source in the order they lie in it: forward
// only, through a large buffer, skipping the headwords between them.
class ForwardReader {
 public:
  explicit ForwardReader(const Source& source) : source_(source) {
    std::rewind(source.file);
    std::setvbuf(source.file, nullptr, _IOFBF, 1 << 20);
  }
  void read(std::uint64_t at, std::uint32_t n, std::string& into) {
    if (at < position_ || skip(at - position_) != at - position_) fail();
    into.resize(n);
    if (n > 0 && std::fread(into.data(), n, 1, source_.file) != 1) fail();
    position_ = at + n;
  }

 private:
  std::uint64_t skip(std::uint64_t n) {
    char gap[4096];
    std::uint64_t done = 0;
    while (done < n) {
      std::size_t step = n - done < sizeof gap ? static_cast<std::size_t>(n - done) : sizeof gap;
      if (std::fread(gap, step, 1, source_.file) != 1) break;
      done += step;
    }
    return done;
  }
  [[noreturn]] void fail() { throw BuildError(source_.name + ": changed or unreadable while the dictionary was written"); }

  const Source& source_;
  std::uint64_t position_ = 0;
};

// One entry's article, as its input holds it, appended to `out`. Entries
// that are not read in input order (the later pieces of a merged article)
// are fetched with a positioned read.
void append_article(const EntryTable& table, const Entry& e, std::vector<std::unique_ptr<ForwardReader>>& readers,
                    bool in_order, std::string& field, std::string& out) {
  const Source& source = table.sources[e.source];
  if (!source.escaped) {
    out.append(source.text, e.article_at, e.article_length);
    return;
  }
  if (in_order) {
    readers[e.source]->read(e.article_at, e.field_length, field);
  } else {
    field.resize(e.field_length);
    if (e.field_length > 0 && pread(fileno(source.file), field.data(), e.field_length, static_cast<off_t>(e.article_at)) !=
                                  static_cast<ssize_t>(e.field_length)) {
      throw BuildError(source.name + ": changed or unreadable while the dictionary was written");
    }
  }
  append_unescaped(field.data(), field.size(), out);
}

}  // namespace

BuildSummary build_dictionary(const BuildOptions& options) {
  if (options.fold_case && !case_folding_available()) {
    throw BuildError("--fold-case needs ICU, and this lexitab was built without it");
  }
  // Made first: a target that cannot be written is refused before any input
  // is read, and an interruption while reading removes the temporary file.
  AtomicFile out(options.output);
  Progress progress(options.progress);
  EntryTable table;
  for (const auto& input : options.inputs) {
    if (input_format(options, input) == InputFormat::dictd) {
      std::string text = options.dict_text.empty() ? dict_path_for_index(input) : options.dict_text;
      read_dictd(input, text, table, options.fold_case, progress);
    } else {
      read_tsv(input, table, options.fold_case, progress);
    }
  }

  SortedEntries sorted = sort_and_group(table);
  BuildSummary summary;
  summary.entries = sorted.groups();
  summary.merged = table.entries.size() - sorted.groups();

  // Articles are laid out in the order their first entries were read, so
  // that writing them reads each input once, front to back.
  std::vector<std::uint32_t> article_order(sorted.groups());  // groups, by their first entry's place in the input
  std::iota(article_order.begin(), article_order.end(), 0u);
  std::sort(article_order.begin(), article_order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return sorted.order[sorted.group_start[a]] < sorted.order[sorted.group_start[b]];
  });
  std::vector<std::int64_t> article_lengths(sorted.groups());
  for (std::size_t g = 0; g < sorted.groups(); ++g) {
    article_lengths[g] = static_cast<std::int64_t>(merged_article_length(table, sorted, g));
  }
  RadixTree tree = build_radix_tree(sorted.groups(), [&](std::size_t g) {
    return table.headword(table.entries[sorted.order[sorted.group_start[g]]]);
  });
  summary.nodes = tree.nodes.size();
  DictLayout layout = plan_layout(tree, article_lengths, article_order, options.layout);
  summary.file_size = layout.file_size;

  unsigned char header[DICT_HEADER_SIZE];
  encode_dict_header(header, layout.node_offset[0]);
  out.write(header, sizeof header);

  std::vector<unsigned char> buffer;
  std::uint64_t written = 0;
  std::int64_t at = DICT_HEADER_SIZE;
  for (std::uint32_t n : layout.node_order) {
    buffer.resize(buffer.size() + static_cast<std::size_t>(layout.node_offset[n] - at), 0);  // a page's unused end
    at = layout.node_offset[n] + encoded_node_size(tree, tree.nodes[n]);
    std::int64_t entry = tree.nodes[n].entry;
    encode_node(tree, tree.nodes[n], entry < 0 ? 0 : layout.article_offset[static_cast<std::size_t>(entry)], layout,
                buffer);
    if (buffer.size() >= (1u << 16)) {
      out.write(buffer.data(), buffer.size());
      buffer.clear();
    }
    progress.update("writing nodes", ++written);
  }
  out.write(buffer.data(), buffer.size());

  std::vector<std::unique_ptr<ForwardReader>> readers;
  for (const Source& source : table.sources) {
    readers.emplace_back(source.escaped ? new ForwardReader(source) : nullptr);
  }
  std::string article, field;
  written = 0;
  for (std::uint32_t g : article_order) {
    article.clear();
    for (std::uint32_t i = sorted.group_start[g]; i < sorted.group_start[g + 1]; ++i) {
      if (i > sorted.group_start[g]) article += ARTICLE_SEPARATOR;
      append_article(table, table.entries[sorted.order[i]], readers, i == sorted.group_start[g], field, article);
    }
    unsigned char length[ARTICLE_LENGTH_SIZE];
    encode_i32le(length, static_cast<std::int32_t>(article.size()));
    out.write(length, sizeof length);
    out.write(article.data(), article.size());
    progress.update("writing articles", ++written);
  }
  out.commit();
  progress.finish();
  return summary;
}
