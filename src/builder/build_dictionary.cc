// The build pipeline: read, fold, sort and merge, plan, write.
#include "builder/build_dictionary.h"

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

BuildSummary build_dictionary(const BuildOptions& options) {
  if (options.fold_case && !case_folding_available()) {
    throw BuildError("--fold-case needs ICU, and this lexitab was built without it");
  }
  Progress progress(options.progress);
  std::vector<Entry> entries;
  for (const auto& input : options.inputs) {
    std::size_t first_new = entries.size();
    if (input_format(options, input) == InputFormat::dictd) {
      std::string text = options.dict_text.empty() ? dict_path_for_index(input) : options.dict_text;
      read_dictd(input, text, entries, progress);
    } else {
      read_tsv(input, entries, progress);
    }
    if (options.fold_case) fold_headwords(entries, first_new, input);
  }

  BuildSummary summary;
  summary.merged = sort_and_merge(entries);
  summary.entries = entries.size();

  std::vector<std::string_view> headwords;
  std::vector<std::int64_t> article_lengths;
  headwords.reserve(entries.size());
  article_lengths.reserve(entries.size());
  for (const auto& e : entries) {
    headwords.push_back(e.headword);
    article_lengths.push_back(static_cast<std::int64_t>(e.article.size()));
  }
  std::vector<TreeNode> nodes = build_radix_tree(headwords);
  summary.nodes = nodes.size();
  DictLayout layout = plan_layout(nodes, article_lengths, options.layout);
  summary.file_size = layout.file_size;

  AtomicFile out(options.output);
  unsigned char header[DICT_HEADER_SIZE];
  encode_dict_header(header, layout.node_offset[0]);
  out.write(header, sizeof header);

  std::vector<unsigned char> buffer;
  std::uint64_t written = 0;
  std::int64_t at = DICT_HEADER_SIZE;
  for (std::uint32_t n : layout.node_order) {
    buffer.resize(buffer.size() + static_cast<std::size_t>(layout.node_offset[n] - at), 0);  // a page's unused end
    at = layout.node_offset[n] + encoded_node_size(nodes[n]);
    std::int64_t entry = nodes[n].entry;
    encode_node(nodes[n], entry < 0 ? 0 : layout.article_offset[static_cast<std::size_t>(entry)], layout, buffer);
    if (buffer.size() >= (1u << 16)) {
      out.write(buffer.data(), buffer.size());
      buffer.clear();
    }
    progress.update("writing nodes", ++written);
  }
  out.write(buffer.data(), buffer.size());
  buffer.assign(static_cast<std::size_t>(layout.article_offset.empty() ? 0 : layout.article_offset[0] - at), 0);
  out.write(buffer.data(), buffer.size());

  written = 0;
  for (const auto& e : entries) {
    unsigned char length[ARTICLE_LENGTH_SIZE];
    encode_i32le(length, static_cast<std::int32_t>(e.article.size()));
    out.write(length, sizeof length);
    out.write(e.article.data(), e.article.size());
    progress.update("writing articles", ++written);
  }
  out.commit();
  progress.finish();
  return summary;
}
